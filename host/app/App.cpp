/*
 * Keeps the application state and drives its lifecycle. Launch installs the delegate and
 * activates; later events move one step at a time between Active, Inactive and Background, and
 * each checks the current state first, so a repeated event has no effect. These steps share one
 * routine that records the event, calls the delegate and posts the notification. State and
 * delegate are file-level variables without a lock, so the calls belong on the main thread.
 */
#include "host/app/App.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/app/ServiceQueue.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace host::app {

const char* const kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const char* const kWillResignActive = "UIApplicationWillResignActiveNotification";
const char* const kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
const char* const kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
const char* const kWillTerminate = "UIApplicationWillTerminateNotification";

namespace {

State s_state = State::Inactive;
bool s_keepLibraries = false;
Delegate* s_delegate = nullptr;
int s_badge = 0;

const char* stateName(State state)
{
    switch (state) {
    case State::Active: return "active";
    case State::Inactive: return "inactive";
    case State::Background: return "background";
    }
    return "?";
}

// The state is set first, then the delegate runs, then the notification goes out.
void transition(State to, const char* event, void (Delegate::*call)(), const char* notification)
{
    s_state = to;
    record("app." + std::string(event), {{"state", stateName(to)}});
    if (s_delegate && call) {
        (s_delegate->*call)();
    }
    NotificationCenter::shared().post(notification);
}

} // namespace

State state()
{
    return s_state;
}

Delegate* delegate()
{
    return s_delegate;
}

void launch(Delegate* delegate)
{
    s_delegate = delegate;
    // Set directly rather than through transition(), so launching posts no notification of its
    // own. Inactive is also what becomeActive() requires below.
    s_state = State::Inactive;
    record("app.didFinishLaunching", {{"state", "inactive"}});
    if (s_delegate) {
        s_delegate->didFinishLaunching();
    }
    // Without this activation the frame driver never draws.
    becomeActive();
}

void resignActive()
{
    if (s_state == State::Active) {
        transition(State::Inactive, "willResignActive", &Delegate::willResignActive, kWillResignActive);
    }
}

void becomeActive()
{
    if (s_state == State::Inactive) {
        transition(State::Active, "didBecomeActive", &Delegate::didBecomeActive, kDidBecomeActive);
    }
}

void enterBackground()
{
    // From Active this gives two full transitions, Active to Inactive to Background. When already
    // in Background both checks fail and nothing is sent again.
    resignActive();
    if (s_state == State::Inactive) {
        transition(State::Background, "didEnterBackground", &Delegate::didEnterBackground, kDidEnterBackground);
    }
}

void enterForeground()
{
    if (s_state == State::Background) {
        transition(State::Inactive, "willEnterForeground", &Delegate::willEnterForeground, kWillEnterForeground);
        becomeActive();
    }
}

void terminateSequence()
{
    // No state stands for "terminated": a second call would find Background, skip the earlier
    // steps and still send willTerminate again.
    enterBackground();
    record("app.willTerminate", {{"state", stateName(s_state)}});
    if (s_delegate) {
        s_delegate->willTerminate();
    }
    NotificationCenter::shared().post(kWillTerminate);
}

void quit()
{
    terminateSequence();
    if (s_keepLibraries) {
        ServiceQueue::stopAll(); // the one exit handler of the game's own that finishes work
        // _exit does not flush stdio, so this must come after stopAll(), whose last tasks may
        // still write, and before the exit.
        std::fflush(nullptr);
        _exit(0);
    }
    std::exit(0);
}

void keepLibrariesAtQuit()
{
    s_keepLibraries = true;
}

bool openURL(const std::string& url)
{
    record("app.openURL", {{"url", url}});
    // No link is opened; the setting alone decides the result, and only the exact value "fail"
    // reports failure.
    return setting("HOST_OPEN_URL", "record") != "fail";
}

void setBadgeNumber(int number)
{
    s_badge = number;
    record("app.badge", {{"n", std::to_string(number)}});
}

int badgeNumber()
{
    return s_badge;
}

bool classExists(const std::string& name)
{
    std::stringstream absent(setting("HOST_ABSENT_CLASSES"));
    std::string entry;
    while (std::getline(absent, entry, ',')) {
        // The comparison is exact and spaces are kept: with "Foo, Bar" the second entry is " Bar",
        // so "Bar" still counts as present.
        if (entry == name) {
            return false;
        }
    }
    return true;
}

} // namespace host::app
