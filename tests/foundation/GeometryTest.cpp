/*
 * Pins down the numeric rules of Vec2, Size and Rect: equality goes component by component and
 * strictly within FLT_EPSILON, a vector too short to scale stays as it is, and a rectangle
 * includes its edges. The larger groups are tables of case structs run through parameterized
 * fixtures; the other tests work single values by hand. Many inputs lie close on either side of a
 * limit, so a changed comparison shows up as a failed case.
 */
#include "foundation/Geometry.h"
#include "foundation/math/Vec2.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace kite;

namespace {

struct PairCase {
    Vec2 a;
    Vec2 b;
    bool equal;
};

class Vec2Equality : public ::testing::TestWithParam<PairCase> {};

TEST_P(Vec2Equality, EachComponentStrictlyWithinEpsilon)
{
    // Checked in both directions and through the operators: the tolerance has to be symmetric, and
    // == and != have to agree with equals().
    const PairCase& c = GetParam();
    EXPECT_EQ(c.a.equals(c.b), c.equal);
    EXPECT_EQ(c.b.equals(c.a), c.equal);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
}

// FLT_EPSILON is about 1.19e-7, so 1e-7 falls inside it and 1.2e-7 just outside. In the last case
// both components are off by 1e-7; it is equal only because each is judged by itself, as the
// distance between the points is about 1.41e-7.
INSTANTIATE_TEST_SUITE_P(Cases, Vec2Equality, ::testing::Values(
    PairCase{{0, 0}, {1e-7f, 0}, true},
    PairCase{{0, 0}, {1.2e-7f, 0}, false},
    PairCase{{0, 0}, {0, 1.2e-7f}, false},
    PairCase{{0, 0}, {FLT_EPSILON, 0}, false},   // strictly less than epsilon
    PairCase{{100, -3}, {100, -3}, true},
    PairCase{{0, 0}, {-1e-7f, 1e-7f}, true}));

struct NormalizeCase {
    Vec2 in;
    Vec2 out;
};

class Vec2Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Vec2Normalize, UnitLengthOrUnchanged)
{
    const NormalizeCase& c = GetParam();
    const Vec2 n = c.in.getNormalized();
    EXPECT_FLOAT_EQ(n.x, c.out.x);
    EXPECT_FLOAT_EQ(n.y, c.out.y);
}

// The length of (3, 4) is 5, which gives 0.6 and 0.8. The square of 1e-38 is smaller than any
// float above zero, so that vector has no usable squared length to scale by.
INSTANTIATE_TEST_SUITE_P(Cases, Vec2Normalize, ::testing::Values(
    NormalizeCase{{0, 0}, {0, 0}},
    NormalizeCase{{3, 4}, {0.6f, 0.8f}},
    NormalizeCase{{1, 0}, {1, 0}},
    NormalizeCase{{0, -2}, {0, -1}},
    NormalizeCase{{1e-38f, 0}, {1e-38f, 0}}));   // too short to scale: left as it is

TEST(Vec2, UnitVectorComesBackBitForBit)
{
    // EXPECT_EQ on purpose: EXPECT_FLOAT_EQ would let a drift of up to 4 units in the last place
    // through.
    const Vec2 n = Vec2(1, 0).getNormalized();
    EXPECT_EQ(n.x, 1.0f);
    EXPECT_EQ(n.y, 0.0f);
}

