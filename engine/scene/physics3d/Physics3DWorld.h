#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Vec3.h"

#include <memory>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btSequentialImpulseConstraintSolver;

namespace kite {

class Physics3DComponent;
class Physics3DDebugDrawer;
class Physics3DObject;
class Renderer;

struct Physics3DWorldDes {
    Vec3 gravity{0.0f, -9.8f, 0.0f};
    bool isDebugDrawEnabled = false;
};

// A Bullet dynamics world with the engine objects in it and the components that keep nodes
// and objects in step. A scene that owns one steps it every frame before drawing.
// Main thread only.
class Physics3DWorld : public Ref {
public:
    static Physics3DWorld* create(const Physics3DWorldDes& info = Physics3DWorldDes());

    // Retained, and handed to Bullet; an object belongs to one world at a time.
    void addPhysics3DObject(Physics3DObject* object);
    void removePhysics3DObject(Physics3DObject* object);
    void removeAllPhysics3DObjects();
    const std::vector<Physics3DObject*>& getPhysicsObjects() const { return _objects; }

    // Not retained: a component takes itself out before it goes.
    void addPhysics3DComponent(Physics3DComponent* component);
    // A component of this world leaves it with its object, as with addToPhysicsWorld(nullptr).
    void removePhysics3DComponent(Physics3DComponent* component);

    void setDebugDrawEnable(bool enable);
    bool isDebugDrawEnabled() const;
    // With debug drawing on: the drawer cleared, filled by Bullet with the world, and queued.
    void debugDraw(Renderer* renderer);
    Physics3DDebugDrawer* getDebugDrawer() const { return _debugDrawer.get(); }

    // The components' node-to-physics step, at most 3 sub-steps of 1/60 s, the components'
    // physics-to-node step, then the collision callbacks.
    void stepSimulate(float dt);

    // Objects or their callbacks changed: the collision check is worked out again.
    void setCollisionCheckingDirty() { _collisionCheckingDirty = true; }
    btDiscreteDynamicsWorld* getBtWorld() const { return _btWorld; }

    Physics3DWorld(const Physics3DWorld&) = delete;
    Physics3DWorld& operator=(const Physics3DWorld&) = delete;

protected:
    Physics3DWorld();
    ~Physics3DWorld() override;
    bool init(const Physics3DWorldDes& info);

private:
    void updateGhostPairCallback();
    void simulateComponents(void (Physics3DComponent::*simulate)());
    bool needCollisionChecking();
    void collisionChecking();
    Physics3DObject* objectOf(const void* btObject) const;

    std::vector<Physics3DObject*> _objects;
    std::vector<Physics3DComponent*> _components;
    bool _needCollisionChecking = false;
    bool _collisionCheckingDirty = false;
    bool _needGhostPairCallbackChecking = false;
    btDefaultCollisionConfiguration* _collisionConfiguration = nullptr;
    btCollisionDispatcher* _dispatcher = nullptr;
    btBroadphaseInterface* _broadphase = nullptr;
    btSequentialImpulseConstraintSolver* _solver = nullptr;
    btDiscreteDynamicsWorld* _btWorld = nullptr;
    btGhostPairCallback* _ghostCallback = nullptr;
    std::unique_ptr<Physics3DDebugDrawer> _debugDrawer;
};

} // namespace kite
