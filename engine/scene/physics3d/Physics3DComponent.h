#pragma once

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"
#include "scene/nodes/Component.h"

namespace kite {

class Physics3DObject;
class Physics3DWorld;

// Keeps a node and a physics object in step around each step of the physics world: before
// it, the node's pose goes to the object; after it, the object's pose comes back to the node.
// The object may sit off the node by a transform of its own (in physics space). It joins the
// world of the scene its node enters and leaves it on exit.
class Physics3DComponent : public Component {
public:
    static const char* const COMPONENT_NAME;

    enum PhysicsSyncFlag : unsigned int {
        NONE = 0,
        NODE_TO_PHYSICS = 1,
        PHYSICS_TO_NODE = 2,
        NODE_AND_PHYSICS = NODE_TO_PHYSICS | PHYSICS_TO_NODE,
    };

    // Autoreleased; retains the object.
    static Physics3DComponent* create(Physics3DObject* physicsObj, const Vec3& translateInPhysics = Vec3(),
                                      const Quaternion& rotInPhysics = Quaternion());

    void setPhysics3DObject(Physics3DObject* physicsObj);
    Physics3DObject* getPhysics3DObject() const { return _physics3DObj; }
    void setTransformInPhysics(const Vec3& translateInPhysics, const Quaternion& rotInPhysics);
    void setSyncFlag(unsigned int syncFlag) { _syncFlag = syncFlag; }
    unsigned int getSyncFlag() const { return _syncFlag; }

    // Adds the object and this component to the world (retaining the world); a component is
    // in one world at a time. Null takes it out.
    void addToPhysicsWorld(Physics3DWorld* world);
    Physics3DWorld* getPhysicsWorld() const { return _physicsWorld; }

    // Called by the world around its step, each only with its flag, an object and an owner.
    void preSimulate();
    void postSimulate();
    // Only for rigid bodies and colliders.
    void syncNodeToPhysics();
    void syncPhysicsToNode();

    void onEnter() override;
    void onExit() override;
    void onAdd() override;
    void onRemove() override;

protected:
    Physics3DComponent();
    ~Physics3DComponent() override;

private:
    bool hasPose() const;
    void joinTheScenesWorld();

    Mat4 _transformInPhysics;
    Mat4 _invTransformInPhysics;
    Physics3DObject* _physics3DObj = nullptr;
    unsigned int _syncFlag = NODE_AND_PHYSICS;
    Physics3DWorld* _physicsWorld = nullptr;
};

} // namespace kite
