#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

class RunLoop;

// A timer bound to the screen's refresh: once added to the main run loop it ticks on the main
// thread on every frameInterval-th refresh (HOST_REFRESH_HZ, 60 by default). The refreshes
// sit on a fixed grid of the host clock from launch; timestamp() is the grid time of the tick.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    static std::shared_ptr<DisplayLink> create(std::function<void(DisplayLink&)> tick);

    // Refreshes per tick; values below 1 count as 1.
    void setFrameInterval(int refreshes);
    int frameInterval() const { return _frameInterval; }

    void addToRunLoop(RunLoop& loop);
    // Never ticks again; the run loop lets go of it at its next pass.
    void invalidate();
    bool isValid() const { return _valid; }

    // Seconds on the host clock of the refresh this tick belongs to (0 before the first).
    double timestamp() const { return _timestamp; }

    static int refreshRate();
    // Host-clock nanoseconds of refresh number `index` (counted from launch), and the first
    // refresh strictly after `time`.
    static uint64_t refreshTime(uint64_t index);
    static uint64_t refreshAfter(uint64_t time);

    // Used by the run loop.
    uint64_t nextDueTime() const;
    void fireIfDue(uint64_t now);

private:
    explicit DisplayLink(std::function<void(DisplayLink&)> tick);

    std::function<void(DisplayLink&)> _tick;
    int _frameInterval = 1;
    bool _valid = true;
    bool _scheduled = false;
    uint64_t _nextIndex = 0;
    double _timestamp = 0;
};

} // namespace host
