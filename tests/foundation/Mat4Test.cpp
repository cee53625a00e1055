/*
 * Checks 4x4 matrix arithmetic against values worked out by hand, from determinant and inverse
 * through products and transforms to projection, view and decomposition. Small helpers build the
 * inputs and compare element by element, exactly where a matrix must stay untouched or two routes
 * must agree, and within a tolerance where rounding is expected. Elements are stored by column:
 * row r of column c is m[4 * c + r], so the literal arrays read one column after another.
 */
#include "foundation/math/Mat4.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kite;

namespace {

Mat4 fromColumns(const float (&m)[16])
{
    return Mat4(m);
}

// A tolerance of 0 asks for equal values; callers pass it where the numbers involved are exact in
// float.
void expectMatrixNear(const Mat4& a, const Mat4& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

// Compares with ==, so 0 and -0 count as the same.
void expectMatrixExact(const Mat4& a, const Mat4& b)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
    }
}

void expectVec3Near(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Relies on a default Mat4 being the identity: only the first three diagonal elements are set, and
// m[15] stays 1.
Mat4 scaling(float x, float y, float z)
{
    Mat4 s;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    return s;
}

Mat4 translation(float x, float y, float z)
{
    Mat4 t;
    Mat4::createTranslation(x, y, z, &t);
    return t;
}

// A dense, well-conditioned matrix with no zero element.
Mat4 dense()
{
    // The bottom row is 0.25, 0.5, 1, 1.5 and not the 0, 0, 0, 1 of an affine matrix, so a
    // shortcut that assumes the latter gives a wrong result here.
    const float m[16] = {2, 1, 0.5f, 0.25f, -1, 3, 0.75f, 0.5f,
                         0.5f, -0.25f, 4, 1, 3, -2, 1, 1.5f};
    return Mat4(m);
}

TEST(Mat4, DefaultIsIdentityAndArraysAreColumnMajor)
{
    const Mat4 identity;
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(identity.m[i], expected[i]);
        EXPECT_EQ(Mat4::IDENTITY.m[i], expected[i]);
    }

    // The move lies in column 3, elements 12 to 14. A point with w = 1 picks it up, so (1, 1, 1)
    // becomes (5, 6, 7).
    const Mat4 t = translation(4, 5, 6);
    EXPECT_EQ(t.m[12], 4.0f);
    EXPECT_EQ(t.m[13], 5.0f);
    EXPECT_EQ(t.m[14], 6.0f);
    Vec3 p;
    t.transformVector(1, 1, 1, 1, &p);
    expectVec3Near(p, 5, 6, 7, 0);
}

TEST(Mat4, DeterminantByHand)
{
    // Upper triangular: the product of the diagonal.
    const Mat4 triangular = fromColumns({2, 0, 0, 0, 1, 3, 0, 0, 4, 5, 6, 0, 7, 8, 9, 1});
    // The diagonal is 2, 3, 6 and 1.
    EXPECT_FLOAT_EQ(triangular.determinant(), 36.0f);
    // Swapping two columns flips the sign.
    const Mat4 swapped = fromColumns({1, 3, 0, 0, 2, 0, 0, 0, 4, 5, 6, 0, 7, 8, 9, 1});
    EXPECT_FLOAT_EQ(swapped.determinant(), -36.0f);
    // Two 2x2 blocks: (1*4 - 2*3) * (5*8 - 6*7) = 4.
    const Mat4 blocks = fromColumns({1, 3, 0, 0, 2, 4, 0, 0, 0, 0, 5, 7, 0, 0, 6, 8});
    EXPECT_FLOAT_EQ(blocks.determinant(), 4.0f);
    EXPECT_FLOAT_EQ(Mat4::IDENTITY.determinant(), 1.0f);
}

