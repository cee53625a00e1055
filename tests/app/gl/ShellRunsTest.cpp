// The built program, run as a player starts it: launches that follow each other on one home
// folder, the exit, the bench's quick runs, and a window under Xvfb.
#include "host/services/Attribution.h"
#include "host/storage/Plist.h"
#include "platform/Image.h"

#include "host/ProgramRun.h"
#include "host/RecordLines.h"
#include "host/ScratchDir.h"
#include "host/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KITE_RESOURCE_BUNDLE

TEST(ShellRunsTest, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#else

extern char** environ;

namespace {

// Runs the shell's program; see runBuiltProgram.
ProgramRun runProgram(const std::string& dir, std::map<std::string, std::string> settings, double limitSeconds = 60)
{
    return runBuiltProgram(KITE_APP_PROGRAM, dir, std::move(settings), limitSeconds);
}

std::string deviceIdInState(const std::filesystem::path& home)
{
    const std::optional<host::plist::Value> state = host::plist::readFile((home / "Library" / "attribution.plist").string());
    const host::plist::Value* id = state ? state->find("deviceId") : nullptr;
    return id ? id->stringValue() : "";
}

// RGB of a pixel of a PNG file.
std::vector<int> rgbAt(const std::string& png, int x, int y)
{
    kite::Image* image = new kite::Image();
    std::vector<int> rgb;
    if (image->initWithImageFile(png) && x < image->getWidth() && y < image->getHeight()) {
        const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
        rgb = {p[0], p[1], p[2]};
    }
    image->release();
    return rgb;
}

// Whether a pixel of a PNG file has the colour, give or take a few levels.
bool colourAt(const std::string& png, int x, int y, std::vector<int> expected)
{
    const std::vector<int> rgb = rgbAt(png, x, y);
    for (size_t i = 0; i < rgb.size(); ++i) {
        if (std::abs(rgb[i] - expected[i]) > 8) {
            return false;
        }
    }
    return rgb.size() == 3;
}

class ShellRunsTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> at(const ScratchDir& home, std::map<std::string, std::string> settings)
    {
        settings["HOST_HOME"] = home.str();
        return settings;
    }
    ScratchDir dir;
};

} // namespace

// The attribution id and the tracking answer carry over to the next launch; the prompt comes once.
TEST_F(ShellRunsTest, ALaterLaunchKeepsWhatTheFirstLeft)
{
    ScratchDir home;
    const ProgramRun first = runProgram(dir.str(), at(home, {{"HOST_REGION", "DE"}, {"HOST_ATT", "3"}, {"HOST_QUIT_AFTER", "3.5"}}));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.events("ads.setUserId", {"id"}), std::vector<std::string>{"ads.setUserId id=none"});
    EXPECT_EQ(first.events("shell.", {}), (std::vector<std::string>{"shell.consentScheduled", "shell.promptConsent"}));
    EXPECT_EQ(first.events("adnet.", {"enabled", "thread"}),
              (std::vector<std::string>{"adnet.advertiserTracking enabled=0 thread=main",
                                        "adnet.advertiserTracking enabled=1 thread=main"}));
    EXPECT_EQ(first.events("attribution.trackingStatus", {"status", "thread"}),
              std::vector<std::string>{"attribution.trackingStatus status=3 thread=attribution"});
    const std::string id = deviceIdInState(home.path());
    ASSERT_EQ(id.size(), 32u);

    {
        const ProgramRun later = runProgram(dir.str(), at(home, {{"HOST_REGION", "DE"}, {"HOST_ATT", "2"}, {"HOST_QUIT_AFTER", "0.5"}}));
        EXPECT_EQ(later.status, 0);
        EXPECT_EQ(later.events("ads.setUserId", {"id"}), std::vector<std::string>{"ads.setUserId id=" + id});
        EXPECT_TRUE(later.events("shell.consent").empty());
        EXPECT_EQ(later.events("adnet.", {"enabled"}).front(), "adnet.advertiserTracking enabled=1")
            << "on from the start: the kept answer";
    }
}

