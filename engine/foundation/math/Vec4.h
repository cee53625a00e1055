/*
 * Holds four floats whose only arithmetic here is a uniform scale.
 */
#pragma once

namespace kite {

// A homogeneous point or a four-component value.
class Vec4 {
public:
    float x;
    float y;
    float z;
    float w;

    // w starts at 0 too, so the default is not the homogeneous origin, which needs w = 1.
    constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    constexpr Vec4(const Vec4& copy) = default;
    Vec4& operator=(const Vec4& copy) = default;

    // w is scaled as well, so a homogeneous point keeps its place: (2, 4, 6, 2) by 3 gives (6, 12,
    // 18, 6), both (1, 2, 3) after division by w.
    void scale(float scalar)
    {
        x *= scalar;
        y *= scalar;
        z *= scalar;
        w *= scalar;
    }
};

} // namespace kite
