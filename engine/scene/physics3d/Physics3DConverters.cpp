/*
 * Converts matrices and vectors between the engine's float types and Bullet's.
 */
#include "scene/physics3d/Physics3DConverters.h"

namespace kite {

btTransform convertMat4ToPhysicsTransform(const Mat4& mat)
{
    const float* m = mat.m;
    // Bullet's constructor takes rows while m holds columns, so each row picks every fourth
    // element.
    btMatrix3x3 basis(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]);
    return btTransform(basis, btVector3(m[12], m[13], m[14]));
}

Mat4 convertPhysicsTransformToMat4(const btTransform& transform)
{
    Mat4 mat;
    // btScalar is double in a double-precision Bullet, hence the copy with a cast.
    btScalar values[16];
    transform.getOpenGLMatrix(values);
    for (int i = 0; i < 16; ++i) {
        mat.m[i] = static_cast<float>(values[i]);
    }
    return mat;
}

Vec3 convertPhysicsVectorToVec3(const btVector3& vector)
{
    return Vec3(vector.x(), vector.y(), vector.z());
}

btVector3 convertVec3ToPhysicsVector(const Vec3& vector)
{
    return btVector3(vector.x, vector.y, vector.z);
}

} // namespace kite