TEST(Mat4, InverseByHand)
{
    Mat4 identity;
    EXPECT_TRUE(identity.inverse());
    expectMatrixExact(identity, Mat4::IDENTITY);

    Mat4 twice = scaling(2, 2, 2);
    EXPECT_TRUE(twice.inverse());
    expectMatrixNear(twice, scaling(0.5f, 0.5f, 0.5f), 0);

    // Each 2x2 block inverts on its own.
    Mat4 blocks = fromColumns({1, 3, 0, 0, 2, 4, 0, 0, 0, 0, 5, 7, 0, 0, 6, 8});
    EXPECT_TRUE(blocks.inverse());
    // The first block has rows (1, 2) and (3, 4) and determinant -2, so its inverse has rows (-2,
    // 1) and (1.5, -0.5). The second, with rows (5, 6) and (7, 8), also has determinant -2 and
    // gives (-4, 3) and (3.5, -2.5).
    expectMatrixNear(blocks, fromColumns({-2, 1.5f, 0, 0, 1, -0.5f, 0, 0,
                                          0, 0, -4, 3.5f, 0, 0, 3, -2.5f}));

    Mat4 moved = translation(1, -2, 3);
    EXPECT_TRUE(moved.inverse());
    expectMatrixNear(moved, translation(-1, 2, -3), 0);
}

TEST(Mat4, InverseOfDenseMatrixUndoesIt)
{
    const Mat4 m = dense();
    const Mat4 inv = m.getInversed();
    Mat4 product;
    Mat4::multiply(m, inv, &product);
    expectMatrixNear(product, Mat4::IDENTITY);
    // In exact arithmetic one product would imply the other; with rounding they differ, so both
    // are held to the tolerance.
    Mat4::multiply(inv, m, &product);
    expectMatrixNear(product, Mat4::IDENTITY);
}

TEST(Mat4, SingularMatrixIsRefusedAndLeftUnchanged)
{
    // The first determinant is tiny but not zero, so refusing it takes more than a comparison with
    // exact zero.
    const Mat4 cases[] = {
        scaling(1e-38f, 1, 1),                                                // determinant 1e-38
        fromColumns({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 1}),         // two equal columns
        fromColumns({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    };
    for (const Mat4& singular : cases) {
        // inverse() works in place, so it runs on a copy that can be compared with the original.
        // getInversed() has no way to report the refusal and returns the same values instead.
        Mat4 m = singular;
        EXPECT_FALSE(m.inverse());
        expectMatrixExact(m, singular);
        expectMatrixExact(singular.getInversed(), singular);
    }
}

TEST(Mat4, MultiplyOrderAndHandValues)
{
    // T x S scales first, then moves; S x T also scales the move.
    Mat4 ts;
    Mat4::multiply(translation(1, 2, 3), scaling(2, 3, 4), &ts);
    Mat4 expected = scaling(2, 3, 4);
    expected.m[12] = 1;
    expected.m[13] = 2;
    expected.m[14] = 3;
    expectMatrixNear(ts, expected, 0);

    Mat4 st;
    Mat4::multiply(scaling(2, 3, 4), translation(1, 2, 3), &st);
    // Each part of the move is multiplied by the scale of its axis: 1 * 2, 2 * 3 and 3 * 4.
    expected.m[12] = 2;
    expected.m[13] = 6;
    expected.m[14] = 12;
    expectMatrixNear(st, expected, 0);

    // Element (r, c) = sum over k of a(r, k) b(k, c), checked in double precision.
    const Mat4 a = dense();
    const Mat4 b = dense().getInversed();
    Mat4 b2 = b;
    // Without the transpose the product would be the identity, which says little about the order
    // of elements.
    b2.transpose();
    Mat4 ab;
    Mat4::multiply(a, b2, &ab);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                // 4 * k + r steps along row r of `a`, while 4 * c + k runs down column c of `b2`.
                sum += static_cast<double>(a.m[4 * k + r]) * b2.m[4 * c + k];
            }
            EXPECT_NEAR(ab.m[4 * c + r], sum, 1e-5) << r << "," << c;
        }
    }
}

