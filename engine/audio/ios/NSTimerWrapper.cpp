/*
 * Runs a stored function once after a delay on the main run loop; starting again replaces a
 * pending timer.
 */
#include "audio/ios/NSTimerWrapper.h"

#include "host/app/RunLoop.h"

namespace kite::experimental {

NSTimerWrapper::~NSTimerWrapper()
{
    if (_timer != 0) {
        host::cancelTimer(_timer);
    }
}

bool NSTimerWrapper::initWithTimeInterval(double seconds, const std::function<void()>& callback)
{
    if (_timer != 0) {
        host::cancelTimer(_timer);
    }
    _timeoutCallback = callback;
    _timer = host::dispatchMainAfter(seconds, [this] {
        // Zeroed before the callback runs, so a restart or destruction from inside it does not
        // cancel a timer that has already fired.
        _timer = 0;
        onTimeoutCallback();
    });
    return true;
}

void NSTimerWrapper::onTimeoutCallback()
{
    if (_timeoutCallback) {
        // Cleared first: the call may start the timer again.
        std::function<void()> callback = std::move(_timeoutCallback);
        _timeoutCallback = nullptr;
        callback();
    }
}

} // namespace kite::experimental
