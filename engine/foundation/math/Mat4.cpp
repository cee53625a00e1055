/*
 * Builds, combines, inverts and splits column-major 4x4 matrices. The create functions fill a
 * caller's matrix directly, while products, transposition and vector transforms pass raw float
 * arrays to the kernels. Those kernels accept a destination that is also an input, which the
 * in-place methods here rely on. Inversion and the determinant share one set of 2x2 minors, and
 * decomposition uses the determinant's sign to detect mirroring.
 */
#include "foundation/math/Mat4.h"

#include "foundation/math/MathConstants.h"
#include "foundation/math/MathKernels.h"

#include <cmath>
#include <cstring>

namespace kite {

// Constant-initialised, so it is ready before any other static constructor runs.
const Mat4 Mat4::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f,
                          0.0f, 1.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f,
                          0.0f, 0.0f, 0.0f, 1.0f);

Mat4::Mat4()
{
    *this = IDENTITY;
}

Mat4::Mat4(const float* mat)
{
    // The source must hold at least sixteen floats; sizeof covers the whole member array, not a
    // pointer.
    std::memcpy(m, mat, sizeof(m));
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst)
{
    *dst = IDENTITY;
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    // Doubling first lets each 2ab term cost one multiplication. A quarter turn about z, q = (0,
    // 0, 0.7071, 0.7071), gives zz2 = wz2 = 1, so the first column becomes (0, 1, 0): x turns into
    // y.
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2;
    const float yy2 = q.y * y2;
    const float zz2 = q.z * z2;
    const float xy2 = q.x * y2;
    const float xz2 = q.x * z2;
    const float yz2 = q.y * z2;
    const float wx2 = q.w * x2;
    const float wy2 = q.w * y2;
    const float wz2 = q.w * z2;

    float* r = dst->m;
    r[0] = 1.0f - yy2 - zz2;
    r[1] = xy2 + wz2;
    r[2] = xz2 - wy2;
    r[3] = 0.0f;

    r[4] = xy2 - wz2;
    r[5] = 1.0f - xx2 - zz2;
    r[6] = yz2 + wx2;
    r[7] = 0.0f;

    r[8] = xz2 + wy2;
    r[9] = yz2 - wx2;
    r[10] = 1.0f - xx2 - yy2;
    r[11] = 0.0f;

    r[12] = 0.0f;
    r[13] = 0.0f;
    r[14] = 0.0f;
    r[15] = 1.0f;
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top,
                                       float zNearPlane, float zFarPlane, Mat4* dst)
{
    // Maps each range onto -1 to 1, with z = -zNearPlane going to -1 and z = -zFarPlane to 1. For
    // left 0 and right 800, m[0] is 0.0025 and m[12] is -1, so x = 800 lands on 1. The two bounds
    // of each pair must differ, as their difference is a divisor.
    std::memset(dst->m, 0, sizeof(dst->m));
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                             float zFarPlane, Mat4* dst)
{
    // Half the field of view, in radians: 60 degrees gives about 0.5236.
    const float theta = fieldOfView * 0.017453292f * 0.5f;
    // Half-angles at multiples of 90 degrees have no usable tangent.
    if (std::fabs(std::fmod(theta, 1.5707964f)) < MATH_FLOAT_SMALL) {
        return;
    }
    const float divisor = std::tan(theta);
    const float factor = 1.0f / (zFarPlane - zNearPlane);

    std::memset(dst->m, 0, sizeof(dst->m));
    // The field of view is vertical; the aspect ratio only narrows x. At 90 degrees and aspect 2,
    // m[5] is 1 and m[0] is 0.5.
    dst->m[0] = (1.0f / aspectRatio) * (1.0f / divisor);
    dst->m[5] = 1.0f / divisor;
    dst->m[10] = -(zNearPlane + zFarPlane) * factor;
    // Makes the output w equal to -z, the distance in front of a camera looking down -z, so the
    // later division by w shrinks far objects.
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * factor;
}

