/*
 * Makes quaternions from an axis and angle or from a matrix, and rescales them to unit length.
 */
#include "foundation/math/Quaternion.h"

#include "foundation/math/Mat4.h"
#include "foundation/math/MathConstants.h"

#include <cmath>

namespace kite {

Quaternion::Quaternion(const Vec3& axis, float angle)
{
    Vec3 n(axis);
    n.normalize();
    // Radians. A half turn about z gives sine 1 and cosine 0, so (0, 0, 1, 0).
    const float halfAngle = angle * 0.5f;
    const float s = std::sin(halfAngle);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(halfAngle);
}

void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

void Quaternion::normalize()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    // Too short to have a usable direction, so it stays unchanged.
    if (n < MATH_FLOAT_SMALL) {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
    w *= n;
}

} // namespace kite
