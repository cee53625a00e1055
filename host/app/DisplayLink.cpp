/*
 * Calls a function in step with a simulated screen refresh. Refreshes are numbered from launch; a
 * link stores the number of its next one, the run loop asks when that is due and fires it, and
 * firing moves the number on by whole intervals.
 */
#include "host/app/DisplayLink.h"

#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"

namespace host {


std::shared_ptr<DisplayLink> DisplayLink::create(std::function<void(DisplayLink&)> tick)
{
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(tick)));
}

DisplayLink::DisplayLink(std::function<void(DisplayLink&)> tick) : _tick(std::move(tick)) {}

void DisplayLink::setFrameInterval(int refreshes)
{
    _frameInterval = refreshes < 1 ? 1 : refreshes;
}

int DisplayLink::refreshRate()
{
    const double hz = settingNumber("HOST_REFRESH_HZ", 60);
    return hz >= 1 && hz <= 1000 ? static_cast<int>(hz) : 60;
}

uint64_t DisplayLink::refreshTime(uint64_t index)
{
    // Computed from the index each time, so rounding never adds up: at 60 Hz refresh 1 is at
    // 16666666 ns and refresh 60 at exactly one second after launch.
    return launchTime() + index * 1000000000ull / static_cast<uint64_t>(refreshRate());
}

uint64_t DisplayLink::refreshAfter(uint64_t time)
{
    if (time < launchTime()) {
        return 0;
    }
    const uint64_t hz = static_cast<uint64_t>(refreshRate());
    uint64_t index = (time - launchTime()) * hz / 1000000000ull;
    // The division rounds down, so step on until strictly later. A time exactly on refresh 1 first
    // gives 0 and ends at 2.
    while (refreshTime(index) <= time) {
        ++index;
    }
    return index;
}

void DisplayLink::addToRunLoop(RunLoop& loop)
{
    if (!_valid) {
        return;
    }
    if (!_scheduled) {
        _scheduled = true;
        _nextIndex = refreshAfter(machAbsoluteTime());
    }
    loop.addDisplayLink(shared_from_this());
}

void DisplayLink::invalidate()
{
    _valid = false;
}

uint64_t DisplayLink::nextDueTime() const
{
    return _valid && _scheduled ? refreshTime(_nextIndex) : UINT64_MAX;
}

void DisplayLink::fireIfDue(uint64_t now)
{
    if (!_valid || !_scheduled || refreshTime(_nextIndex) > now) {
        return;
    }
    // A loop that fell behind skips the refreshes it missed, as a real display does.
    const uint64_t interval = static_cast<uint64_t>(_frameInterval);
    const uint64_t current = refreshAfter(now) - 1;
    // Stays on the link's own grid: with interval 2, next 10 and current 15, this tick is 14 and
    // the next 16. The due check above ensures current is not below _nextIndex, so the unsigned
    // subtraction cannot wrap.
    const uint64_t index = _nextIndex + (current - _nextIndex) / interval * interval;
    _nextIndex = index + interval;
    _timestamp = static_cast<double>(refreshTime(index)) / 1e9;
    // The tick may drop the last owner of this link; keep it alive until the call returns.
    std::shared_ptr<DisplayLink> self = shared_from_this();
    _tick(*this);
}

} // namespace host