TEST(Mat4, MultiplyIntoEitherInput)
{
    const Mat4 a = dense();
    const Mat4 b = translation(1, 2, 3);
    Mat4 separate;
    Mat4::multiply(a, b, &separate);

    // The destination is also an operand here, so a result written too early would spoil elements
    // still to be read. Each variant has to match, exactly, a product written to a separate
    // matrix.
    Mat4 intoFirst = a;
    Mat4::multiply(intoFirst, b, &intoFirst);
    expectMatrixExact(intoFirst, separate);

    Mat4 intoSecond = b;
    Mat4::multiply(a, intoSecond, &intoSecond);
    expectMatrixExact(intoSecond, separate);

    Mat4 member = a;
    member.multiply(b);
    expectMatrixExact(member, separate);

    // The tightest case: both operands and the destination are one matrix.
    Mat4 self = a;
    Mat4 square;
    Mat4::multiply(a, a, &square);
    Mat4::multiply(self, self, &self);
    expectMatrixExact(self, square);

    // Every product is by 1 or 0, so nothing is rounded and an exact match can be asked for.
    Mat4 unchanged = a;
    Mat4::multiply(unchanged, Mat4::IDENTITY, &unchanged);
    expectMatrixExact(unchanged, a);
}

TEST(Mat4, TransposeSwapsRowsAndColumns)
{
    // Sixteen different values, so that any element left in the wrong place shows.
    float values[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i);
    }
    Mat4 m(values);
    m.transpose();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.m[4 * c + r], values[4 * r + c]);
        }
    }
}

TEST(Mat4, TransformVectorPointsAndDirections)
{
    const Mat4 t = translation(5, 0, 0);
    Vec3 out;
    t.transformVector(1, 0, 0, 1, &out);
    expectVec3Near(out, 6, 0, 0, 0);
    // The overload without w treats the vector as a direction, w = 0, so the translation does not
    // touch it.
    t.transformVector(Vec3(1, 0, 0), &out);
    expectVec3Near(out, 1, 0, 0, 0);

    Vec4 v(1, 2, 3, 1);
    scaling(2, 3, 4).transformVector(&v);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 6.0f);
    EXPECT_EQ(v.z, 12.0f);
    EXPECT_EQ(v.w, 1.0f);

    Vec4 dst;
    t.transformVector(Vec4(1, 2, 3, 0), &dst);
    EXPECT_EQ(dst.x, 1.0f);
    EXPECT_EQ(dst.w, 0.0f);
}

TEST(Mat4, PerspectiveByHand)
{
    Mat4 p;
    // The scale is 1 / tan(30 degrees) = 1.7320508, the same on both axes at aspect 1. With near
    // 10 and far 100, m[10] is -(100 + 10) / (100 - 10) and m[14] is -2 * 100 * 10 / (100 - 10).
    // The -1 in m[11] puts -z into w for the division that follows.
    Mat4::createPerspective(60, 1, 10, 100, &p);
    EXPECT_FLOAT_EQ(p.m[0], 1.7320508f);
    EXPECT_FLOAT_EQ(p.m[5], 1.7320508f);
    EXPECT_FLOAT_EQ(p.m[10], -110.0f / 90.0f);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[14], -2000.0f / 90.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) {
        EXPECT_EQ(p.m[i], 0.0f) << "element " << i;
    }

    // The near plane lands on depth -1 and the far plane on +1.
    Vec4 nearPoint(0, 0, -10, 1);
    // Here z becomes 1100/90 - 2000/90 = -10 and w becomes 10, hence -1. For the far point z is
    // 11000/90 - 2000/90 = 100 and w is 100.
    p.transformVector(&nearPoint);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    Vec4 farPoint(0, 0, -100, 1);
    p.transformVector(&farPoint);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);

    Mat4 wide;
    Mat4::createPerspective(90, 2, 1, 3, &wide);
    // 1 / tan(45 degrees) is 1, and the horizontal scale is that divided by the aspect of 2.
    EXPECT_FLOAT_EQ(wide.m[0], 0.5f);
    EXPECT_FLOAT_EQ(wide.m[5], 1.0f);
}

TEST(Mat4, PerspectiveWithDegenerateAngleLeavesDestination)
{
    // The half angles 0, 90, 180 and -90 degrees have a tangent that is zero or unbounded, so no
    // scale can be formed. The destination starts without a zero element, so even zeros written to
    // it would show.
    for (float fov : {0.0f, 180.0f, 360.0f, -180.0f}) {
        const Mat4 sentinel = dense();
        Mat4 p = sentinel;
        Mat4::createPerspective(fov, 1, 10, 100, &p);
        expectMatrixExact(p, sentinel);
    }
}

