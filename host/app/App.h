#pragma once

#include <string>

// The platform's application object: its state, the lifecycle sequence and its notifications.
namespace host::app {

enum class State { Active = 0, Inactive = 1, Background = 2 };

// The application delegate. Every call runs on the main thread, before the notification of
// the same event.
struct Delegate {
    virtual ~Delegate() = default;
    virtual bool didFinishLaunching() = 0;
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void willTerminate() {}
};

extern const char* const kDidBecomeActive;      // "UIApplicationDidBecomeActiveNotification"
extern const char* const kWillResignActive;     // "UIApplicationWillResignActiveNotification"
extern const char* const kWillEnterForeground;  // "UIApplicationWillEnterForegroundNotification"
extern const char* const kDidEnterBackground;   // "UIApplicationDidEnterBackgroundNotification"
extern const char* const kWillTerminate;        // "UIApplicationWillTerminateNotification"

State state();
Delegate* delegate();
// For embedding without main(): installs the delegate and runs launch and activation.
void launch(Delegate* delegate);

// Lifecycle events, as the window, the script or a test produce them. Each sets the state
// before its calls; an event that does not apply in the current state does nothing.
void resignActive();     // Inactive: willResignActive
void becomeActive();     // Active: didBecomeActive
void enterBackground();  // (resign,) Background: didEnterBackground
void enterForeground();  // Inactive: willEnterForeground; Active: didBecomeActive
// willResignActive, didEnterBackground, willTerminate (those that still apply), then exit(0).
[[noreturn]] void quit();
// Called once a library that is never taken down begins to load (the web engine): from then on
// quit ends the process once the terminate sequence has run, the service queues have ended
// their tasks and the output is flushed, without the other exit handlers. Those would tear down
// what that library left running (its GL threads, its toolkit) for up to seconds, and while its
// module still loads on another thread they would wait for that load to end.
void keepLibrariesAtQuit();
void terminateSequence();

bool openURL(const std::string& url);
void setBadgeNumber(int number);
int badgeNumber();
// Class lookup by name: true unless the name is listed in HOST_ABSENT_CLASSES (comma separated).
bool classExists(const std::string& name);

} // namespace host::app
