#pragma once

#include "host/app/App.h"
#include "host/services/Analytics.h"

namespace host::ui {
class Window;
}
class RootViewController;

// The platform application's delegate: it makes the window, the root view controller with the
// engine's GL view and the director's GL view, runs the game's application object, starts the
// outside services, decides whether the consent prompt is due and passes the lifecycle on to
// the application object. Main thread only.
class AppController : public host::app::Delegate, public host::push::Delegate {
public:
    // The countries whose first launch gets the consent prompt, in the order they are compared.
    static const char* const kConsentCountries[27];
    static constexpr double kConsentDelay = 3;

    AppController() = default;
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    bool didFinishLaunching() override;
    void didBecomeActive() override;
    void willResignActive() override {}
    void didEnterBackground() override;
    void willEnterForeground() override;
    void willTerminate() override {}

    RootViewController* getRootView() const { return _viewController; }
    host::ui::Window* window() const { return _window; }
    void setWindow(host::ui::Window* window);
    RootViewController* viewController() const { return _viewController; }

    // The last step of the launch: schedules the prompt once, on a first launch in one of the
    // countries; "gdpr_user" is stored when the prompt runs.
    static void checkConsent();

private:
    host::ui::Window* _window = nullptr;
    RootViewController* _viewController = nullptr;
};