TEST(Mat4, OrthographicMapsTheBoxToTheUnitCube)
{
    Mat4 o;
    Mat4::createOrthographicOffCenter(0, 640, 0, 960, -1024, 1024, &o);
    Vec3 out;
    // The point lies on the left and bottom edges, hence -1 twice; z = 0 is halfway through the
    // depth range and maps to 0.
    o.transformVector(0, 0, 0, 1, &out);
    expectVec3Near(out, -1, -1, 0);
    o.transformVector(640, 960, 0, 1, &out);
    expectVec3Near(out, 1, 1, 0);
    o.transformVector(320, 480, 1024, 1, &out);
    // The view looks along -z, so the near distance of -1024 is the plane z = 1024, and that lands
    // on -1.
    expectVec3Near(out, 0, 0, -1);
    EXPECT_EQ(o.m[15], 1.0f);
    EXPECT_EQ(o.m[11], 0.0f);
}

TEST(Mat4, LookAtAlongZIsATranslation)
{
    Mat4 view;
    Mat4::createLookAt(Vec3(0, 0, 10), Vec3(0, 0, 0), Vec3(0, 1, 0), &view);
    // The camera's axes are the world's own, so all that remains is to move the eye to the origin.
    expectMatrixNear(view, translation(0, 0, -10), 0);

    Mat4 nine;
    Mat4::createLookAt(0, 0, 10, 0, 0, 0, 0, 1, 0, &nine);
    expectMatrixExact(nine, view);
}

TEST(Mat4, LookAtFromTheSide)
{
    // Looking from +x at the origin, with an up vector that is not of unit length.
    Mat4 view;
    Mat4::createLookAt(Vec3(10, 0, 0), Vec3(0, 0, 0), Vec3(0, 5, 0), &view);
    // Read by rows, the camera's axes are right (0, 0, -1), up (0, 1, 0) and back (1, 0, 0). The
    // -10 is the eye's distance along the back axis, negated. The up vector of length 5 has to be
    // normalized on the way, as its row holds a 1.
    const Mat4 expected = fromColumns({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -10, 1});
    expectMatrixNear(view, expected);

    Vec3 out;
    view.transformVector(10, 0, 0, 1, &out);
    expectVec3Near(out, 0, 0, 0);
    view.transformVector(0, 0, 0, 1, &out);
    expectVec3Near(out, 0, 0, -10);
    view.transformVector(10, 3, 0, 1, &out);
    expectVec3Near(out, 0, 3, 0);
}

TEST(Mat4, RotationFromQuaternion)
{
    Mat4 r;
    Mat4::createRotation(Quaternion(Vec3(0, 0, 1), static_cast<float>(M_PI / 2)), &r);
    Vec3 out;
    r.transformVector(Vec3(1, 0, 0), &out);
    expectVec3Near(out, 0, 1, 0);
    r.transformVector(Vec3(0, 1, 0), &out);
    expectVec3Near(out, -1, 0, 0);
    EXPECT_EQ(r.m[15], 1.0f);
    EXPECT_EQ(r.m[12], 0.0f);

    Mat4::createRotation(Quaternion(), &r);
    expectMatrixExact(r, Mat4::IDENTITY);
}

TEST(Mat4, DecomposeMirroredScale)
{
    Mat4 m;
    // The negative factor makes the determinant negative, which no rotation can do. The mirror is
    // expected on the z scale, with the rotation left at identity; `rotation` starts as something
    // else, so an unwritten output would fail.
    Mat4::multiply(translation(1, 2, 3), scaling(2, 2, -2), &m);
    Vec3 scale;
    Quaternion rotation(Vec3(1, 0, 0), 1.0f);
    Vec3 move;
    ASSERT_TRUE(m.decompose(&scale, &rotation, &move));
    expectVec3Near(scale, 2, 2, -2, 0);
    expectVec3Near(move, 1, 2, 3, 0);
    EXPECT_NEAR(rotation.x, 0, 1e-6f);
    EXPECT_NEAR(rotation.y, 0, 1e-6f);
    EXPECT_NEAR(rotation.z, 0, 1e-6f);
    EXPECT_NEAR(rotation.w, 1, 1e-6f);
}

