#include "foundation/UserDefault.h"
#include "host/storage/UserDefaults.h"
#include "platform/FileUtils.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A bundle and a home folder of our own below the system's temporary directory, so the
// benchmark never touches the user's real data; removed at exit.
struct Workspace {
    Workspace()
    {
        root = fs::temp_directory_path() / ("kite-bench-files-" + std::to_string(::getpid()));
        fs::create_directories(root / "Bundle" / "sprites");
        std::ofstream(root / "Bundle" / "sprites" / "hero.png") << "png";
        ::setenv("HOST_BUNDLE", (root / "Bundle").c_str(), 1);
        ::setenv("HOST_HOME", (root / "home").c_str(), 1);
        spriteSheet = (root / "Bundle" / "sheet.plist").string();
        std::ofstream(spriteSheet) << spriteSheetText(1 << 20);
    }
    ~Workspace()
    {
        kite::UserDefault::destroyInstance();
        host::UserDefaults::resetStandard();
        kite::FileUtils::destroyInstance();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A texture-packer style sheet: a "frames" dictionary of per-frame dictionaries.
    static std::string spriteSheetText(size_t size)
    {
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
            "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n\t<key>frames</key>\n\t<dict>\n";
        char entry[768];
        for (int i = 0; text.size() < size; ++i) {
            int x = (i * 37) % 2000, y = (i * 91) % 2000;
            std::snprintf(entry, sizeof entry,
                          "\t\t<key>p%03d/frame%04d.png</key>\n\t\t<dict>\n"
                          "\t\t\t<key>frame</key>\n\t\t\t<string>{{%d,%d},{120,96}}</string>\n"
                          "\t\t\t<key>offset</key>\n\t\t\t<string>{%d,-%d}</string>\n"
                          "\t\t\t<key>rotated</key>\n\t\t\t<%s/>\n"
                          "\t\t\t<key>sourceColorRect</key>\n\t\t\t<string>{{%d,%d},{120,96}}</string>\n"
                          "\t\t\t<key>sourceSize</key>\n\t\t\t<string>{128,100}</string>\n\t\t</dict>\n",
                          i / 100, i, x, y, i % 3, i % 5, i % 2 ? "true" : "false", i % 4, i % 8);
            text += entry;
        }
        text += "\t</dict>\n\t<key>metadata</key>\n\t<dict>\n\t\t<key>format</key>\n\t\t<integer>2</integer>\n"
                "\t\t<key>textureFileName</key>\n\t\t<string>sheet.png</string>\n\t</dict>\n</dict>\n</plist>\n";
        return text;
    }

    fs::path root;
    std::string spriteSheet;
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// A name already resolved once: one hash lookup under the lock.
static void BM_FullPathForFilenameCached(benchmark::State& state)
{
    workspace();
    kite::FileUtils* files = kite::FileUtils::getInstance();
    files->setSearchPaths({"a", "b"});
    files->setSearchResolutionsOrder({"w1600"});
    const std::string name = "sprites/hero.png";
    if (files->fullPathForFilename(name).empty()) {
        state.SkipWithError("fixture not found");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(files->fullPathForFilename(name));
    }
    kite::FileUtils::destroyInstance();
}
BENCHMARK(BM_FullPathForFilenameCached);

// A name found nowhere: every one of 3 search paths x 2 resolution directories is probed
// in the bundle each call, since misses are not cached.
static void BM_FullPathForFilenameMiss(benchmark::State& state)
{
    workspace();
    kite::FileUtils* files = kite::FileUtils::getInstance();
    files->setSearchPaths({"a", "b"});
    files->setSearchResolutionsOrder({"w1600"});
    if (files->getSearchPaths().size() * files->getSearchResolutionsOrder().size() != 6) {
        state.SkipWithError("expected 3 x 2 candidates");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(files->fullPathForFilename("sprites/missing.png"));
    }
    kite::FileUtils::destroyInstance();
}
BENCHMARK(BM_FullPathForFilenameMiss);

// getValueMapFromFile of a 1 MB sprite sheet against tinyxml2 loading and parsing the same
// file alone. The time shown is ours; "vs_tinyxml2" is ours over tinyxml2's (target under 2).
static void BM_LoadSpriteSheetPlist(benchmark::State& state)
{
    const std::string& path = workspace().spriteSheet;
    kite::FileUtils* files = kite::FileUtils::getInstance();
    if (files->getValueMapFromFile(path)["frames"].asValueMap().size() < 1000) {
        state.SkipWithError("sprite sheet did not load");
    }
    double ours = 0, bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursThis = 0;
        for (int pass = 0; pass < 2; ++pass) {
            auto start = Clock::now();
            if ((pass == 0) == oursFirst) {
                kite::ValueMap map = files->getValueMapFromFile(path);
                benchmark::DoNotOptimize(map.size());
                oursThis = secondsSince(start);
            } else {
                tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
                benchmark::DoNotOptimize(document.LoadFile(path.c_str()));
                bare += secondsSince(start);
            }
        }
        oursFirst = !oursFirst;
        ours += oursThis;
        state.SetIterationTime(oursThis);
    }
    state.counters["vs_tinyxml2"] = bare > 0 ? ours / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(path)));
    kite::FileUtils::destroyInstance();
}
BENCHMARK(BM_LoadSpriteSheetPlist)->UseManualTime()->Unit(benchmark::kMillisecond);

