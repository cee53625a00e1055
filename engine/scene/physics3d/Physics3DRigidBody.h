#pragma once

#include "scene/physics3d/Physics3DObject.h"

class btDefaultMotionState;
class btRigidBody;

namespace kite {

class Physics3DShape;

// What a rigid body is made from. A mass of 0 makes a static body.
struct Physics3DRigidBodyDes {
    float mass = 0.0f;
    // Computed from the shape when left at zero for a moving body.
    Vec3 localInertia;
    Physics3DShape* shape = nullptr;
    // The pose it starts in.
    Mat4 originalTransform;
    // Never put to sleep.
    bool disableSleep = false;
};

// A body Bullet moves under forces and contacts; its pose goes through its motion state.
class Physics3DRigidBody : public Physics3DObject {
public:
    // Autoreleased; retains the shape; null without one.
    static Physics3DRigidBody* create(const Physics3DRigidBodyDes& info);

    Mat4 getWorldTransform() const override;
    // Through the motion state, then into the body itself, which is woken.
    void setPose(const btTransform& pose) override;

    btRigidBody* getRigidBody() const { return _btRigidBody; }

protected:
    Physics3DRigidBody() : Physics3DObject(PhysicsObjType::RIGID_BODY) {}
    ~Physics3DRigidBody() override;

private:
    btRigidBody* _btRigidBody = nullptr;
    btDefaultMotionState* _motionState = nullptr;
    Physics3DShape* _shape = nullptr;
};

} // namespace kite