struct RotationCase {
    const char* name;
    Vec3 axis;
    float degrees;
};

class Decompose : public ::testing::TestWithParam<RotationCase> {};

// Every branch of the rotation extraction: positive trace and each dominant diagonal.
TEST_P(Decompose, RecoversScaleRotationAndTranslation)
{
    const RotationCase& c = GetParam();
    const Quaternion q(c.axis, c.degrees * static_cast<float>(M_PI) / 180.0f);
    Mat4 r;
    Mat4::createRotation(q, &r);
    Mat4 tr;
    // The matrix is built as T * R * S: scale first, then rotation, then move. The scales
    // therefore are the lengths of the first three columns, and being unequal they must be divided
    // out before the rotation can be read.
    Mat4::multiply(translation(-4, 5, 6), r, &tr);
    Mat4 m;
    Mat4::multiply(tr, scaling(1.5f, 2, 3), &m);

    Vec3 scale;
    Quaternion rotation;
    Vec3 move;
    ASSERT_TRUE(m.decompose(&scale, &rotation, &move)) << c.name;
    expectVec3Near(scale, 1.5f, 2, 3);
    expectVec3Near(move, -4, 5, 6, 0);
    // q and -q are the same rotation.
    const float sign = (rotation.x * q.x + rotation.y * q.y + rotation.z * q.z + rotation.w * q.w)
                       < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(rotation.x, sign * q.x, 1e-5f) << c.name;
    EXPECT_NEAR(rotation.y, sign * q.y, 1e-5f) << c.name;
    EXPECT_NEAR(rotation.z, sign * q.z, 1e-5f) << c.name;
    EXPECT_NEAR(rotation.w, sign * q.w, 1e-5f) << c.name;

    // Asked for alone, the rotation has to match the one from decompose() exactly, not just within
    // a tolerance.
    Quaternion only;
    ASSERT_TRUE(m.getRotation(&only));
    EXPECT_EQ(only.x, rotation.x);
    EXPECT_EQ(only.w, rotation.w);
}

// The trace of a rotation is 1 + 2 cos(angle): 3 for none, 1 at 90 degrees, 0 at 120 and -1 at
// 180. A half turn has w = 0, so the largest diagonal element has to lead instead. About (1, 2, 0)
// the diagonal is -0.6, 0.6, -1, which picks y.
INSTANTIATE_TEST_SUITE_P(Cases, Decompose, ::testing::Values(
    RotationCase{"none", {0, 0, 1}, 0},
    RotationCase{"quarter turn about z", {0, 0, 1}, 90},
    RotationCase{"about a diagonal", {1, 1, 1}, 120},
    RotationCase{"half turn about x", {1, 0, 0}, 180},
    RotationCase{"half turn about y", {0, 1, 0}, 180},
    RotationCase{"half turn about z", {0, 0, 1}, 180},
    RotationCase{"half turn, y dominant", {1, 2, 0}, 180},
    RotationCase{"half turn about a y-z diagonal", {0, 1, 1}, 180}));

TEST(Mat4, DecomposeRefusesRotationOfAZeroAxis)
{
    const Mat4 flat = scaling(0, 1, 1);
    // With an x scale of 0 the first column is all zeros and has no direction, so no rotation can
    // be read from it. The output starts as a real rotation to show that the refusal leaves it
    // alone.
    Quaternion rotation(Vec3(1, 0, 0), 1.0f);
    const Quaternion before = rotation;
    Vec3 scale(9, 9, 9);
    EXPECT_FALSE(flat.decompose(&scale, &rotation, nullptr));
    EXPECT_EQ(rotation.x, before.x);
    EXPECT_EQ(rotation.w, before.w);
    // The scale is still reported, and without a rotation there is nothing to refuse.
    expectVec3Near(scale, 0, 1, 1, 0);
    EXPECT_TRUE(flat.decompose(&scale, nullptr, nullptr));

    Vec3 move;
    // Each output is optional; a null pointer leaves that part out.
    EXPECT_TRUE(translation(7, 8, 9).decompose(nullptr, nullptr, &move));
    expectVec3Near(move, 7, 8, 9, 0);
}

} // namespace
