#pragma once

#include "platform/Application.h"

namespace kite {
class Scene;
}

// The game's application object: one static instance for the whole process. At launch it picks
// the device class and design resolution from the screen's shape, sets the content scale and
// the search-resolution order and runs the first scene; it stops and resumes the engine when
// the application leaves and re-enters the foreground.
class AppDelegate : public kite::Application {
public:
    AppDelegate() = default;
    // Ends the audio engine at process exit.
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;

    struct Design {
        int deviceClass;
        float height; // the width is always 640
    };
    // From the frame's height-to-width ratio, computed in single precision.
    static Design designFor(float frameWidth, float frameHeight);

protected:
    // The scene the launch runs: the splash screen.
    virtual kite::Scene* firstScene();
};
