/*
 * Computes the cross product and in-place normalization of 3D vectors; the kernel receives each
 * vector as the address of its x component.
 */
#include "foundation/math/Vec3.h"

#include "foundation/math/MathConstants.h"
#include "foundation/math/MathKernels.h"

#include <cmath>

namespace kite {

void Vec3::cross(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    kernels::crossVec3(&v1.x, &v2.x, &dst->x);
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    // This exit also keeps a zero vector from reaching the division below.
    if (n < MATH_TOLERANCE) {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

} // namespace kite
