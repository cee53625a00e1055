#pragma once

#include "foundation/StringUtils.h"

#include <string>

namespace kite {

// What the game's application class implements and the platform answers.
class ApplicationProtocol {
public:
    enum class Platform {
        OS_IPHONE = 4,
        OS_IPAD = 5,
    };

    virtual ~ApplicationProtocol();

    // True starts the frame driver.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // Passes the interval to the frame driver, which replaces its display link.
    virtual void setAnimationInterval(float interval) = 0;
    // The game's class sets the attributes with GLView::setGLContextAttrs.
    virtual void initGLContextAttrs() {}
    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
    virtual std::string getVersion() = 0;
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace kite
