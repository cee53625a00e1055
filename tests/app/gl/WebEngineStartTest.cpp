// The web engine's private X server, which a headless game starts for its web view, as a busy
// machine or a broken install gives it: a stand-in for Xvfb on PATH stays silent until the test
// lets it become the real server. The real shell runs in process on the real clock, as a player
// sees it; the content server serves the privacy pages over TLS. A server that never comes up
// is given to the built program, whose engine has not started yet, and so is one slow to come up.
#include "app/AppDelegate.h"
#include "game/PrivacyScene.h"
#include "ui/ImageView.h"

#include "app/ScreenSession.h"
#include "host/ContentServer.h"
#include "host/NetTestSupport.h"
#include "host/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;
ScratchDir* s_fixtures = nullptr;
ContentServer* s_server = nullptr;
std::string s_realXvfb;

// The stand-in and its signs. The shell's home is made where the fixtures are, so this folder is
// made after the launch.
std::filesystem::path standInDir()
{
    return s_fixtures->path() / "xvfb";
}
std::filesystem::path startedSign()
{
    return standInDir() / "started";
}
std::filesystem::path endedSign()
{
    return standInDir() / "ended";
}
std::filesystem::path goSign()
{
    return standInDir() / "go";
}

// The Xvfb the system has, found on PATH as the engine finds it.
std::string realXvfb()
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');) {
        const std::string candidate = dir + "/Xvfb";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

class SilentServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_fixtures = new ScratchDir;
        s_server = new ContentServer(s_fixtures->str());
        ::unsetenv("DISPLAY"); // headless: the web view starts its own server
        launchShell("360x720@1", {{"HOST_ADS", "interstitial=none"},
                                  {"HOST_TLS_CA_FILE", ContentServer::caFile()},
                                  {"HOST_PRIVACY_HOST", s_server->first()},
                                  {"HOST_ENGINE_WAIT", "30"}});
        setPlayer(0); // past the splash, which would move on at its time
        host::setVirtualClock(false);
        s_realXvfb = realXvfb();
        const std::string& xvfb = s_realXvfb;
        ASSERT_FALSE(xvfb.empty()) << "Xvfb is needed for the web view";
        std::filesystem::create_directories(standInDir());
        const std::filesystem::path standIn = standInDir() / "Xvfb";
        // Says it runs, then names no display until the test's sign; a server given up is ended.
        std::ofstream(standIn) << "#!/bin/sh\n"
                               << "trap \"touch '" << endedSign().string() << "'; exit 1\" TERM\n"
                               << "touch '" << startedSign().string() << "'\n"
                               << "while [ ! -e '" << goSign().string() << "' ]; do sleep 0.05; done\n"
                               << "exec '" << xvfb << "' \"$@\"\n";
        std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
        ::setenv("PATH", (standInDir().string() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    void TearDown() override
    {
        delete s_server;
        delete s_fixtures;
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new SilentServerEnvironment);

// How the loads of the page since the mark ended: "web.finish" or "web.fail reason=...".
std::vector<std::string> pageEnds(const std::string& path)
{
    const std::string url = " url=" + s_server->first() + path;
    std::vector<std::string> out;
    for (const std::string& line : recordSinceMark("web.finish", {"url"})) {
        if (line == "web.finish" + url) {
            out.push_back("web.finish");
        }
    }
    for (const std::string& line : recordSinceMark("web.fail", {"url", "reason"})) {
        if (line.rfind("web.fail" + url + " ", 0) == 0) {
            out.push_back("web.fail" + line.substr(line.rfind(' ')));
        }
    }
    return out;
}

PrivacyScene* privacyScreen()
{
    return screenLayer<PrivacyScene>();
}

// A first launch in Germany of the built game, with no display and `xvfb` (a shell script's body)
// as its X server, plus `settings`.
StartedProgram startWithStandInServer(const ScratchDir& dir, const std::string& xvfb,
                                      std::map<std::string, std::string> settings)
{
    const std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "Xvfb") << "#!/bin/sh\n" << xvfb;
    std::filesystem::permissions(bin / "Xvfb", std::filesystem::perms::owner_all);
    const std::filesystem::path home = dir.path() / "home";
    std::filesystem::create_directories(home);
    settings.insert({{"PATH", bin.string() + ":/usr/bin:/bin"},
                     {"DISPLAY", ""},
                     {"HOST_HOME", home.string()},
                     {"HOST_REGION", "DE"}});
    return startBuiltProgram(KITE_APP_PROGRAM, dir.str(), settings);
}

} // namespace

