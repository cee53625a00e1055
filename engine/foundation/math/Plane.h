#pragma once

#include "foundation/math/Vec3.h"

namespace kite {

// A plane as its normal and distance from the origin; a camera keeps six for its frustum.
class Plane {
public:
    Vec3 normal;
    float distance;

    constexpr Plane() : normal(0.0f, 0.0f, 1.0f), distance(0.0f) {}
};

} // namespace kite
