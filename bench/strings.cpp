/*
 * Measures how fast UTF8ToUTF32 converts a mixed-script text built once before timing. Each
 * iteration converts the same string into the same output buffer, and the totals are scaled by its
 * actual length.
 */
#include "foundation/StringUtils.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 1 MiB of label-like text: mostly ASCII words with accented Latin, CJK and emoji mixed in,
// cut at a sequence boundary so it stays well formed.
std::string mixedText(size_t bytes)
{
    // Literals are split before "e" and "ade" because a hex escape would swallow those letters as
    // further digits.
    const char* pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve fa\xC3\xA7" "ade. ",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82",
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 ",
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 ",
        "LEVEL 42 - 100 coins! ",
    };
    std::string text;
    while (text.size() < bytes) {
        for (const char* piece : pieces) {
            text += piece;
        }
    }
    // text[cut] is the first byte dropped; a continuation byte there means a split character. For
    // 49 bytes it is 0xA9, so cut moves to 48 and the lone 0xC3 goes too.
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

} // namespace

static void BM_UTF8ToUTF32(benchmark::State& state)
{
    const std::string text = mixedText(static_cast<size_t>(state.range(0)));
    std::u32string out;
    // Checked before timing, since the loop never tests ok.
    if (!kite::StringUtils::UTF8ToUTF32(text, out)) {
        state.SkipWithError("the benchmark text is not well-formed UTF-8");
        return;
    }
    for (auto _ : state) {
        bool ok = kite::StringUtils::UTF8ToUTF32(text, out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    // Megabytes (10^6 bytes) of UTF-8 input converted per second.
    state.counters["MB_per_s"] = benchmark::Counter(
        static_cast<double>(text.size()) / 1e6,
        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UTF8ToUTF32)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