// The server stays silent: the game draws on, each page fails at its load's time-out and the
// screen's own buttons still answer. Then the server comes up late and the page loads.
TEST(WebEngineStart, TheGameGoesOnWhileTheServerIsSilentAndThePageLoadsOnceItComesUp)
{
    ::setenv("HOST_NET_TIMEOUT", "1", 1);
    markRecord();
    show(PrivacyScene::createScene(0));
    ASSERT_TRUE(runUntil([] { return std::filesystem::exists(startedSign()); })) << "the web view starts its server";
    const unsigned frames = director()->getTotalFrames();
    ASSERT_TRUE(runUntil([&] { return director()->getTotalFrames() >= frames + 30 || std::filesystem::exists(endedSign()); }));
    EXPECT_FALSE(std::filesystem::exists(endedSign())) << "the game waited for the server and gave it up";
    ASSERT_TRUE(runUntil([] { return !pageEnds("/license").empty(); }));
    EXPECT_EQ(pageEnds("/license"), std::vector<std::string>{"web.fail reason=timeout"});

    PrivacyScene* privacy = privacyScreen();
    ASSERT_NE(privacy, nullptr);
    tapNode(privacy->button("terms_accept"));
    ASSERT_TRUE(runUntil([&] { return privacyScreen() == privacy && privacy->showsAdConsent(); }));
    ASSERT_TRUE(runUntil([] { return !pageEnds("/ad_consent").empty(); }));
    EXPECT_EQ(pageEnds("/ad_consent"), std::vector<std::string>{"web.fail reason=timeout"});
    EXPECT_FALSE(std::filesystem::exists(endedSign()));

    // A page asked for while the server is still silent loads once it names its display.
    ::setenv("HOST_NET_TIMEOUT", "30", 1);
    markRecord();
    show(PrivacyScene::createScene(0));
    const unsigned shown = director()->getTotalFrames();
    ASSERT_TRUE(runUntil([&] { return director()->getTotalFrames() >= shown + 10; }));
    EXPECT_TRUE(pageEnds("/license").empty());
    std::ofstream(goSign()).flush();
    ASSERT_TRUE(runUntil([] { return !pageEnds("/license").empty(); }));
    EXPECT_EQ(pageEnds("/license"), std::vector<std::string>{"web.finish"});
    EXPECT_FALSE(std::filesystem::exists(endedSign()));
}

// On the virtual clock a headless run stays where it is while the server comes up, however much
// longer than an engine's wait that takes, so the terms page a first launch in Germany asks for
// at 4 s loads at 4 s; before, the clock moved on once the wait was over and the page came late
// or not at all.
TEST(WebEngineStart, AServerSlowToComeUpKeepsTheVirtualClockWhereItIs)
{
    ScratchDir dir;
    const StartedProgram started = startWithStandInServer(
        dir, "sleep 7\nexec '" + s_realXvfb + "' \"$@\"\n",
        {{"HOST_TIME", "virtual"}, {"HOST_QUIT_AFTER", "20"}, {"HOST_ENGINE_WAIT", "5"}, {"HOST_NET_TIMEOUT", "30"},
         {"HOST_TLS_CA_FILE", ContentServer::caFile()}, {"HOST_PRIVACY_HOST", s_server->first()}});
    const ProgramRun run = finishBuiltProgram(started, 120);
    EXPECT_EQ(run.status, 0);
    const std::string url = s_server->first() + "/license";
    double finished = -1;
    for (const RecordLine& line : run.record) {
        if (line.event == "web.finish" && line.field("url") == url && finished < 0) {
            finished = line.t;
        }
    }
    EXPECT_GE(finished, 4.0) << "the terms page loads";
    EXPECT_LT(finished, 5.0) << "the virtual clock waited for the server";
    std::ifstream in(started.log);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("the virtual clock moves on"), std::string::npos) << log;
}

