#pragma once

#include "platform/ApplicationProtocol.h"

namespace kite {

// The engine's application object on the phone platform: an abstract singleton that the game's
// application class derives from and builds once, statically, before main runs.
class Application : public ApplicationProtocol {
public:
    // Records the object being built as the singleton.
    Application();
    // Clears the singleton, then destroys the autorelease pools.
    ~Application() override;

    static Application* getInstance();

    // The launch handler; when it returns true the frame driver starts. Always 0.
    int run();

    void setAnimationInterval(float interval) override;
    LanguageType getCurrentLanguage() override;
    // At most two ASCII letters of the first preferred language, in a process-wide buffer.
    const char* getCurrentLanguageCode() override;
    Platform getTargetPlatform() override;
    // "CFBundleShortVersionString" of the bundle; empty when absent.
    std::string getVersion() override;
    bool openURL(const std::string& url) override;

    virtual void applicationScreenSizeChanged(int newWidth, int newHeight);

private:
    static Application* s_sharedApplication;
};

} // namespace kite
