// The web engine and its toolkit come with the first web view, not with the program: the built
// program run as a player starts it, headless on the virtual clock, and what its process maps.
#include "host/NetTestSupport.h"
#include "host/ProgramRun.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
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

#endif