// One integer written and flushed: the setter commits, the flush finds nothing pending.
static void BM_UserDefaultSetAndFlush(benchmark::State& state)
{
    workspace();
    kite::UserDefault* defaults = kite::UserDefault::getInstance();
    int coins = 0;
    for (auto _ : state) {
        defaults->setIntegerForKey("coins", ++coins);
        defaults->flush();
    }
    if (defaults->getIntegerForKey("coins", -1) != coins) {
        state.SkipWithError("value not stored");
    }
    // Wall-clock seconds per call, printed with an SI prefix ("30u" = 30 us).
    state.counters["per_call"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UserDefaultSetAndFlush)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The setter alone, as the game calls it: committed (safe from a crash or kill) on return.
static void BM_UserDefaultSet(benchmark::State& state)
{
    workspace();
    kite::UserDefault* defaults = kite::UserDefault::getInstance();
    int coins = 0;
    for (auto _ : state) {
        defaults->setIntegerForKey("coins", ++coins);
    }
    // Wall-clock seconds per call, printed with an SI prefix ("30u" = 30 us).
    state.counters["per_call"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UserDefaultSet)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keys moving one by one out of a legacy "UserDefault.xml" of 20,000 entries, each saved
// through a temporary file. The file is parsed once, not per key: "vs_parse" is a key's time
// over one tinyxml2 parse of the file (a key used to cost a parse and a save).
static void BM_UserDefaultLegacyMigrationPerKey(benchmark::State& state)
{
    workspace();
    kite::UserDefault* defaults = kite::UserDefault::getInstance();
    const std::string path = kite::UserDefault::getXMLFilePath();
    fs::create_directories(fs::path(path).parent_path());
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<userDefaultRoot>\n";
        for (int i = 0; i < 20000; ++i) {
            out << "    <level" << i << ">" << i << "</level" << i << ">\n";
        }
        out << "</userDefaultRoot>\n";
    }
    auto parseStart = Clock::now();
    {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        benchmark::DoNotOptimize(document.LoadFile(path.c_str()));
    }
    const double parse = secondsSince(parseStart);
    int next = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        const std::string key = "level" + std::to_string(next);
        if (defaults->getIntegerForKey(key.c_str(), -1) != next) {
            state.SkipWithError("legacy value not moved");
            break;
        }
        ++next;
    }
    const double perKey = secondsSince(start) / std::max(next, 1);
    state.counters["vs_parse"] = parse > 0 ? perKey / parse : 0;
    kite::UserDefault::destroyInstance();
    host::UserDefaults::resetStandard();
    fs::remove(path);
}
BENCHMARK(BM_UserDefaultLegacyMigrationPerKey)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// python3's plistlib reading `path`, timed inside python so that its start-up is left out; the
// seconds, or -1 when it did not run or read another length.
static double plistlibSeconds(const std::string& path, size_t expectedLength)
{
    const std::string command = "/usr/bin/python3 -c \"import plistlib, sys, time\n"
                                "start = time.perf_counter()\n"
                                "with open(sys.argv[1], 'rb') as f: value = plistlib.load(f)\n"
                                "print(time.perf_counter() - start, len(value))\" '" + path + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        return -1;
    }
    double seconds = -1;
    unsigned long length = 0;
    const bool read = std::fscanf(out, "%lf %lu", &seconds, &length) == 2;
    return pclose(out) == 0 && read && length == expectedLength ? seconds : -1;
}

// getValueVectorFromFile of a binary list of 1,000,000 integers that plistlib wrote, against
// plistlib reading it in the same run. The time shown is ours; "vs_plistlib" is ours over
// plistlib's (elements used to be found by index from the start of the list, so the read grew
// with the square of its length).
static void BM_LoadLongBinaryArray(benchmark::State& state)
{
    constexpr size_t kCount = 1000000;
    const std::string path = (workspace().root / "long.plist").string();
    const std::string make = "/usr/bin/python3 -c \"import plistlib, sys\n"
                             "open(sys.argv[1], 'wb').write(plistlib.dumps(list(range(" + std::to_string(kCount)
                             + ")), fmt=plistlib.FMT_BINARY))\" '" + path + "'";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("python3 did not write the list");
        return;
    }
    kite::FileUtils* files = kite::FileUtils::getInstance();
    double ours = 0, peer = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursThis = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == oursFirst) {
                auto start = Clock::now();
                kite::ValueVector items = files->getValueVectorFromFile(path);
                oursThis = secondsSince(start);
                if (items.size() != kCount || items.back().asInt() != int(kCount - 1)) {
                    state.SkipWithError("the list did not load");
                    return;
                }
            } else {
                const double seconds = plistlibSeconds(path, kCount);
                if (seconds < 0) {
                    state.SkipWithError("plistlib did not read the list");
                    return;
                }
                peer += seconds;
            }
        }
        oursFirst = !oursFirst;
        ours += oursThis;
        state.SetIterationTime(oursThis);
    }
    state.counters["vs_plistlib"] = peer > 0 ? ours / peer : 0;
    kite::FileUtils::destroyInstance();
    fs::remove(path);
}
BENCHMARK(BM_LoadLongBinaryArray)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
