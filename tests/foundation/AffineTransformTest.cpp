/*
 * Checks point, rect, concatenation and inversion results of the affine functions against values
 * worked by hand. A point maps as x' = a*x + c*y + tx and y' = b*x + d*y + ty, and the expected
 * numbers below follow from that. Transforms are built by make() and compared field by field, with
 * a looser tolerance on the translation than on the linear part.
 */
#include "foundation/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kite;

namespace {

AffineTransform make(float a, float b, float c, float d, float tx, float ty)
{
    AffineTransform t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.d = d;
    t.tx = tx;
    t.ty = ty;
    return t;
}

const AffineTransform kIdentity = make(1, 0, 0, 1, 0, 0);

void expectTransform(const AffineTransform& t, const AffineTransform& e)
{
    EXPECT_NEAR(t.a, e.a, 1e-6f);
    EXPECT_NEAR(t.b, e.b, 1e-6f);
    EXPECT_NEAR(t.c, e.c, 1e-6f);
    EXPECT_NEAR(t.d, e.d, 1e-6f);
    EXPECT_NEAR(t.tx, e.tx, 1e-5f);
    EXPECT_NEAR(t.ty, e.ty, 1e-5f);
}

TEST(AffineTransform, PointApply)
{
    const Vec2 p = PointApplyAffineTransform(Vec2(1, 2), make(2, 1, -1, 3, 10, 20));
    EXPECT_FLOAT_EQ(p.x, 2 * 1 - 1 * 2 + 10.0f);
    EXPECT_FLOAT_EQ(p.y, 1 * 1 + 3 * 2 + 20.0f);
}

TEST(AffineTransform, PointApplyKeepsDoublePrecisionUntilTheEnd)
{
    // In float, 2^24 + 1 rounds back to 2^24 and the sum would come out 0.
    const Vec2 p = PointApplyAffineTransform(Vec2(16777216.0f, 1.0f),
                                             make(1, 0, 1, 1, -16777216.0f, 0));
    EXPECT_EQ(p.x, 1.0f);
}

TEST(AffineTransform, RectApplyBoundsTheTurnedCorners)
{
    const float c = std::cos(static_cast<float>(M_PI / 2));
    const AffineTransform quarterTurn = make(c, 1, -1, c, 0, 0);
    // The turn maps (x, y) to (-y, x), so the 2 by 1 rect comes to cover x from -1 to 0 and y from
    // 0 to 2. The float cosine of pi/2 is not exactly zero, hence the tolerances.
    const Rect r = RectApplyAffineTransform(Rect(0, 0, 2, 1), quarterTurn);
    EXPECT_NEAR(r.size.width, 1.0f, 1e-6f);
    EXPECT_NEAR(r.size.height, 2.0f, 1e-6f);
    EXPECT_NEAR(r.origin.x, -1.0f, 1e-6f);
    EXPECT_NEAR(r.origin.y, 0.0f, 1e-6f);

    // A negative scale swaps the edges: x from 1 to 3 becomes 4 to 2, so the origin must be the
    // smaller one, 2. In y, 1 to 4 becomes 2 to 8.
    const Rect moved = RectApplyAffineTransform(Rect(1, 1, 2, 3), make(-1, 0, 0, 2, 5, 0));
    EXPECT_TRUE(moved.equals(Rect(2, 2, 2, 6)));
}

TEST(AffineTransform, ConcatRunsTheFirstTransformFirst)
{
    const AffineTransform translate = make(1, 0, 0, 1, 1, 0);
    const AffineTransform scale = make(2, 0, 0, 2, 0, 0);
    const AffineTransform t = AffineTransformConcat(translate, scale);
    expectTransform(t, make(2, 0, 0, 2, 2, 0));
    // (1, 1) is moved to (2, 1) and then doubled to (4, 2).
    const Vec2 p = PointApplyAffineTransform(Vec2(1, 1), t);
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);

    // With the order swapped the offset is added after the scaling, so tx stays 1 instead of
    // doubling to 2.
    expectTransform(AffineTransformConcat(scale, translate), make(2, 0, 0, 2, 1, 0));
}

TEST(AffineTransform, InvertUndoes)
{
    // The determinant is 2*3 - 1*(-1) = 7, so an inverse exists. The point (7, -3) goes to (27,
    // -6) and has to come back.
    const AffineTransform t = make(2, 1, -1, 3, 10, -4);
    const AffineTransform inv = AffineTransformInvert(t);
    expectTransform(AffineTransformConcat(t, inv), kIdentity);
    expectTransform(AffineTransformConcat(inv, t), kIdentity);
    const Vec2 back = PointApplyAffineTransform(PointApplyAffineTransform(Vec2(7, -3), t), inv);
    EXPECT_NEAR(back.x, 7.0f, 1e-5f);
    EXPECT_NEAR(back.y, -3.0f, 1e-5f);
}

TEST(AffineTransform, InvertOfSingularIsNotDetected)
{
    // The determinant is 1*4 - 2*2 = 0. The call reports nothing; the caller can tell only from
    // the non-finite fields.
    const AffineTransform inv = AffineTransformInvert(make(1, 2, 2, 4, 0, 0));
    EXPECT_FALSE(std::isfinite(inv.a));
    EXPECT_FALSE(std::isfinite(inv.d));
}

} // namespace
