/*
 * Checks the order of the app's lifecycle calls and notifications, and the state seen during the
 * delegate's calls. The delegate and the observers added in the fixture's setup append to one
 * shared log, so a single list shows how the two interleave. Tests launch with the fixture's
 * delegate, clear the log when launch is not what they examine, drive a transition and compare.
 * Two further tests cover the notification centre's own delivery rules and the class lookup.
 */
#include "host/app/App.h"
#include "host/app/NotificationCenter.h"

#include "host/EnvOverride.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;
using host::app::State;

namespace {

// Shared by the delegate and the observers. Delegate entries read "name@state" and notification
// entries "post:name".
std::vector<std::string> s_log;

// Reads the state at the moment of the call, so a log entry shows what a delegate method would see
// from inside.
const char* stateName()
{
    switch (app::state()) {
    case State::Active: return "active";
    case State::Inactive: return "inactive";
    case State::Background: return "background";
    }
    return "?";
}

struct RecordingDelegate : app::Delegate {
    bool didFinishLaunching() override { return note("launch"); }
    void didBecomeActive() override { note("didBecomeActive"); }
    void willResignActive() override { note("willResignActive"); }
    void didEnterBackground() override { note("didEnterBackground"); }
    void willEnterForeground() override { note("willEnterForeground"); }
    // Quitting ends the process, so the log is printed here, where the exit test can match it on
    // stderr.
    void willTerminate() override
    {
        note("willTerminate");
        fprintf(stderr, "%s\n", joined().c_str());
    }
    // Returns true so that the launch callback can log and report success in one expression.
    bool note(const char* what)
    {
        s_log.push_back(std::string(what) + "@" + stateName());
        return true;
    }
    static std::string joined()
    {
        std::string all;
        for (const auto& entry : s_log) {
            all += entry + " ";
        }
        return all;
    }
};

class AppLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_log.clear();
        const char* names[] = {app::kDidBecomeActive, app::kWillResignActive, app::kWillEnterForeground,
                               app::kDidEnterBackground, app::kWillTerminate};
        // The null sender accepts posts from any sender. Tokens are kept because the centre is
        // shared and would otherwise go on calling these observers in later tests.
        for (const char* name : names) {
            _tokens.push_back(NotificationCenter::shared().addObserver(
                name, nullptr, [name](const void*, const NotificationInfo&) { s_log.push_back(std::string("post:") + name); }));
        }
    }
    void TearDown() override
    {
        for (int token : _tokens) {
            NotificationCenter::shared().removeObserver(token);
        }
    }
    std::vector<int> _tokens;
    RecordingDelegate _delegate;
};

} // namespace

TEST_F(AppLifecycleTest, LaunchIsInactiveThenActivatesDelegateBeforeNotification)
{
    app::launch(&_delegate);
    const std::vector<std::string> expected = {"launch@inactive", "didBecomeActive@active",
                                               std::string("post:") + app::kDidBecomeActive};
    EXPECT_EQ(s_log, expected);
}

// A full trip to the background and back. Each delegate call comes just before its notification,
// and the state has already changed when the delegate hears of it, even in the "will" calls.
TEST_F(AppLifecycleTest, BackgroundAndForegroundSequencesWithTheStateInsideEachCall)
{
    app::launch(&_delegate);
    s_log.clear();
    app::enterBackground();
    app::enterBackground(); // already there: nothing
    app::becomeActive();    // only the way back through the foreground activates
    app::enterForeground();
    const std::vector<std::string> expected = {
        "willResignActive@inactive", std::string("post:") + app::kWillResignActive,
        "didEnterBackground@background", std::string("post:") + app::kDidEnterBackground,
        "willEnterForeground@inactive", std::string("post:") + app::kWillEnterForeground,
        "didBecomeActive@active", std::string("post:") + app::kDidBecomeActive};
    EXPECT_EQ(s_log, expected);

    s_log.clear();
    app::resignActive();
    app::becomeActive();
    // Two delegate calls and their two notifications: the even places are the delegate's, the odd
    // ones the posts. Resigning without entering the background lets the app become active
    // directly.
    EXPECT_EQ(s_log.size(), 4u);
    EXPECT_EQ(s_log[0], "willResignActive@inactive");
    EXPECT_EQ(s_log[2], "didBecomeActive@active");
}

TEST_F(AppLifecycleTest, QuitRunsTheTerminateSequenceAndExitsWithZero)
{
    app::launch(&_delegate);
    s_log.clear();
    // The quit runs in a child process, so this process's log and state stay as they were. Each
    // ".*" spans the notification logged between two delegate calls.
    EXPECT_EXIT(app::quit(), ::testing::ExitedWithCode(0),
                "willResignActive@inactive .* didEnterBackground@background .* willTerminate@background");
}

TEST_F(AppLifecycleTest, ObserversMayRemoveThemselvesWhileAPostIsDelivered)
{
    int calls = 0;
    int token = 0;
    // The token is captured by reference because it gets its value only after the observer has
    // been added; the callback reads it later, during the post.
    token = NotificationCenter::shared().addObserver("self-removing", nullptr, [&](const void*, const NotificationInfo&) {
        ++calls;
        NotificationCenter::shared().removeObserver(token);
    });
    int sender = 0;
    int other = 0;
    int filtered = 0;
    const int onlySender = NotificationCenter::shared().addObserver(
        "self-removing", &sender, [&](const void*, const NotificationInfo&) { ++filtered; });
    // The first post reaches only the observer without a sender, which then removes itself. The
    // second reaches only the one filtered on `sender`, so both counts end at 1.
    NotificationCenter::shared().post("self-removing", &other);
    NotificationCenter::shared().post("self-removing", &sender);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(filtered, 1);
    NotificationCenter::shared().removeObserver(onlySender);
}

TEST_F(AppLifecycleTest, ClassLookupHonoursTheAbsentList)
{
    EnvOverride env;
    env.set("HOST_ABSENT_CLASSES", "SKStoreReviewController,UIAlertController");
    EXPECT_TRUE(app::classExists("CADisplayLink"));
    EXPECT_FALSE(app::classExists("UIAlertController"));
    // The same name is found again once the variable is gone, so a lookup must not hold on to an
    // earlier list.
    env.unset("HOST_ABSENT_CLASSES");
    EXPECT_TRUE(app::classExists("UIAlertController"));
}
