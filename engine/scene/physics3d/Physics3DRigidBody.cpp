/*
 * Wraps a Bullet rigid body together with its motion state and a retained shape. The motion state
 * is built first, as the body takes its starting pose from it.
 */
#include "scene/physics3d/Physics3DRigidBody.h"

#include "scene/physics3d/Physics3DConverters.h"
#include "scene/physics3d/Physics3DShape.h"

#include <btBulletDynamicsCommon.h>

#include <new>

namespace kite {

Physics3DRigidBody* Physics3DRigidBody::create(const Physics3DRigidBodyDes& info)
{
    if (!info.shape || !info.shape->getBtShape()) {
        return nullptr;
    }
    auto* body = new (std::nothrow) Physics3DRigidBody();
    if (!body) {
        return nullptr;
    }
    btCollisionShape* shape = info.shape->getBtShape();
    btVector3 inertia = convertVec3ToPhysicsVector(info.localInertia);
    // A static body needs no inertia. A unit cube of mass 12 gets 12 / 12 * (1 + 1) = 2 on each
    // axis.
    if (info.mass > 0.0f && inertia.isZero()) {
        shape->calculateLocalInertia(info.mass, inertia);
    }
    body->_shape = info.shape;
    body->_shape->retain();
    body->_motionState = new btDefaultMotionState(convertMat4ToPhysicsTransform(info.originalTransform));
    btRigidBody::btRigidBodyConstructionInfo construction(info.mass, body->_motionState, shape, inertia);
    body->_btRigidBody = new btRigidBody(construction);
    body->_btRigidBody->setUserPointer(body);
    if (info.disableSleep) {
        body->_btRigidBody->setActivationState(DISABLE_DEACTIVATION);
    }
    body->autorelease();
    return body;
}

Physics3DRigidBody::~Physics3DRigidBody()
{
    // The body goes first, as it points to both the motion state and the shape.
    delete _btRigidBody;
    delete _motionState;
    KITE_SAFE_RELEASE(_shape);
}

Mat4 Physics3DRigidBody::getWorldTransform() const
{
    return convertPhysicsTransformToMat4(_btRigidBody->getWorldTransform());
}

void Physics3DRigidBody::setPose(const btTransform& pose)
{
    _motionState->setWorldTransform(pose);
    _btRigidBody->setWorldTransform(pose);
    // Bullet derives the motion state's pose from the interpolation transform, so an old one here
    // would bring the old pose back.
    _btRigidBody->setInterpolationWorldTransform(pose);
    _btRigidBody->activate();
}

} // namespace kite
