/*
 * Gives wall time in nanoseconds, read from the real clock or, under the virtual clock, derived
 * from host time.
 */
#include "host/app/WallClock.h"

#include "host/app/RunLoop.h"

#include <ctime>

namespace host {

namespace {

int64_t realWallNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t hostNanosecondsSinceLaunch()
{
    return static_cast<int64_t>(machAbsoluteTime() - launchTime());
}

} // namespace

int64_t wallClockNanoseconds()
{
    if (!usesVirtualClock()) {
        return realWallNanoseconds();
    }
    // Taken once: the wall time when the host clock started.
    static const int64_t wallAtLaunch = realWallNanoseconds() - hostNanosecondsSinceLaunch();
    // First called 5 s after launch at real time 105 s, it fixes the base at 100 s and returns 105
    // s.
    return wallAtLaunch + hostNanosecondsSinceLaunch();
}

} // namespace host