void Mat4::createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up,
                        Mat4* dst)
{
    Vec3 upVector(up);
    upVector.normalize();

    // Points from the target back to the eye, so the camera looks along its own -z.
    Vec3 zaxis;
    Vec3::subtract(eyePosition, targetPosition, &zaxis);
    zaxis.normalize();

    // The up vector need not be perpendicular to the view, since yaxis is rebuilt below, but it
    // must not be parallel to it: the cross product would be zero and give no x axis.
    Vec3 xaxis;
    Vec3::cross(upVector, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The axes go in as rows, because the inverse of a rotation is its transpose.
    float* r = dst->m;
    r[0] = xaxis.x;
    r[1] = yaxis.x;
    r[2] = zaxis.x;
    r[3] = 0.0f;

    r[4] = xaxis.y;
    r[5] = yaxis.y;
    r[6] = zaxis.y;
    r[7] = 0.0f;

    r[8] = xaxis.z;
    r[9] = yaxis.z;
    r[10] = zaxis.z;
    r[11] = 0.0f;

    // Moves the eye to the origin. With the eye at (0, 0, 10) looking at the origin, m[14] is -10
    // and the origin ends up at z = -10.
    r[12] = -Vec3::dot(xaxis, eyePosition);
    r[13] = -Vec3::dot(yaxis, eyePosition);
    r[14] = -Vec3::dot(zaxis, eyePosition);
    r[15] = 1.0f;
}

void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                        float targetPositionX, float targetPositionY, float targetPositionZ,
                        float upX, float upY, float upZ, Mat4* dst)
{
    createLookAt(Vec3(eyePositionX, eyePositionY, eyePositionZ),
                 Vec3(targetPositionX, targetPositionY, targetPositionZ), Vec3(upX, upY, upZ),
                 dst);
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    kernels::multiplyMatrix(m1.m, m2.m, dst->m);
}

void Mat4::multiply(const Mat4& mat)
{
    kernels::multiplyMatrix(m, mat.m, m);
}

namespace {

// The twelve 2x2 minors that both the determinant and the adjugate are built from.
struct Minors {
    // The a values come from the first two columns and the b values from the last two, both over
    // the row pairs 01, 02, 03, 12, 13, 23.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]),
          a1(m[0] * m[6] - m[2] * m[4]),
          a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]),
          a4(m[1] * m[7] - m[3] * m[5]),
          a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]),
          b1(m[8] * m[14] - m[10] * m[12]),
          b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]),
          b4(m[9] * m[15] - m[11] * m[13]),
          b5(m[10] * m[15] - m[11] * m[14])
    {
    }

    float determinant() const
    {
        // Each minor is multiplied by the one over the two remaining rows, hence a0 with b5 and a1
        // with b4.
        return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    }
};

} // namespace

float Mat4::determinant() const
{
    return Minors(m).determinant();
}

bool Mat4::inverse()
{
    const Minors k(m);
    const float det = k.determinant();
    // The limit is tiny, so small scales still invert: a uniform scale of 0.001 has a determinant
    // of about 1e-9.
    if (std::fabs(det) <= MATH_TOLERANCE) {
        return false;
    }

    // A separate array, since m is still read until the last entry is done. For a uniform scale of
    // 2, adj[0] is 4 and the determinant 8, giving 0.5.
    float adj[16];
    adj[0] = m[5] * k.b5 - m[6] * k.b4 + m[7] * k.b3;
    adj[1] = -m[1] * k.b5 + m[2] * k.b4 - m[3] * k.b3;
    adj[2] = m[13] * k.a5 - m[14] * k.a4 + m[15] * k.a3;
    adj[3] = -m[9] * k.a5 + m[10] * k.a4 - m[11] * k.a3;

    adj[4] = -m[4] * k.b5 + m[6] * k.b2 - m[7] * k.b1;
    adj[5] = m[0] * k.b5 - m[2] * k.b2 + m[3] * k.b1;
    adj[6] = -m[12] * k.a5 + m[14] * k.a2 - m[15] * k.a1;
    adj[7] = m[8] * k.a5 - m[10] * k.a2 + m[11] * k.a1;

    adj[8] = m[4] * k.b4 - m[5] * k.b2 + m[7] * k.b0;
    adj[9] = -m[0] * k.b4 + m[1] * k.b2 - m[3] * k.b0;
    adj[10] = m[12] * k.a4 - m[13] * k.a2 + m[15] * k.a0;
    adj[11] = -m[8] * k.a4 + m[9] * k.a2 - m[11] * k.a0;

    adj[12] = -m[4] * k.b3 + m[5] * k.b1 - m[6] * k.b0;
    adj[13] = m[0] * k.b3 - m[1] * k.b1 + m[2] * k.b0;
    adj[14] = -m[12] * k.a3 + m[13] * k.a1 - m[14] * k.a0;
    adj[15] = m[8] * k.a3 - m[9] * k.a1 + m[10] * k.a0;

    kernels::multiplyMatrixByScalar(adj, 1.0f / det, m);
    return true;
}

