/*
 * Wraps Bullet shapes in reference-counted holders. Each factory passes a new Bullet shape to
 * make, which takes ownership: it is deleted with the holder, or at once if no holder can be
 * allocated.
 */
#include "scene/physics3d/Physics3DShape.h"

#include "scene/physics3d/Physics3DConverters.h"

#include <btBulletCollisionCommon.h>

#include <new>

namespace kite {

Physics3DShape* Physics3DShape::make(ShapeType type, btCollisionShape* btShape)
{
    auto* shape = btShape ? new (std::nothrow) Physics3DShape() : nullptr;
    if (!shape) {
        delete btShape;
        return nullptr;
    }
    shape->_type = type;
    shape->_btShape = btShape;
    shape->autorelease();
    return shape;
}

Physics3DShape* Physics3DShape::createBox(const Vec3& extent)
{
    // Bullet takes half extents: a box of 2 by 4 by 6 is passed as 1, 2 and 3.
    return make(ShapeType::BOX, new btBoxShape(btVector3(extent.x * 0.5f, extent.y * 0.5f, extent.z * 0.5f)));
}

Physics3DShape* Physics3DShape::createSphere(float radius)
{
    return make(ShapeType::SPHERE, new btSphereShape(radius));
}

Physics3DShape* Physics3DShape::createPlane(const Vec3& normal, float constant)
{
    return make(ShapeType::PLANE, new btStaticPlaneShape(convertVec3ToPhysicsVector(normal), constant));
}

Physics3DShape::~Physics3DShape()
{
    delete _btShape;
}

} // namespace kite
