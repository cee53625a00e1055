#pragma once

#include "foundation/Ref.h"

namespace kite {

// One accelerometer sample: acceleration along the device axes in units of
// gravity, and the sample time in seconds.
class Acceleration : public Ref {
public:
    Acceleration() = default;
    Acceleration(double ax, double ay, double az, double time) : x(ax), y(ay), z(az), timestamp(time) {}

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double timestamp = 0.0;
};

} // namespace kite