// A server that ends each time is given up: the terms page, which a first launch in Germany
// shows at 4 s, fails with the web view's line, and the game plays on to its end without waiting
// for a page that cannot come.
TEST(WebEngineStart, AServerThatNeverComesUpFailsThePageAndTheGameGoesOn)
{
    ScratchDir dir;
    const StartedProgram started =
        startWithStandInServer(dir, "echo 'Fatal server error: no screens found' >&2\nexit 1\n",
                               {{"HOST_QUIT_AFTER", "6"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}});
    const ProgramRun run = finishBuiltProgram(started);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.events("web.fail", {"url", "reason"}),
              std::vector<std::string>{"web.fail url=https://127.0.0.1:9/license reason=no-engine"});
    EXPECT_EQ(run.events("app.willTerminate").size(), 1u);
    std::ifstream in(started.log);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("host: the web view cannot start: no display for the web engine (Xvfb did not start)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("the virtual clock moves on"), std::string::npos) << log;
}

namespace {

// Whether a /proc/<pid>/status text has SIGXFSZ in the named mask ("SigIgn", "SigCgt").
bool fileSizeSignalIn(const std::string& status, const std::string& mask)
{
    const size_t at = status.find(mask + ":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << mask << " in\n" << status;
        return false;
    }
    const unsigned long long bits = std::stoull(status.substr(at + mask.size() + 1), nullptr, 16);
    return (bits >> (SIGXFSZ - 1)) & 1;
}

} // namespace

// The game catches SIGXFSZ, so a write past a file-size limit fails instead of ending it, while the
// processes it starts get the signal at its default, as processes start. Ignored, as the store's
// first open left it, it reached them ignored. The stand-in for the web engine's X server reports
// its settings and waits while the test reads the game's.
TEST(WebEngineStart, TheServerStartsWithTheFileSizeSignalAtItsDefault)
{
    ScratchDir dir;
    const std::filesystem::path reported = dir.path() / "server-status";
    const std::filesystem::path go = dir.path() / "go";
    // On the virtual clock the game stays where it is while its server starts.
    const StartedProgram started = startWithStandInServer(
        dir,
        "cat /proc/$$/status > '" + reported.string() + ".part'\n" + "mv '" + reported.string() + ".part' '" +
            reported.string() + "'\n" + "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n" + "exit 1\n",
        {{"HOST_TIME", "virtual"}, {"HOST_QUIT_AFTER", "6"}, {"HOST_PRIVACY_HOST", "https://127.0.0.1:9"}});
    nettest::turnUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, [&] {
        siginfo_t ended{};
        return std::filesystem::exists(reported) ||
               ::waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               ended.si_pid != 0;
    });
    const std::string game = nettest::readFile("/proc/" + std::to_string(started.pid) + "/status");
    std::ofstream(go).flush();
    const ProgramRun run = finishBuiltProgram(started);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(std::filesystem::exists(reported)) << "the game started no server; see " << started.log;
    const std::string server = nettest::readFile(reported);
    EXPECT_TRUE(fileSizeSignalIn(game, "SigCgt")) << "the game does not catch it";
    EXPECT_FALSE(fileSizeSignalIn(game, "SigIgn")) << "the game ignores it";
    EXPECT_FALSE(fileSizeSignalIn(server, "SigIgn")) << "the server was started with it ignored";
    EXPECT_FALSE(fileSizeSignalIn(server, "SigCgt"));
}

#endif
