/*
 * Checks vector arithmetic against small hand-computed results, including outputs that overwrite
 * an input and lengths too small to divide by, plus four-component scaling and the default plane.
 */
#include "foundation/math/Plane.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

#include <gtest/gtest.h>

using namespace kite;

namespace {

void expectVec3(const Vec3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Vec3, DotCrossSubtract)
{
    const Vec3 a(1, 2, 3);
    const Vec3 b(4, 5, 6);
    EXPECT_FLOAT_EQ(a.dot(b), 32.0f);
    EXPECT_FLOAT_EQ(Vec3::dot(a, b), 32.0f);

    Vec3 c;
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    Vec3::cross(a, b, &c);
    expectVec3(c, -3, 6, -3);
    Vec3::cross(Vec3(1, 0, 0), Vec3(0, 1, 0), &c);
    expectVec3(c, 0, 0, 1);   // right-handed

    Vec3 d;
    Vec3::subtract(a, b, &d);
    expectVec3(d, -3, -3, -3);
}

TEST(Vec3, CrossIntoOneOfItsInputs)
{
    Vec3 a(1, 2, 3);
    const Vec3 b(4, 5, 6);
    // All three components must be computed before any is stored. Writing x = -3 early would turn
    // y into 3*4 - (-3)*6 = 30.
    Vec3::cross(a, b, &a);
    expectVec3(a, -3, 6, -3);

    Vec3 c(4, 5, 6);
    Vec3::cross(Vec3(1, 2, 3), c, &c);
    expectVec3(c, -3, 6, -3);
}

TEST(Vec3, NormalizeInPlace)
{
    Vec3 v(0, 3, 4);
    v.normalize();
    expectVec3(v, 0, 0.6f, 0.8f);

    Vec3 zero;
    zero.normalize();
    expectVec3(zero, 0, 0, 0);

    // The square of 1e-38 underflows to zero in float, so the vector must come back unchanged,
    // like the zero vector.
    Vec3 tiny(1e-38f, 0, 0);
    tiny.normalize();
    expectVec3(tiny, 1e-38f, 0, 0);
}

TEST(Vec4, ScaleAllFour)
{
    Vec4 v(1, -2, 3, 0.5f);
    v.scale(2);
    EXPECT_FLOAT_EQ(v.x, 2);
    EXPECT_FLOAT_EQ(v.y, -4);
    EXPECT_FLOAT_EQ(v.z, 6);
    EXPECT_FLOAT_EQ(v.w, 1);
}

TEST(Plane, DefaultFacesZ)
{
    const Plane p;
    expectVec3(p.normal, 0, 0, 1);
    EXPECT_EQ(p.distance, 0.0f);
}

} // namespace
