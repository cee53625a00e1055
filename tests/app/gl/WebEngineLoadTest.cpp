// The web engine and its toolkit come with the first web view, not with the program: the built
// program run as a player starts it, headless on the virtual clock, and what its process maps.
#include "host/NetTestSupport.h"
#include "host/ProgramRun.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef KITE_RESOURCE_BUNDLE

namespace {

// The libraries that only the web view needs: the engine, its script engine, its network library
// and the toolkit it draws with.
const char* const kWebLibraries[] = {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3", "libsoup"};

bool recordHas(const std::string& record, const std::string& event)
{
    for (const RecordLine& line : RecordFile::readRecord(record)) {
        if (line.event == event) {
            return true;
        }
    }
    return false;
}

// The module as a loader finds it on a slow disk, held as long as the test likes: a FIFO under the
// module's name on the program's library path. The loader's open waits for a writer and its read
// for data; the test opens the writer once the program reads, and its close gives the loader an
// end of file, so the open fails as that of a damaged module.
class HeldModule {
public:
    explicit HeldModule(const std::string& folder) : _path(folder + "/libkite_webengine.so")
    {
        std::filesystem::create_directories(folder);
        EXPECT_EQ(mkfifo(_path.c_str(), 0600), 0);
    }
    ~HeldModule() { release(); }
    HeldModule(const HeldModule&) = delete;
    HeldModule& operator=(const HeldModule&) = delete;

    // Whether the program's loader has begun to open the module (it is held from then on).
    bool opening()
    {
        if (_writer < 0) {
            _writer = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        return _writer >= 0;
    }
    void release()
    {
        if (_writer >= 0) {
            ::close(_writer);
            _writer = -1;
        }
    }

private:
    std::string _path;
    int _writer = -1;
};

bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits (bounded) for the sign while the program lives; false when it ended first or never came.
bool waitWhileRunning(pid_t pid, const std::function<bool()>& sign, double seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!sign()) {
        if (hasEnded(pid) || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether the program ends within the bound.
bool endsWithin(pid_t pid, double seconds)
{
    waitWhileRunning(pid, [] { return false; }, seconds);
    return hasEnded(pid);
}

// A first launch in Germany, whose terms page follows the splash, with the module held on its
// library path. The real clock: the splash hands over after 4 s whatever the engine does.
StartedProgram startHeld(const ScratchDir& dir, std::map<std::string, std::string> settings)
{
    const std::string libraries = dir.str() + "/lib";
    const std::string home = dir.str() + "/home";
    std::filesystem::create_directories(home);
    settings.insert({{"LD_LIBRARY_PATH", libraries}, {"HOST_HOME", home}, {"HOST_TIME", "real"},
                     {"HOST_REGION", "DE"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}});
    return startBuiltProgram(KITE_APP_PROGRAM, dir.str(), settings);
}

} // namespace

// A fresh player outside the consent region goes from the splash through the home screen into the
// first puzzle, where no web view is made: the process maps none of the web engine's libraries.
TEST(WebEngineLoad, ALaunchToTheGameplayScreenMapsNoLibraryOfTheWebEngine)
{
    ScratchDir dir;
    const std::string home = dir.str() + "/home";
    std::filesystem::create_directories(home);
    // 180 x 360 at scale 1: design 640 x 1280, so the play button at (320, 0.53 x 1280) is at
    // pixel (90, 169). The splash hands over after 4 s; the puzzle's pictures are up 2.5 s after.
    const std::string script = dir.str() + "/play.script";
    std::ofstream(script) << "after \"gl.firstPresent\" +4.5 tap 90 169\n"
                          << "after 2.5 screenshot \"" << dir.str() << "/play.png\"\n";
    const StartedProgram started =
        startBuiltProgram(KITE_APP_PROGRAM, dir.str(),
                          {{"HOST_HOME", home}, {"HOST_TIME", "virtual"}, {"HOST_REGION", "US"},
                           {"HOST_SCRIPT", script}, {"HOST_QUIT_AFTER", "600"}});
    // The program stays on the puzzle until it is told to quit, so its maps are read there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool shown = false;
    int status = 0;
    while (!(shown = recordHas(started.record, "frame.capture")) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(waitpid(started.pid, &status, WNOHANG), 0) << "the program ended early; see " << started.log;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string maps = nettest::readFile("/proc/" + std::to_string(started.pid) + "/maps");
    kill(started.pid, SIGTERM); // SDL's quit: the game ends as at a closed window
    const ProgramRun run = finishBuiltProgram(started);
    ASSERT_TRUE(shown) << "the puzzle's screenshot was never taken; see " << started.log;
    EXPECT_EQ(run.events("ads.loadBanner").size(), 1u) << "the gameplay screen asks for its banner";
    ASSERT_NE(maps.find("libSDL2"), std::string::npos) << maps;
    for (const char* library : kWebLibraries) {
        EXPECT_TRUE(maps.find(library) == std::string::npos) << library << " is mapped on the gameplay screen";
    }
}

// A module that cannot be loaded (a damaged file, found first on the library path): the terms
// page, which a first launch in Germany shows at 4 s, fails as the page of an engine that cannot
// start does, one line says why, and the game plays on to its end.
TEST(WebEngineLoad, AModuleThatCannotBeLoadedFailsThePageWithOneLine)
{
    ScratchDir dir;
    const std::string libraries = dir.str() + "/lib";
    const std::string home = dir.str() + "/home";
    std::filesystem::create_directories(libraries);
    std::filesystem::create_directories(home);
    std::ofstream(libraries + "/libkite_webengine.so") << "not a library\n";
    const StartedProgram started = startBuiltProgram(
        KITE_APP_PROGRAM, dir.str(),
        {{"LD_LIBRARY_PATH", libraries}, {"HOST_HOME", home}, {"HOST_TIME", "virtual"}, {"HOST_REGION", "DE"},
         {"HOST_QUIT_AFTER", "6"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}});
    const ProgramRun run = finishBuiltProgram(started);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.events("web.fail", {"url", "reason"}),
              std::vector<std::string>{"web.fail url=https://127.0.0.1:9/license reason=no-engine"});
    EXPECT_EQ(run.events("app.willTerminate").size(), 1u);
    const std::string log = nettest::readFile(started.log);
    const std::string line = "host: the web view cannot start: the web engine does not load (" + libraries +
                             "/libkite_webengine.so: ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot start"), log.rfind("cannot start")) << "one line: " << log;
}

// The web engine's module opens while the game goes on, however long that takes: the splash hands
// over to the terms page, which is built and asks for its page while the module is still being
// opened, and fails it as a page of an engine that does not load once the open has failed.
// Before, the module was opened on the main thread inside the terms page's build, and the game
// stood still until the open ended.
TEST(WebEngineLoad, TheTermsPageIsBuiltWhileTheModuleOpens)
{
    ScratchDir dir;
    HeldModule module(dir.str() + "/lib");
    const StartedProgram started = startHeld(dir, {{"HOST_QUIT_AFTER", "60"}});
    ASSERT_TRUE(waitWhileRunning(started.pid, [&] { return module.opening(); }))
        << "the module was never opened; see " << started.log;
    const bool built = waitWhileRunning(started.pid, [&] { return recordHas(started.record, "web.load"); }, 30);
    EXPECT_TRUE(built) << "the terms page was not built while the module opened; see " << started.log;
    module.release();
    const bool failed = waitWhileRunning(started.pid, [&] {
        return !ProgramRun{0, RecordFile::readRecord(started.record)}.events("web.fail").empty();
    }, 30);
    kill(started.pid, SIGTERM);
    const ProgramRun run = finishBuiltProgram(started);
    EXPECT_TRUE(failed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.events("web.fail", {"url", "reason"}),
              std::vector<std::string>{"web.fail url=https://127.0.0.1:9/license reason=no-engine"});
}

// Closing the window ends the game while the web engine's module is still opening. Before, the
// open held the main thread, and the close was seen only once it had ended.
TEST(WebEngineLoad, ClosingTheWindowWhileTheModuleOpensEndsTheGame)
{
    ScratchDir dir;
    HeldModule module(dir.str() + "/lib");
    const StartedProgram started = startHeld(dir, {{"HOST_QUIT_AFTER", "60"}});
    ASSERT_TRUE(waitWhileRunning(started.pid, [&] { return module.opening(); }))
        << "the module was never opened; see " << started.log;
    kill(started.pid, SIGTERM); // SDL's quit, as at a closed window
    EXPECT_TRUE(endsWithin(started.pid, 30)) << "the game did not end while its module opened; see " << started.log;
    module.release();
    const ProgramRun run = finishBuiltProgram(started);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.events("app.willTerminate").size(), 1u);
}

#endif
