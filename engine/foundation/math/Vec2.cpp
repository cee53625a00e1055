/*
 * Vec2 arithmetic whose comparisons are exact, except for the tolerance on a length about to be
 * inverted.
 */
#include "foundation/math/Vec2.h"

#include "foundation/math/MathConstants.h"

namespace kite {

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    float n = x * x + y * y;
    if (n == 1.0f) {
        return v;
    }
    n = std::sqrt(n);
    // A zero vector would otherwise give 1 / 0 and then NaN components.
    if (n < MATH_TOLERANCE) {
        return v;
    }
    n = 1.0f / n;
    v.x *= n;
    v.y *= n;
    return v;
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    // Point (2, 0) about pivot (1, 0) by pi / 2 lands near (1, 1).
    return Vec2(pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy);
}

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                           float* S, float* T)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) {
        return false;
    }
    // Cross product of the directions: A(0, 0), B(2, 0), C(1, -1), D(1, 1) give 4, then S = T =
    // 0.5.
    const float denom = (B.x - A.x) * (D.y - C.y) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f) {
        return false;
    }
    if (S) {
        *S = ((D.x - C.x) * (A.y - C.y) - (A.x - C.x) * (D.y - C.y)) / denom;
    }
    if (T) {
        *T = ((A.y - C.y) * (B.x - A.x) - (A.x - C.x) * (B.y - A.y)) / denom;
    }
    return true;
}

} // namespace kite
