/*
 * Drives an Application on a virtual clock and checks how its animation interval, launch result,
 * background state and host settings show from outside. Ticks pass from the display link held by
 * KTDirectorCaller to the director's main loop hook, where the fixture records each time step.
 * Time moves only when a test advances it, so the step counts are predictable. The hook and the
 * caller are shared by the whole process, so the fixture takes both down after every test.
 */
#include "platform/Application.h"

#include "host/app/App.h"
#include "host/app/DisplayLink.h"
#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"
#include "host/storage/UserDefaults.h"
#include "platform/DirectorHooks.h"
#include "platform/ios/KTDirectorCaller.h"

#include "host/EnvOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kite;

namespace {

// launchResult lets a test choose whether launching succeeds, and launches shows that run() really
// asked the app each time.
class TestApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        ++launches;
        return launchResult;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    bool launchResult = true;
    int launches = 0;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::setVirtualClock(true);
        host::app::launch(nullptr); // active
        // The hook captures the fixture, so TearDown has to clear it before the fixture is gone.
        directorHooks().mainLoop = [this](float dt) { steps.push_back(dt); };
    }
    void TearDown() override
    {
        directorHooks().mainLoop = nullptr;
        // Destroying the shared caller keeps its interval and display link from reaching the next
        // test.
        KTDirectorCaller::destroy();
    }
    TestApp app;
    std::vector<float> steps;
};

} // namespace

TEST_F(ApplicationTest, AnimationIntervalsBecomeFrameIntervals)
{
    struct Case {
        float seconds;
        int frames;
    };
    // Seconds become sixtieths: 0.25 x 60 = 15 frames and 1/30 gives 2. An interval of 1/120 would
    // be half a frame and is raised to 1.
    for (const Case& c : {Case{1.0f / 60, 1}, Case{0.25f, 15}, Case{1.0f / 30, 2}, Case{1.0f / 120, 1}}) {
        SCOPED_TRACE(c.seconds);
        app.setAnimationInterval(c.seconds);
        KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
        EXPECT_EQ(caller->interval(), c.frames);
        ASSERT_NE(caller->displayLink(), nullptr);
        EXPECT_EQ(caller->displayLink()->frameInterval(), c.frames);
    }
}

TEST_F(ApplicationTest, TicksStepByTheDisplayLinkAndStopWhileInactive)
{
    ASSERT_EQ(app.run(), 0);
    host::test::advance(0.5);
    // Half a second holds 30 frames at 60 per second; one fewer is allowed for where the first
    // tick falls.
    ASSERT_GE(steps.size(), 29u);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i], 1.0 / 60, 1e-6);
    }
    host::app::enterBackground();
    steps.clear();
    host::test::advance(3);
    EXPECT_TRUE(steps.empty());
    host::app::enterForeground();
    host::test::advance(0.05);
    ASSERT_FALSE(steps.empty());
    // About one interval, not the three seconds away.
    EXPECT_GT(steps.front(), 0.0f);
    // The 0.05 seconds advanced hold about three frames. The first step may span up to two of
    // them, but must not include the time in the background.
    EXPECT_LE(steps.front(), 2.0f / 60 + 1e-6f);

    steps.clear();
    app.setAnimationInterval(0.25f);
    // Four intervals of 0.25 fit into one second, and the extra 0.01 keeps the fourth off the
    // edge. Only the last step is compared, as the first may straddle the change of interval.
    host::test::advance(1.01);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_NEAR(steps.back(), 0.25, 1e-6);
}

TEST_F(ApplicationTest, RunReturnsZeroAndStartsTheDriverOnlyWhenLaunchSucceeds)
{
    app.launchResult = false;
    EXPECT_EQ(app.run(), 0);
    // run() returns 0 either way, so only the missing display link tells a failed launch from a
    // good one.
    EXPECT_EQ(KTDirectorCaller::sharedDirectorCaller()->displayLink(), nullptr);
    app.launchResult = true;
    EXPECT_EQ(app.run(), 0);
    EXPECT_NE(KTDirectorCaller::sharedDirectorCaller()->displayLink(), nullptr);
    EXPECT_EQ(app.launches, 2);
    EXPECT_EQ(Application::getInstance(), &app);
}

TEST_F(ApplicationTest, WithoutTheDisplayLinkClassNothingTicks)
{
    EnvOverride env;
    env.set("HOST_ABSENT_CLASSES", "CADisplayLink");
    app.run();
    host::test::advance(0.2);
    EXPECT_TRUE(steps.empty());
}

TEST_F(ApplicationTest, LanguageCodeIsTheTwoLetterLanguageOfTheFirstPreference)
{
    EnvOverride env;
    const char* tmp = std::getenv("KITE_TEST_TMP");
    env.set("HOST_HOME", std::string(tmp ? tmp : "/tmp") + "/application-test-home");
    // The reset follows the change of HOST_HOME, so that the standard defaults are next asked for
    // with the test's own folder in place.
    host::UserDefaults::resetStandard();
    struct Case {
        const char* preferred;
        const char* code;
        LanguageType language;
    };
    // The code is the part before the first hyphen, so "zh-Hans-CN" gives "zh". For "" it stays
    // empty though "en" is second in the list, which shows that later preferences are not
    // consulted. Codes without a known language fall back to English.
    const Case cases[] = {{"fr-CA", "fr", LanguageType::FRENCH}, {"zh-Hans-CN", "zh", LanguageType::CHINESE},
                          {"nb-NO", "nb", LanguageType::NORWEGIAN}, {"x", "x", LanguageType::ENGLISH},
                          {"", "", LanguageType::ENGLISH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        host::UserDefaults::standard().registerDefaults(
            {{"AppleLanguages", host::plist::Value::makeArray({host::plist::Value::makeString(c.preferred),
                                                               host::plist::Value::makeString("en")})}});
        EXPECT_STREQ(app.getCurrentLanguageCode(), c.code);
        EXPECT_EQ(app.getCurrentLanguage(), c.language);
    }
    // Drops the registered languages so that later tests do not see them.
    host::UserDefaults::resetStandard();
}

TEST_F(ApplicationTest, TargetPlatformFollowsTheIdiom)
{
    EnvOverride env;
    env.set("HOST_IDIOM", "pad");
    EXPECT_EQ(app.getTargetPlatform(), ApplicationProtocol::Platform::OS_IPAD);
    // The idiom changes between two calls on one app, so a platform remembered from the first call
    // would fail here.
    env.set("HOST_IDIOM", "phone");
    EXPECT_EQ(app.getTargetPlatform(), ApplicationProtocol::Platform::OS_IPHONE);
}
