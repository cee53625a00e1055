/*
 * Wraps a Bullet ghost object, which reports overlaps without pushing bodies, as a
 * reference-counted collider whose pose is set from outside.
 */
#include "scene/physics3d/Physics3DCollider.h"

#include "scene/physics3d/Physics3DConverters.h"
#include "scene/physics3d/Physics3DShape.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletCollisionCommon.h>

#include <new>

namespace kite {

Physics3DCollider* Physics3DCollider::create(const Physics3DColliderDes& info)
{
    // Refused before anything is allocated, so a collider that exists always has a shape.
    if (!info.shape || !info.shape->getBtShape()) {
        return nullptr;
    }
    auto* collider = new (std::nothrow) Physics3DCollider();
    if (!collider) {
        return nullptr;
    }
    collider->_shape = info.shape;
    // Bullet keeps only a plain pointer to the collision shape, so this reference is what keeps it
    // alive.
    collider->_shape->retain();
    collider->_ghostObject = new btPairCachingGhostObject();
    collider->_ghostObject->setCollisionShape(info.shape->getBtShape());
    collider->_ghostObject->setWorldTransform(convertMat4ToPhysicsTransform(info.originalTransform));
    collider->_ghostObject->setCollisionFlags(collider->_ghostObject->getCollisionFlags()
                                              | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // A plain back pointer from the Bullet object to its collider; it holds no reference.
    collider->_ghostObject->setUserPointer(collider);
    collider->autorelease();
    return collider;
}

Physics3DCollider::~Physics3DCollider()
{
    // The ghost object goes first, because it still points at the shape released next.
    delete _ghostObject;
    KITE_SAFE_RELEASE(_shape);
}

Mat4 Physics3DCollider::getWorldTransform() const
{
    return convertPhysicsTransformToMat4(_ghostObject->getWorldTransform());
}

void Physics3DCollider::setPose(const btTransform& pose)
{
    _ghostObject->setWorldTransform(pose);
}

} // namespace kite
