#pragma once

#include <cfloat>
#include <cmath>

namespace kite {

// A 2D point or direction. Equality is fuzzy: node setters compare positions
// and anchors with it to skip values that did not really change.
class Vec2 {
public:
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    float length() const { return std::sqrt(x * x + y * y); }

    // Unit-length copy; a vector already of length 1 or too short to scale
    // comes back as it is.
    Vec2 getNormalized() const;

    // Each component within FLT_EPSILON, strictly.
    bool equals(const Vec2& v) const
    {
        return std::fabs(x - v.x) < FLT_EPSILON && std::fabs(y - v.y) < FLT_EPSILON;
    }
    bool operator==(const Vec2& v) const { return equals(v); }
    bool operator!=(const Vec2& v) const { return !equals(v); }

    // Component-wise arithmetic.
    constexpr Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    constexpr Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    constexpr Vec2 operator-() const { return Vec2(-x, -y); }
    constexpr Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    constexpr Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vec2& operator-=(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }

    // This point rotated about pivot by angle radians (counter-clockwise positive).
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    // Intersection of the infinite lines AB and CD. On success S is the hit's
    // parameter along AB and T along CD (either pointer may be null); neither is
    // limited to 0..1. False for a degenerate line (A == B or C == D exactly) or
    // parallel lines, and then nothing is written.
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);
};

} // namespace kite
