#pragma once

#include "foundation/math/Vec2.h"

#include <cfloat>
#include <cmath>

namespace kite {

// Width and height in points. Equality is fuzzy, like Vec2's.
class Size {
public:
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}

    void setSize(float w, float h)
    {
        width = w;
        height = h;
    }

    Size operator+(const Size& s) const { return Size(width + s.width, height + s.height); }
    Size operator-(const Size& s) const { return Size(width - s.width, height - s.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }
    // Dividing by 0 gives what float arithmetic gives.
    Size operator/(float a) const { return Size(width / a, height / a); }

    // Both components within FLT_EPSILON, strictly.
    bool equals(const Size& s) const
    {
        return std::fabs(width - s.width) < FLT_EPSILON
            && std::fabs(height - s.height) < FLT_EPSILON;
    }
    bool operator==(const Size& s) const { return equals(s); }
    bool operator!=(const Size& s) const { return !equals(s); }
};

// An axis-aligned rectangle: origin (bottom left) and size.
class Rect {
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}

    void setRect(float x, float y, float w, float h)
    {
        origin.x = x;
        origin.y = y;
        size.width = w;
        size.height = h;
    }

    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }

    // Origins by Vec2::equals, then width and height each within FLT_EPSILON.
    bool equals(const Rect& r) const
    {
        return origin.equals(r.origin)
            && std::fabs(size.width - r.size.width) < FLT_EPSILON
            && std::fabs(size.height - r.size.height) < FLT_EPSILON;
    }
    bool operator==(const Rect& r) const { return equals(r); }
    bool operator!=(const Rect& r) const { return !equals(r); }

    // Both edges count as inside.
    bool containsPoint(const Vec2& point) const
    {
        return point.x >= getMinX() && point.x <= getMaxX()
            && point.y >= getMinY() && point.y <= getMaxY();
    }
};

} // namespace kite
