/*
 * Times a rebuild of the level list from the resource bundle and divides it by the time to read
 * the level file alone. The benchmark first obtains the shared workspace, which points the
 * environment at the bundle and a scratch home, then measures the plain reads, then the loads.
 * Without KITE_RESOURCE_BUNDLE no benchmark is registered.
 */
#include "PeerTiming.h"

#include "foundation/UserDefault.h"
#include "game/LevelHelper.h"
#include "host/storage/UserDefaults.h"
#include "platform/FileUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

#ifdef KITE_RESOURCE_BUNDLE
// The generated bundle as the game's resources and a scratch home for the store.
struct Workspace {
    Workspace()
    {
        // The process id keeps two simultaneous runs out of each other's folder.
        home = fs::temp_directory_path() / ("kite-bench-game-" + std::to_string(::getpid()));
        fs::create_directories(home);
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        ::setenv("HOST_HOME", home.c_str(), 1);
        kite::FileUtils::getInstance()->setSearchResolutionsOrder({"w1600"});
    }
    ~Workspace()
    {
        LevelHelper::destroyInstance();
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        kite::FileUtils::destroyInstance();
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which would end the program
        // inside a destructor.
        fs::remove_all(home, ignored);
    }
    fs::path home;
};

Workspace& workspace()
{
    // Built on the first call and destroyed at exit, so repeated benchmark runs share one home.
    static Workspace w;
    return w;
}

// The catalogue's start: finding, reading and parsing the 800-entry level list, and the
// stored position. The peer reads the same bytes without parsing them.
void BM_LoadLevelList(benchmark::State& state)
{
    workspace();
    kite::FileUtils* files = kite::FileUtils::getInstance();
    double readOnly = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = peertiming::Clock::now();
        benchmark::DoNotOptimize(files->getDataFromFile("sounds/Wemble_Levels.mp3"));
        readOnly += peertiming::secondsSince(start);
    }
    readOnly /= 5;
    double total = 0;
    for (auto _ : state) {
        const auto start = peertiming::Clock::now();
        // Dropping the instance makes the next getInstance build a new one; its teardown is timed
        // too.
        LevelHelper::destroyInstance();
        LevelHelper* levels = LevelHelper::getInstance();
        benchmark::DoNotOptimize(levels->getString(799, "answer"));
        total += peertiming::secondsSince(start);
    }
    const double perLoad = total / static_cast<double>(state.iterations());
    state.counters["ms"] = perLoad * 1000.0;
    // A 6 ms load against a 2 ms read gives 3.
    state.counters["x_file_read"] = perLoad / readOnly;
    state.counters["last_answer_letters"] =
        static_cast<double>(LevelHelper::getInstance()->getString(799, "answer").size());
}
BENCHMARK(BM_LoadLevelList)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