// "gdpr_user" is stored when the prompt runs: a launch that ends before it asks again next time.
// Outside the 27 countries nothing happens, and a later launch in one of them asks.
TEST_F(ShellRunsTest, TheConsentPromptIsNotLostAndComesOnlyForTheConsentCountries)
{
    struct Step {
        const char* region;
        const char* quitAfter;
        std::vector<std::string> shell;
    };
    struct Case {
        const char* name;
        std::vector<Step> launches;
    };
    for (const Case& c : {Case{"ended at 2 s",
                               {{"DE", "2", {"shell.consentScheduled"}},
                                {"DE", "3.5", {"shell.consentScheduled", "shell.promptConsent"}}}},
                          Case{"outside, then France", {{"CH", "0.5", {}}, {"FR", "0.5", {"shell.consentScheduled"}}}}}) {
        SCOPED_TRACE(c.name);
        ScratchDir home;
        for (const Step& step : c.launches) {
            SCOPED_TRACE(step.region);
            const ProgramRun run = runProgram(dir.str(), at(home, {{"HOST_REGION", step.region}, {"HOST_QUIT_AFTER", step.quitAfter}}));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.events("shell.", {}), step.shell);
        }
    }
}

// The bench's runs: quit at the first presented frame, with the services and without.
TEST_F(ShellRunsTest, QuitsCleanlyAtItsFirstFrameWithOrWithoutServices)
{
    for (const char* services : {"on", "none"}) {
        SCOPED_TRACE(services);
        ScratchDir home;
        const ProgramRun run = runProgram(dir.str(), at(home, {{"HOST_QUIT_AFTER_FRAMES", "1"}, {"HOST_SERVICES", services}}), 30);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.events("gl.firstPresent").size(), 1u);
        EXPECT_EQ(run.events("app.willTerminate").size(), 1u);
        bool serviceThread = false;
        for (const RecordLine& line : run.record) {
            serviceThread = serviceThread || line.thread() != "main";
        }
        EXPECT_EQ(serviceThread, std::string(services) == "on");
        EXPECT_EQ(std::filesystem::exists(home.path() / "Library" / "attribution.plist"), std::string(services) == "on");
    }
}

// The same script in a window (SDL's x11 driver under a private Xvfb): the ad covers the game
// until its close button is tapped.
TEST_F(ShellRunsTest, TestAdsInAWindow)
{
    XvfbServer server;
    if (!server.running()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    ScratchDir home;
    const std::string shown = dir.str() + "/ad.png";
    const std::string closed = dir.str() + "/closed.png";
    const std::string script = dir.str() + "/window.script";
    // The close button's centre: 34 points in from the right edge of 180, 34 below the top.
    std::ofstream(script) << "at 1.5 ads show interstitial PUZZLE_EXIT\n"
                          << "at 2 screenshot " << shown << "\n"
                          << "at 2.2 tap 146 34\n"
                          << "at 2.6 screenshot " << closed << "\n";
    const ProgramRun run = runProgram(dir.str(), at(home, {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", server.display()},
                                                    {"HOST_TIME", "virtual"}, {"HOST_WINDOW_LIFECYCLE", "0"},
                                                    {"HOST_SCRIPT", script},
                                                    {"HOST_QUIT_AFTER", "3"}}));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(colourAt(shown, 90, 300, {26, 26, 31})) << "the test ad's dark fill";
    EXPECT_TRUE(colourAt(closed, 90, 300, {224, 12, 12})) << "the splash again";
    const std::vector<std::string> closes = run.events("ads.interstitialClosed", {"thread"});
    ASSERT_EQ(closes.size(), 1u) << "manual in a window: only the button closes it";
    for (const RecordLine& line : run.record) {
        if (line.event == "ads.interstitialClosed") {
            EXPECT_NEAR(line.t, 2.25, 0.06) << "closed by the tap, before its countdown ended";
        }
    }
}

#endif