TEST(Vec2, DotAndLength)
{
    EXPECT_FLOAT_EQ(Vec2(3, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec2(1, 2).dot(Vec2(3, -4)), -5.0f);
}

TEST(Vec2, RotateByAngleIsCounterClockwiseAboutThePivot)
{
    // As a float this is not exactly a quarter turn, so its cosine is tiny but not zero; hence the
    // tolerance of 1e-6 below.
    const float half = static_cast<float>(M_PI / 2);
    const Vec2 a = Vec2(1, 0).rotateByAngle(Vec2(0, 0), half);
    EXPECT_NEAR(a.x, 0.0f, 1e-6f);
    EXPECT_NEAR(a.y, 1.0f, 1e-6f);

    // The offset from the pivot is (1, 0). Half a turn makes it (-1, 0), and adding the pivot (1,
    // 1) back gives (0, 1).
    const Vec2 b = Vec2(2, 1).rotateByAngle(Vec2(1, 1), static_cast<float>(M_PI));
    EXPECT_NEAR(b.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.y, 1.0f, 1e-6f);

    // A point on its own pivot has a zero offset, so no angle can move it.
    const Vec2 c = Vec2(3, 5).rotateByAngle(Vec2(3, 5), 1.0f);
    EXPECT_FLOAT_EQ(c.x, 3.0f);
    EXPECT_FLOAT_EQ(c.y, 5.0f);
}

// `s` is the position along the line A-B and `t` along C-D, 0 at the first point and 1 at the
// second. Both count only when `hit` is set.
struct LineCase {
    const char* name;
    Vec2 a, b, c, d;
    bool hit;
    float s, t;
};

class LineIntersect : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineIntersect, ParametersAlongBothLines)
{
    const LineCase& lc = GetParam();
    // A value no case expects, so that a refused intersection can be shown to leave both outputs
    // alone.
    const float untouched = -12345.0f;
    float s = untouched;
    float t = untouched;
    EXPECT_EQ(Vec2::isLineIntersect(lc.a, lc.b, lc.c, lc.d, &s, &t), lc.hit) << lc.name;
    if (lc.hit) {
        EXPECT_FLOAT_EQ(s, lc.s) << lc.name;
        EXPECT_FLOAT_EQ(t, lc.t) << lc.name;
    } else {
        EXPECT_EQ(s, untouched) << lc.name;
        EXPECT_EQ(t, untouched) << lc.name;
    }
    // Without out-parameters only the answer is given.
    EXPECT_EQ(Vec2::isLineIntersect(lc.a, lc.b, lc.c, lc.d, nullptr, nullptr), lc.hit) << lc.name;
}

