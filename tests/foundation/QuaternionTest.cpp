/*
 * Checks quaternion construction, normalising and conversion from a matrix against components
 * worked out by hand. Rounded results are compared within 1e-6, while a tolerance of 0 asks for
 * exact values where an operand must stay untouched or the result must be exactly the identity.
 */
#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kite;

namespace {

void expectQuaternion(const Quaternion& q, float x, float y, float z, float w,
                      float tolerance = 1e-6f)
{
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

TEST(Quaternion, DefaultIsIdentity)
{
    const Quaternion q;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(Quaternion, FromAxisAndAngleNormalisesTheAxis)
{
    const float pi = static_cast<float>(M_PI);
    const Quaternion half(Vec3(0, 0, 2), pi);
    EXPECT_EQ(half.x, 0.0f);
    EXPECT_EQ(half.y, 0.0f);
    // The axis (0, 0, 2) is first scaled to (0, 0, 1), then multiplied by sin(pi / 2) = 1;
    // unscaled it would give 2.
    EXPECT_FLOAT_EQ(half.z, 1.0f);
    EXPECT_FLOAT_EQ(half.w, std::cos(pi / 2));

    const Quaternion quarter(Vec3(3, 0, 0), pi / 2);
    // The half angle is pi / 4, where sine and cosine are both sqrt(0.5).
    expectQuaternion(quarter, std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));

    const Quaternion none(Vec3(0, 1, 0), 0);
    expectQuaternion(none, 0, 0, 0, 1, 0);
}

TEST(Quaternion, Normalize)
{
    Quaternion zero;
    zero.w = 0;
    zero.normalize();
    // Dividing by a zero length would give NaN, so the zeros must stay.
    expectQuaternion(zero, 0, 0, 0, 0, 0);

    Quaternion tiny;
    tiny.w = 0;
    tiny.x = 1e-7f;   // norm below 1e-6: left as it is
    tiny.normalize();
    expectQuaternion(tiny, 1e-7f, 0, 0, 0, 0);

    Quaternion q;
    q.x = q.y = q.z = q.w = 2;
    q.normalize();
    // The length is sqrt(4 * 4) = 4, and 2 / 4 = 0.5.
    expectQuaternion(q, 0.5f, 0.5f, 0.5f, 0.5f);

    Quaternion unit;
    unit.normalize();
    expectQuaternion(unit, 0, 0, 0, 1, 0);
}

TEST(Quaternion, FromRotationMatrix)
{
    // q and -q describe the same rotation; this small angle has a positive w, so the components
    // can be compared directly.
    const Quaternion q(Vec3(0, 1, 0), 0.7f);
    Mat4 m;
    Mat4::createRotation(q, &m);
    Quaternion back;
    Quaternion::createFromRotationMatrix(m, &back);
    expectQuaternion(back, q.x, q.y, q.z, q.w);

    // A matrix with a zero axis has no rotation to give.
    Mat4 flat;
    // Index 5 is the second diagonal element, so the second axis is left with zero length.
    flat.m[5] = 0;
    Quaternion untouched(Vec3(1, 0, 0), 1.0f);
    const Quaternion before = untouched;
    Quaternion::createFromRotationMatrix(flat, &untouched);
    expectQuaternion(untouched, before.x, before.y, before.z, before.w, 0);
}

} // namespace
