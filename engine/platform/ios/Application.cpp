/*
 * Gives the engine its application object: a static pointer publishes the instance from
 * construction to destruction, and run() asks the launch hook before handing control to
 * KTDirectorCaller, which also takes the animation interval. The language, platform and version
 * queries ask the host again on each call.
 */
#include "platform/Application.h"

#include "foundation/AutoreleasePool.h"
#include "host/app/App.h"
#include "host/app/Device.h"
#include "host/storage/Bundle.h"
#include "host/storage/UserDefaults.h"
#include "platform/ios/KTDirectorCaller.h"

#include <cstring>

namespace kite {

ApplicationProtocol::~ApplicationProtocol() = default;

Application* Application::s_sharedApplication = nullptr;

Application::Application()
{
    s_sharedApplication = this;
}

Application::~Application()
{
    // A later Application takes the pointer over in its constructor, so destroying an older one
    // must leave it alone.
    if (s_sharedApplication == this) {
        s_sharedApplication = nullptr;
    }
    PoolManager::destroyInstance();
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    // A false launch result leaves the main loop unstarted; run() returns 0 either way.
    if (applicationDidFinishLaunching()) {
        KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

void Application::setAnimationInterval(float interval)
{
    KTDirectorCaller::sharedDirectorCaller()->setAnimationInterval(static_cast<double>(interval));
}

// Returns a static buffer that the next call overwrites, so a caller that keeps the code must copy
// it. "fr-CA" gives "fr"; an absent or empty language list gives "".
const char* Application::getCurrentLanguageCode()
{
    static char code[3] = {0, 0, 0};
    std::memset(code, 0, sizeof code);
    const std::optional<host::plist::Value> languages = host::UserDefaults::standard().object("AppleLanguages");
    if (languages && !languages->arrayValue().empty()) {
        // The language part of a locale identifier such as "fr-CA" or "zh_Hans_CN".
        const std::string& identifier = languages->arrayValue().front().stringValue();
        for (size_t i = 0; i < 2 && i < identifier.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(identifier[i]);
            // Stopping at a separator keeps a one-letter language part short: "x-abc" gives "x",
            // not "x-".
            if (c == '-' || c == '_' || c >= 0x80) {
                break;
            }
            code[i] = static_cast<char>(c);
        }
    }
    code[2] = '\0';
    return code;
}

LanguageType Application::getCurrentLanguage()
{
    return getLanguageTypeByISO2(getCurrentLanguageCode());
}

ApplicationProtocol::Platform Application::getTargetPlatform()
{
    return host::device::idiom() == 1 ? Platform::OS_IPAD : Platform::OS_IPHONE;
}

std::string Application::getVersion()
{
    const host::plist::Value info = host::bundleInfo();
    const host::plist::Value* version = info.find("CFBundleShortVersionString");
    return version ? version->stringValue() : std::string();
}

bool Application::openURL(const std::string& url)
{
    return host::app::openURL(url);
}

void Application::applicationScreenSizeChanged(int, int) {}

} // namespace kite
