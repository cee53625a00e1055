#pragma once

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace kite {

// A 4x4 float matrix, column-major: element (row r, column c) is m[4c + r] and the
// translation is m[12], m[13], m[14]. Points are column vectors multiplied from the right.
class Mat4 {
public:
    float m[16];

    static const Mat4 IDENTITY;

    // The identity.
    Mat4();
    // Sixteen floats in column-major order.
    explicit Mat4(const float* mat);
    Mat4(const Mat4& copy) = default;
    Mat4& operator=(const Mat4& copy) = default;
    ~Mat4() = default;

    static void createTranslation(float x, float y, float z, Mat4* dst);
    // For a unit quaternion.
    static void createRotation(const Quaternion& q, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNearPlane, float zFarPlane, Mat4* dst);
    // fieldOfView in degrees. A field of view of 0, 180 or 360 degrees leaves dst as it was.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                                  float zFarPlane, Mat4* dst);
    static void createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up,
                             Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                             float targetPositionX, float targetPositionY,
                             float targetPositionZ, float upX, float upY, float upZ, Mat4* dst);

    // dst = m1 x m2; dst may be m1 or m2.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);
    // this = this x mat.
    void multiply(const Mat4& mat);

    float determinant() const;
    // In place. A singular matrix (|determinant| <= 2e-37) gives false and is left unchanged.
    bool inverse();
    // The inverse, or an unchanged copy when the matrix is singular.
    Mat4 getInversed() const;
    void transpose();

    // dst = the first three components of this x (x, y, z, w); w = 1 transforms a point.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    // A direction (w = 0): the translation is ignored.
    void transformVector(const Vec3& vector, Vec3* dst) const;
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;

    // Splits an affine transform into scale, rotation and translation; each output is
    // optional. False only when a rotation is asked for and an axis has zero length
    // (the rotation is then not written).
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    bool getRotation(Quaternion* rotation) const;

private:
    constexpr Mat4(float m11, float m21, float m31, float m41, float m12, float m22, float m32,
                   float m42, float m13, float m23, float m33, float m43, float m14, float m24,
                   float m34, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
};

} // namespace kite
