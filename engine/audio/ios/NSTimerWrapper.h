#pragma once

#include <functional>

namespace kite::experimental {

// A one-shot timer on the main run loop that calls a function once. [main thread]
class NSTimerWrapper {
public:
    NSTimerWrapper() = default;
    // A timer that has not fired yet is cancelled, so it never calls into a destroyed wrapper.
    ~NSTimerWrapper();
    NSTimerWrapper(const NSTimerWrapper&) = delete;
    NSTimerWrapper& operator=(const NSTimerWrapper&) = delete;

    bool initWithTimeInterval(double seconds, const std::function<void()>& callback);
    void onTimeoutCallback();

private:
    std::function<void()> _timeoutCallback;
    int _timer = 0;
};

} // namespace kite::experimental
