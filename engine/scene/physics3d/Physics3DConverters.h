#pragma once

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

namespace kite {

// Rotation rows (m0, m4, m8), (m1, m5, m9), (m2, m6, m10) and origin (m12, m13, m14): the
// matrix's basis should be a pure rotation, as Bullet's transforms hold no scale.
btTransform convertMat4ToPhysicsTransform(const Mat4& mat);
Mat4 convertPhysicsTransformToMat4(const btTransform& transform);
Vec3 convertPhysicsVectorToVec3(const btVector3& vector);
btVector3 convertVec3ToPhysicsVector(const Vec3& vector);

} // namespace kite
