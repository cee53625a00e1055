#include "PeerTiming.h"

#include <cstdio>
#define KITE_CONTENT_SERVER_PROBLEM(message) std::fprintf(stderr, "content server: %s\n", std::string(message).c_str())
#include "../tests/host/ContentServer.h"
#include "../tests/host/NetTestSupport.h"

#include "host/app/RunLoop.h"
#include "host/net/HttpClient.h"
#include "host/storage/ZipArchive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name)
{
    const fs::path dir = fs::temp_directory_path() / (std::string("kite-bench-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The process's resident set in kB: "VmRSS" now, "VmHWM" its peak since the last reset.
long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

// 50 MB from the local TLS content server into a file through the shell's HTTP client, with
// progress on the main thread, against the curl command line fetching the same file from the
// same server. "vs_curl" is our time over curl's (target at most 1.05); "peak_rss_growth_MB" is
// how far the resident set rose above where it started during our downloads (it stays flat:
// the body is never held in memory).
static void BM_DownloadToFile(benchmark::State& state)
{
    const size_t size = 50u << 20;
    const fs::path fixtures = scratch("serve");
    const fs::path out = scratch("out");
    nettest::writeFile(fixtures / "pack1_v2.zip", nettest::noise(size));
    ContentServer server(fixtures.string());
    if (server.port() == 0) {
        state.SkipWithError("the content server did not start");
        return;
    }
    ::setenv("HOST_TLS_CA_FILE", ContentServer::caFile().c_str(), 1);
    const std::string url = server.first() + "/pack1_v2.zip";
    const std::string file = (out / "ours.zip").string();
    const std::string curl = "curl -s -o '" + (out / "peer.zip").string() + "' --cacert '" + ContentServer::caFile() + "' '" + url + "'";
    long peakGrowth = 0;
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            const long before = statusKb("VmRSS");
            resetPeakRss();
            bool done = false;
            bool ok = false;
            int64_t reports = 0;
            host::HttpFileDownload::Callbacks callbacks;
            callbacks.progress = [&](uint64_t, int64_t, int64_t) { ++reports; };
            callbacks.success = [&] { done = ok = true; };
            callbacks.failure = [&](const host::Error&) { done = true; };
            host::Error error;
            auto download = host::HttpFileDownload::start(url, file, callbacks, &error);
            if (!download || !nettest::turnMainUntil([&] { return done; }, 120) || !ok || fs::file_size(file) != size) {
                state.SkipWithError("our download failed");
                return false;
            }
            benchmark::DoNotOptimize(reports);
            peakGrowth = std::max(peakGrowth, statusKb("VmHWM") - before);
            return true;
        },
        [&] {
            if (std::system(curl.c_str()) != 0 || fs::file_size(out / "peer.zip") != size) {
                state.SkipWithError("curl failed");
                return false;
            }
            return true;
        });
    fs::remove_all(fixtures);
    fs::remove_all(out);
    if (!totals.completed) {
        return;
    }
    state.counters["vs_curl"] = totals.ours / totals.peer;
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakGrowth) / 1024.0;
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DownloadToFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A generated pack (pack1_v2.zip) unpacked into a fresh folder with every check, then its
// folders renamed into place as the downloader's commit does, against `unzip -q` of the same
// archive. "vs_unzip" is our time over unzip's.
static void BM_UnpackPack(benchmark::State& state)
{
#ifdef KITE_PACKS_DIR
    const std::string archive = std::string(KITE_PACKS_DIR) + "/pack1_v2.zip";
#else
    const std::string archive;
#endif
    if (archive.empty() || !fs::exists(archive)) {
        state.SkipWithError("no generated pack: build the kite_resource_packs target first");
        return;
    }
    const fs::path root = scratch("unpack");
    int round = 0;
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state,
        [&] {
            const fs::path destination = root / ("ours" + std::to_string(round++));
            const fs::path staging = destination / ".kite-download-bench";
            fs::create_directories(staging);
            host::UnzipOptions options;
            options.reservedNames = {"pack.zip"};
            options.reservedPrefix = ".kite-download-";
            std::vector<std::string> top;
            std::string reason;
            if (!host::unzipArchive(archive, staging.string(), options, &top, &reason)) {
                state.SkipWithError(reason.c_str());
                return false;
            }
            for (const auto& name : top) {
                host::moveItem((staging / name).string(), (destination / name).string());
            }
            fs::remove_all(destination);
            return true;
        },
        [&] {
            const fs::path destination = root / ("peer" + std::to_string(round++));
            fs::create_directories(destination);
            const std::string command = "unzip -q -o '" + archive + "' -d '" + destination.string() + "'";
            const bool ok = std::system(command.c_str()) == 0;
            fs::remove_all(destination);
            if (!ok) {
                state.SkipWithError("unzip failed");
            }
            return ok;
        });
    fs::remove_all(root);
    if (totals.completed) {
        state.counters["vs_unzip"] = totals.ours / totals.peer;
    }
}
BENCHMARK(BM_UnpackPack)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
