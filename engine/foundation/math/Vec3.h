#pragma once

namespace kite {

// A 3D point or direction.
class Vec3 {
public:
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    static float dot(const Vec3& v1, const Vec3& v2) { return v1.dot(v2); }

    // dst = v1 x v2; dst may be one of the inputs.
    static void cross(const Vec3& v1, const Vec3& v2, Vec3* dst);

    // To unit length in place; unchanged when already of length 1 or too short to scale.
    void normalize();

    // dst = v1 - v2.
    static void subtract(const Vec3& v1, const Vec3& v2, Vec3* dst)
    {
        dst->x = v1.x - v2.x;
        dst->y = v1.y - v2.y;
        dst->z = v1.z - v2.z;
    }
};

} // namespace kite
