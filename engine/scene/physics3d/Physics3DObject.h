#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec3.h"

#include <LinearMath/btTransform.h>

#include <functional>
#include <vector>

namespace kite {

class Physics3DObject;
class Physics3DWorld;

// Two objects that touch, with the contact points of their manifold.
struct Physics3DCollisionInfo {
    struct CollisionPoint {
        Vec3 localPositionOnA;
        Vec3 worldPositionOnA;
        Vec3 localPositionOnB;
        Vec3 worldPositionOnB;
        Vec3 worldNormalOnB;
    };
    Physics3DObject* objA = nullptr;
    Physics3DObject* objB = nullptr;
    std::vector<CollisionPoint> collisionPointList;
};

// Something a 3D physics world simulates: a rigid body, a collider, or a kind the world does
// not know, whose pose it never reads or writes.
class Physics3DObject : public Ref {
public:
    enum class PhysicsObjType { UNKNOWN = 0, RIGID_BODY = 1, COLLIDER = 2 };
    using CollisionCallbackFunc = std::function<void(const Physics3DCollisionInfo&)>;

    PhysicsObjType getObjType() const { return _type; }

    // The pose in the physics world; the identity for an unknown kind.
    virtual Mat4 getWorldTransform() const { return Mat4(); }
    // Sets the pose; nothing for an unknown kind.
    virtual void setPose(const btTransform&) {}

    // Called with every manifold this object is part of, after each step of its world.
    void setCollisionCallback(const CollisionCallbackFunc& callback);
    const CollisionCallbackFunc& getCollisionCallback() const { return _collisionCallback; }
    bool needCollisionCallback() const { return static_cast<bool>(_collisionCallback); }

    // Set by the world when it takes the object, cleared when it lets it go.
    void setPhysicsWorld(Physics3DWorld* world) { _physicsWorld = world; }
    Physics3DWorld* getPhysicsWorld() const { return _physicsWorld; }

protected:
    explicit Physics3DObject(PhysicsObjType type) : _type(type) {}
    ~Physics3DObject() override = default;

private:
    PhysicsObjType _type;
    CollisionCallbackFunc _collisionCallback;
    Physics3DWorld* _physicsWorld = nullptr;
};

} // namespace kite
