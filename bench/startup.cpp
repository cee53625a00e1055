#include "PeerTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

#ifdef KITE_APP_PROGRAM
// Spawns the built program headless until its first presented frame and waits for its exit;
// false when it does not end with status 0.
bool runToFirstFrame(const fs::path& home, bool services)
{
    const pid_t child = fork();
    if (child == 0) {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("HOST_QUIT_AFTER_FRAMES", "1", 1);
        ::setenv("HOST_HOME", home.c_str(), 1);
        ::setenv("HOST_SERVICES", services ? "on" : "none", 1);
        ::unsetenv("HOST_RECORD");
        ::unsetenv("HOST_SCRIPT");
        char* argv[] = {const_cast<char*>(KITE_APP_PROGRAM), nullptr};
        execv(KITE_APP_PROGRAM, argv);
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Start-up: from spawning the program to its exit at the first presented frame, with the
// simulated outside services and, as the lower bound in the same run, with HOST_SERVICES=none.
void BM_StartUpToFirstFrame(benchmark::State& state)
{
    const fs::path home = fs::temp_directory_path() / ("kite-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(home);
    runToFirstFrame(home, true); // the first launch writes the services' state; later ones read it
    std::vector<double> withServices;
    std::vector<double> without;
    auto timedRun = [&](bool services, std::vector<double>& times) {
        const auto start = peertiming::Clock::now();
        const bool ok = runToFirstFrame(home, services);
        times.push_back(peertiming::secondsSince(start));
        if (!ok) {
            state.SkipWithError(services ? "the program did not exit cleanly"
                                         : "the program did not exit cleanly with HOST_SERVICES=none");
        }
        return ok;
    };
    const peertiming::Totals totals = peertiming::alternateWithPeer(
        state, [&] { return timedRun(true, withServices); }, [&] { return timedRun(false, without); });
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!totals.completed) {
        return;
    }
    const double ours = median(withServices);
    const double peer = median(without);
    state.counters["median_ms"] = ours * 1000;
    state.counters["median_ms_no_services"] = peer * 1000;
    state.counters["x_no_services"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
