#pragma once

#include <memory>
#include <vector>

namespace host {
class DisplayLink;
}

// The frame driver: owns the display link and, on every tick while the application is active,
// makes the GL context current and runs the director's main loop with the time since the
// previous tick. One shared instance; main thread only.
class KTDirectorCaller {
public:
    static KTDirectorCaller* sharedDirectorCaller();
    // Stops the main loop and destroys the shared instance.
    static void destroy();

    void startMainLoop();
    void stopMainLoop();
    // Screen refreshes per frame = 60 x seconds (at least 1); replaces the display link.
    void setAnimationInterval(double seconds);
    void doCaller(host::DisplayLink& displayLink);

    void appDidBecomeActive();
    void appDidBecomeInactive();

    void setActive(bool active) { _isAppActive = active; }
    bool isAppActive() const { return _isAppActive; }
    int interval() const { return _interval; }
    void setInterval(int interval) { _interval = interval; }
    double lastDisplayTime() const { return _lastDisplayTime; }
    const std::shared_ptr<host::DisplayLink>& displayLink() const { return _displayLink; }

private:
    KTDirectorCaller() = default;
    ~KTDirectorCaller();
    bool init();
    void initLastDisplayTime();
    void scheduleDisplayLink();

    std::shared_ptr<host::DisplayLink> _displayLink;
    int _interval = 1;
    bool _isAppActive = false;
    double _lastDisplayTime = 0;
    std::vector<int> _observers;
};