Mat4 Mat4::getInversed() const
{
    Mat4 copy(*this);
    // The result can be dropped because a failed inverse leaves the copy as it was.
    copy.inverse();
    return copy;
}

void Mat4::transpose()
{
    kernels::transposeMatrix(m, m);
}

void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    // The kernel writes three consecutive floats from dst->x, so x, y and z must lie side by side.
    // The fourth component is dropped without dividing by it.
    kernels::transformVec4ToVec3(m, x, y, z, w, &dst->x);
}

void Mat4::transformVector(const Vec3& vector, Vec3* dst) const
{
    transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
}

void Mat4::transformVector(Vec4* vector) const
{
    kernels::transformVec4(m, &vector->x, &vector->x);
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    kernels::transformVec4(m, &vector.x, &dst->x);
}

namespace {

// The rotation of an orthonormal basis (the axes are the matrix's first three columns).
Quaternion rotationFromAxes(const Vec3& xaxis, const Vec3& yaxis, const Vec3& zaxis)
{
    Quaternion q;
    // Equals 4w² for a pure rotation. The identity gives 4, so s is 0.25 and w is 1.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > MATH_FLOAT_SMALL) {
        const float s = 0.5f / std::sqrt(trace);
        q.w = 0.25f / s;
        q.x = (yaxis.z - zaxis.y) * s;
        q.y = (zaxis.x - xaxis.z) * s;
        q.z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        // Near a half turn w is almost zero and cannot serve as divisor, so the largest diagonal
        // entry picks the component to divide by. For a half turn about x the root is 2, s is 0.25
        // and x is 1.
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        q.w = (yaxis.z - zaxis.y) * s;
        q.x = 0.25f / s;
        q.y = (yaxis.x + xaxis.y) * s;
        q.z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        q.w = (zaxis.x - xaxis.z) * s;
        q.x = (yaxis.x + xaxis.y) * s;
        q.y = 0.25f / s;
        q.z = (zaxis.y + yaxis.z) * s;
    } else {
        // Reached when z is the largest diagonal entry or ties for it.
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        q.w = (xaxis.y - yaxis.x) * s;
        q.x = (zaxis.x + xaxis.z) * s;
        q.y = (zaxis.y + yaxis.z) * s;
        q.z = 0.25f / s;
    }
    return q;
}

float axisLength(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    if (translation) {
        translation->x = m[12];
        translation->y = m[13];
        translation->z = m[14];
    }
    // Spares a translation-only call the determinant and square roots.
    if (!scale && !rotation) {
        return true;
    }

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    // Column lengths are the scales only when rotation is applied after scaling; the axes must be
    // perpendicular for the rotation below to be meaningful.
    const float scaleX = axisLength(xaxis);
    const float scaleY = axisLength(yaxis);
    float scaleZ = axisLength(zaxis);
    // A mirrored basis is reported as a negative z scale.
    if (determinant() < 0.0f) {
        scaleZ = -scaleZ;
    }
    if (scale) {
        scale->x = scaleX;
        scale->y = scaleY;
        scale->z = scaleZ;
    }
    if (!rotation) {
        return true;
    }
    // Scale and translation have already been written when this fails. The z scale may be
    // negative, hence the absolute value.
    if (scaleX < MATH_TOLERANCE || scaleY < MATH_TOLERANCE || std::fabs(scaleZ) < MATH_TOLERANCE) {
        return false;
    }

    xaxis = Vec3(xaxis.x / scaleX, xaxis.y / scaleX, xaxis.z / scaleX);
    yaxis = Vec3(yaxis.x / scaleY, yaxis.y / scaleY, yaxis.z / scaleY);
    // A negative scaleZ flips this axis and restores a right-handed basis, the only kind a
    // quaternion can express. Scaling x by -1 thus comes out as scale (1, 1, -1) with a half turn
    // about y.
    zaxis = Vec3(zaxis.x / scaleZ, zaxis.y / scaleZ, zaxis.z / scaleZ);
    *rotation = rotationFromAxes(xaxis, yaxis, zaxis);
    return true;
}

bool Mat4::getRotation(Quaternion* rotation) const
{
    return decompose(nullptr, rotation, nullptr);
}

} // namespace kite
