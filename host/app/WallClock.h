#pragma once

#include <cstdint>

// The phone's wall clock.
namespace host {

// Nanoseconds since the Unix epoch. Under the virtual clock: the real time at launch plus the
// host clock's time since launch, so that it moves exactly as far as the host clock does
// (scripted gestures get real velocities, and nothing waits on real time); otherwise the real
// wall clock. [any thread]
int64_t wallClockNanoseconds();

} // namespace host
