#pragma once

#include "scene/physics3d/Physics3DObject.h"

class btPairCachingGhostObject;

namespace kite {

class Physics3DShape;

struct Physics3DColliderDes {
    Physics3DShape* shape = nullptr;
    Mat4 originalTransform;
};

// A ghost object: it takes part in collision detection (and reports what overlaps it) but is
// never pushed by contacts.
class Physics3DCollider : public Physics3DObject {
public:
    // Autoreleased; retains the shape; null without one.
    static Physics3DCollider* create(const Physics3DColliderDes& info);

    Mat4 getWorldTransform() const override;
    // The collision object's own world transform (which counts its update revision up).
    void setPose(const btTransform& pose) override;

    btPairCachingGhostObject* getGhostObject() const { return _ghostObject; }

protected:
    Physics3DCollider() : Physics3DObject(PhysicsObjType::COLLIDER) {}
    ~Physics3DCollider() override;

private:
    btPairCachingGhostObject* _ghostObject = nullptr;
    Physics3DShape* _shape = nullptr;
};

} // namespace kite
