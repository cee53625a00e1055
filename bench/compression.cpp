#include "PeerTiming.h"

#include "foundation/Base64.h"
#include "foundation/ZipUtils.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Text-like content that compresses about as well as property lists and font files do.
Bytes sampleContent(size_t size)
{
    static const char* words[] = {"<key>", "</key>", "<string>", "</string>", "frame", "sprite", "label",
                                  "level", "0.1", "{12,34}", "\n\t", "png", "true", "false"};
    std::mt19937 rng(11);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        std::string w = words[rng() % 14];
        if (rng() % 4 == 0) {
            w += std::to_string(rng() % 10000);
        }
        for (size_t i = 0; i < w.size() && out.size() < size; ++i) {
            out.push_back(static_cast<unsigned char>(w[i]));
        }
    }
    return out;
}

Bytes zlibCompress(const Bytes& content)
{
    uLongf size = compressBound(content.size());
    Bytes out(size);
    compress2(out.data(), &size, content.data(), content.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

} // namespace

// ZipUtils::inflateMemory against zlib's one-call uncompress of the same stream into a
// buffer of the known size, both allocating their output. The time shown is ours;
// "vs_zlib" is our time over zlib's (1.00 = as fast, target at most 1.05).
static void BM_InflateMemory(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const Bytes content = sampleContent(size);
    Bytes compressed = zlibCompress(content);
    // One untimed pass of each first: the first touch of fresh pages would otherwise
    // weigh on whichever ran first.
    for (int warm = 0; warm < 2; ++warm) {
        unsigned char* out = nullptr;
        kite::ZipUtils::inflateMemory(compressed.data(), static_cast<ssize_t>(compressed.size()), &out);
        free(out);
        out = static_cast<unsigned char*>(malloc(size));
        uLongf n = size;
        uncompress(out, &n, compressed.data(), compressed.size());
        free(out);
    }
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            unsigned char* out = nullptr;
            ssize_t n = kite::ZipUtils::inflateMemory(compressed.data(), static_cast<ssize_t>(compressed.size()), &out);
            benchmark::DoNotOptimize(out);
            free(out);
            if (static_cast<size_t>(n) != size) {
                state.SkipWithError("inflateMemory failed");
                return false;
            }
            return true;
        },
        [&] {
            auto* out = static_cast<unsigned char*>(malloc(size));
            uLongf n = size;
            int err = uncompress(out, &n, compressed.data(), compressed.size());
            benchmark::DoNotOptimize(out);
            free(out);
            if (err != Z_OK) {
                state.SkipWithError("uncompress failed");
                return false;
            }
            return true;
        });
    if (!totals.completed) {
        return;
    }
    state.counters["vs_zlib"] = totals.ours / totals.peer;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InflateMemory)->Arg(1 << 20)->Arg(16 << 20)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

// Decoding 16 MiB of base64 text; "GB_per_s" counts text bytes.
static void BM_Base64Decode(benchmark::State& state)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t size = static_cast<size_t>(state.range(0));
    std::mt19937 rng(5);
    std::string text(size, 'A');
    for (char& c : text) {
        c = alphabet[rng() % 64];
    }
    for (auto _ : state) {
        unsigned char* out = nullptr;
        int n = kite::base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(size), &out);
        benchmark::DoNotOptimize(n);
        free(out);
    }
    state.counters["GB_per_s"] = benchmark::Counter(static_cast<double>(size) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Base64Decode)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
