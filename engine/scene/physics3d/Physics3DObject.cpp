/*
 * Stores an object's collision callback and has its world check again whether any object wants
 * one.
 */
#include "scene/physics3d/Physics3DObject.h"

#include "scene/physics3d/Physics3DWorld.h"

namespace kite {

void Physics3DObject::setCollisionCallback(const CollisionCallbackFunc& callback)
{
    _collisionCallback = callback;
    if (_physicsWorld) {
        _physicsWorld->setCollisionCheckingDirty();
    }
}

} // namespace kite