// The lines have no ends, so parameters outside 0 to 1 are still hits. In "beyond the segments"
// they meet at (2, 0): twice the length of A-B, so s is 2, and halfway from (2, -1) to (2, 1), so
// t is 0.5. Parallel lines, coinciding lines and a line given by one point twice have no single
// crossing and are refused.
INSTANTIATE_TEST_SUITE_P(Cases, LineIntersect, ::testing::Values(
    LineCase{"diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5f, 0.5f},
    LineCase{"beyond the segments", {0, 0}, {1, 0}, {2, -1}, {2, 1}, true, 2.0f, 0.5f},
    LineCase{"behind the start", {0, 0}, {1, 0}, {-3, 1}, {-3, 2}, true, -3.0f, -1.0f},
    LineCase{"parallel", {0, 0}, {1, 1}, {0, 1}, {1, 2}, false, 0, 0},
    LineCase{"collinear", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, 0, 0},
    LineCase{"A equals B", {1, 1}, {1, 1}, {0, 2}, {2, 0}, false, 0, 0},
    LineCase{"C equals D", {0, 0}, {2, 2}, {3, 3}, {3, 3}, false, 0, 0}));

TEST(Size, ComponentwiseArithmetic)
{
    Size s(4, 6);
    EXPECT_TRUE((s + Size(1, 2)).equals(Size(5, 8)));
    EXPECT_TRUE((s - Size(1, 2)).equals(Size(3, 4)));
    EXPECT_TRUE((s * 0.5f).equals(Size(2, 3)));
    EXPECT_TRUE((s / 2.0f).equals(Size(2, 3)));
    s.setSize(7, 9);
    EXPECT_EQ(s.width, 7.0f);
    EXPECT_EQ(s.height, 9.0f);

    // Dividing by zero follows IEEE arithmetic: each component becomes an infinity with its own
    // sign.
    const Size byZero = Size(1, -1) / 0.0f;
    EXPECT_TRUE(std::isinf(byZero.width) && byZero.width > 0);
    EXPECT_TRUE(std::isinf(byZero.height) && byZero.height < 0);
}

TEST(Size, EqualityIsFuzzyAndStrict)
{
    EXPECT_TRUE(Size(10, 20).equals(Size(10 + 0, 20 + 0)));
    EXPECT_TRUE(Size(0, 0).equals(Size(1e-7f, -1e-7f)));
    EXPECT_FALSE(Size(0, 0).equals(Size(FLT_EPSILON, 0)));
    EXPECT_FALSE(Size(0, 0).equals(Size(0, 1.2e-7f)));
    EXPECT_TRUE(Size(0, 0) == Size(1e-7f, 0));
    EXPECT_TRUE(Size(0, 0) != Size(1, 0));
}

TEST(Rect, EdgesAndEquality)
{
    const Rect r(1, 2, 3, 4);
    EXPECT_EQ(r.getMinX(), 1.0f);
    EXPECT_EQ(r.getMaxX(), 4.0f);
    EXPECT_EQ(r.getMinY(), 2.0f);
    EXPECT_EQ(r.getMaxY(), 6.0f);
    EXPECT_TRUE(r.equals(Rect(Vec2(1, 2), Size(3, 4))));

    Rect set;
    EXPECT_TRUE(set.equals(Rect(0, 0, 0, 0)));
    set.setRect(1, 2, 3, 4);
    EXPECT_TRUE(set.equals(r));

    // The width is 0.25 because floats are dense enough there: adding 1e-7 gives a difference of
    // about 8.9e-8, inside the tolerance. Added to 1 it would round up to exactly FLT_EPSILON and
    // the rectangles would differ.
    EXPECT_TRUE(Rect(0, 0, 0.25f, 1).equals(Rect(1e-7f, -1e-7f, 0.25f + 1e-7f, 1)));
    EXPECT_FALSE(Rect(0, 0, 1, 1).equals(Rect(1.2e-7f, 0, 1, 1)));
    EXPECT_FALSE(Rect(0, 0, 0, 1).equals(Rect(0, 0, FLT_EPSILON, 1)));
    EXPECT_FALSE(Rect(0, 0, 1, 0).equals(Rect(0, 0, 1, 1.2e-7f)));
    EXPECT_TRUE(Rect(0, 0, 1, 1) == Rect(0, 0, 1, 1));
    EXPECT_TRUE(Rect(0, 0, 1, 1) != Rect(0, 0, 2, 1));
}

struct ContainsCase {
    Rect rect;
    Vec2 point;
    bool inside;
};

class RectContains : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(RectContains, BothEdgesIncluded)
{
    const ContainsCase& c = GetParam();
    EXPECT_EQ(c.rect.containsPoint(c.point), c.inside)
        << "(" << c.point.x << ", " << c.point.y << ")";
}

// Each side is overstepped by 0.001 while the other coordinate stays inside, so one missing
// comparison fails one case. NaN compares false with everything, so it comes out as outside only
// when containment is a set of comparisons that must all hold.
INSTANTIATE_TEST_SUITE_P(Cases, RectContains, ::testing::Values(
    ContainsCase{{0, 0, 10, 10}, {0, 0}, true},
    ContainsCase{{0, 0, 10, 10}, {10, 10}, true},
    ContainsCase{{0, 0, 10, 10}, {10, 0}, true},
    ContainsCase{{0, 0, 10, 10}, {5, 5}, true},
    ContainsCase{{0, 0, 10, 10}, {10.001f, 5}, false},
    ContainsCase{{0, 0, 10, 10}, {-0.001f, 5}, false},
    ContainsCase{{0, 0, 10, 10}, {5, 10.001f}, false},
    ContainsCase{{0, 0, 10, 10}, {5, -0.001f}, false},
    // Zero width: only the left edge is inside.
    ContainsCase{{3, 0, 0, 10}, {3, 5}, true},
    ContainsCase{{3, 0, 0, 10}, {3.001f, 5}, false},
    ContainsCase{{3, 0, 0, 10}, {3, 10.5f}, false},
    ContainsCase{{0, 0, 10, 10}, {std::numeric_limits<float>::quiet_NaN(), 5}, false}));

} // namespace
