/*
 * Takes the shell from launch to a running game and passes later lifecycle calls on. The launch
 * installs the bridge, settles the GL formats, builds the window and its view controller, gives
 * the director its GL view, and only then runs the game and starts the ad and attribution
 * services. It ends by comparing the device's country with a fixed list; on a match a delayed
 * prompt reaches the game through NDKHelper, and a stored flag stops later launches from
 * scheduling it again.
 */
#include "app/AppController.h"

#include "app/NDKHelper.h"
#include "app/RootViewController.h"
#include "app/ShellSettings.h"
#include "foundation/Log.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/app/Locale.h"
#include "host/app/RunLoop.h"
#include "host/media/WebView.h"
#include "host/services/AdNetwork.h"
#include "host/services/Attribution.h"
#include "host/services/SocialLogin.h"
#include "host/storage/UserDefaults.h"
#include "platform/Application.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"

#include <cstdlib>
#include <cstring>
#include <string>

// The bound is written here and in the class declaration, so adding or removing a country means
// changing both.
const char* const AppController::kConsentCountries[27] = {"AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI",
                                                          "FR", "DE", "GR", "HU", "IE", "IT", "LV", "LT", "LU",
                                                          "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};

namespace {
constexpr const char* kConsentScheduledKey = "gdpr_user";
}

AppController::~AppController()
{
    // Both pointers are null until the launch makes the objects, and deleting null does nothing.
    // The window goes first, while the controller it shows still exists.
    delete _window;
    delete _viewController;
}

void AppController::setWindow(host::ui::Window* window)
{
    _window = window;
}

bool AppController::didFinishLaunching()
{
    NDKHelper::install();
    // The host passes no launch options.
    host::social::didFinishLaunching({});
    host::analytics::configure();

    kite::Application* application = kite::Application::getInstance();
    // The attributes are set, then converted, before the controller's view is made:
    // RootViewController::loadView builds that view from GLViewImpl's pixel and depth formats.
    application->initGLContextAttrs();
    kite::GLViewImpl::convertAttrs();

    const host::device::Screen screen = host::device::mainScreen();
    _window = new host::ui::Window(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt});
    _viewController = new RootViewController;
    _window->setRootViewController(_viewController);
    _window->makeKeyAndVisible();

    // The cast gives null when loadView made no view as well as when the view has another type.
    // Both cases end in the exit below.
    auto* surface = dynamic_cast<KTEAGLView*>(_viewController->view());
    kite::GLViewImpl* glView = surface ? kite::GLViewImpl::createWithEAGLView(surface) : nullptr;
    if (!glView) {
        kite::log("AppController: no GL surface, the game cannot start");
        std::exit(1);
    }
    // Must come before the game's launch step, which takes the director's view and makes one of
    // its own when it finds none.
    kite::Director::getInstance()->setOpenGLView(glView);

    application->run();
    _viewController->onStart();
    host::push::setDelegate(this);
    host::attribution::launch(ShellSettings::checked(ShellSettings::kAttributionAppToken), "production");
    const std::string privacyHost = ShellSettings::value(ShellSettings::kPrivacyHost);
    if (!privacyHost.empty() && privacyHost.rfind("https://", 0) != 0) {
        // The pages' own first load would go to the browser through the "http" script scheme.
        kite::log("AppController: the privacy page host %s (%s) is not https", privacyHost.c_str(),
                  ShellSettings::kPrivacyHost.environment);
    }
    checkConsent();
    return true;
}

void AppController::checkConsent()
{
    host::UserDefaults& store = host::UserDefaults::standard();
    const std::optional<host::plist::Value> scheduled = store.object(kConsentScheduledKey);
    // An absent key and a stored false both go on to the country check.
    if (scheduled && host::UserDefaults::boolValue(*scheduled)) {
        return;
    }
    const std::string country = host::locale::countryCode();
    for (const char* code : kConsentCountries) {
        // The comparison is exact: "FR" matches and "fr" does not. A country outside the list
        // leaves the loop with nothing stored, so the next launch checks again.
        if (country != code) {
            continue;
        }
        host::record("shell.consentScheduled", {{"country", country}});
        // The terms page follows the splash: its web engine starts now, off the frames.
        host::ui::WebView::startEngine();
        // The closure captures nothing, so it does not depend on this controller still existing
        // when the delay is over.
        host::dispatchMainAfter(kConsentDelay, [] {
            // Stored when the prompt runs, so a launch that ends before it asks again next time.
            host::UserDefaults& store = host::UserDefaults::standard();
            store.set(kConsentScheduledKey, host::plist::Value::makeBool(true));
            store.synchronize();
            host::record("shell.promptConsent");
            NDKHelper::_handlePromptConsent();
        });
        return;
    }
}

void AppController::didBecomeActive()
{
    host::app::setBadgeNumber(0);
    host::attribution::requestTrackingAuthorization([](int status) {
        // The answer may come on any queue; the flag is set on the main one.
        host::dispatchMain([status] {
            // Each status other than authorized, a refusal or an undecided one alike, turns the
            // flag off.
            host::adnet::setAdvertiserTrackingEnabled(status == host::attribution::kAuthorized);
        });
    });
}

void AppController::didEnterBackground()
{
    kite::Application::getInstance()->applicationDidEnterBackground();
}

void AppController::willEnterForeground()
{
    kite::Application::getInstance()->applicationWillEnterForeground();
}
