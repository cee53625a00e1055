#pragma once

#include "foundation/math/Vec3.h"

namespace kite {

class Mat4;

// A 3D rotation; the default is the identity (0, 0, 0, 1).
class Quaternion {
public:
    float x;
    float y;
    float z;
    float w;

    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    // Rotation by angle radians about axis; the axis need not be of unit length.
    Quaternion(const Vec3& axis, float angle);

    // The rotation part of a transform (Mat4::getRotation); dst is untouched
    // when the matrix has a zero axis.
    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);

    // To unit norm in place; unchanged when already of norm 1 or too short to scale.
    void normalize();
};

} // namespace kite
