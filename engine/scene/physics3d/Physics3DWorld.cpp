/*
 * Owns a Bullet dynamics world and steps it between two passes over the components: node poses go
 * in, the simulation advances, object poses come out, and collision callbacks are then made from
 * the contact manifolds. Objects are retained while held and point back to their world, which
 * keeps each in one world at a time. Adding or removing an object only raises flags, and the next
 * step then looks again at whether ghost pairs and collision callbacks are needed.
 */
#include "scene/physics3d/Physics3DWorld.h"

#include "foundation/Vector.h"
#include "scene/physics3d/Physics3DCollider.h"
#include "scene/physics3d/Physics3DComponent.h"
#include "scene/physics3d/Physics3DConverters.h"
#include "scene/physics3d/Physics3DDebugDrawer.h"
#include "scene/physics3d/Physics3DRigidBody.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <new>
#include <utility>

namespace kite {

namespace {
// At most 3 steps of 1/60 s run per call, or 0.05 s. Of a dt of 0.1 Bullet drops the rest, so a
// slow frame slows the simulation rather than piling up work.
constexpr int kMaxSubSteps = 3;
constexpr float kFixedTimeStep = 1.0f / 60.0f;
} // namespace

Physics3DWorld* Physics3DWorld::create(const Physics3DWorldDes& info)
{
    auto* world = new (std::nothrow) Physics3DWorld();
    if (world && world->init(info)) {
        world->autorelease();
        return world;
    }
    delete world;
    return nullptr;
}

Physics3DWorld::Physics3DWorld() = default;

bool Physics3DWorld::init(const Physics3DWorldDes& info)
{
    _collisionConfiguration = new btDefaultCollisionConfiguration();
    _dispatcher = new btCollisionDispatcher(_collisionConfiguration);
    _broadphase = new btDbvtBroadphase();
    _solver = new btSequentialImpulseConstraintSolver();
    _btWorld = new btDiscreteDynamicsWorld(_dispatcher, _broadphase, _solver, _collisionConfiguration);
    _btWorld->setGravity(convertVec3ToPhysicsVector(info.gravity));
    // Only made here; updateGhostPairCallback installs it once a collider is present.
    _ghostCallback = new btGhostPairCallback();
    setDebugDrawEnable(info.isDebugDrawEnabled);
    return true;
}

Physics3DWorld::~Physics3DWorld()
{
    // Removal calls into the Bullet world, so it has to come before that world is deleted.
    removeAllPhysics3DObjects();
    if (_btWorld) {
        _btWorld->setDebugDrawer(nullptr);
        _broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    }
    // Reverse order of building: the world uses the solver, broadphase and dispatcher, and the
    // dispatcher uses the configuration.
    delete _btWorld;
    delete _ghostCallback;
    delete _solver;
    delete _broadphase;
    delete _dispatcher;
    delete _collisionConfiguration;
}

void Physics3DWorld::addPhysics3DObject(Physics3DObject* object)
{
    // An object already in a world, this one or another, is refused and has to be removed there
    // first.
    if (!object || object->getPhysicsWorld()) {
        return;
    }
    switch (object->getObjType()) {
    case Physics3DObject::PhysicsObjType::RIGID_BODY:
        _btWorld->addRigidBody(static_cast<Physics3DRigidBody*>(object)->getRigidBody());
        break;
    case Physics3DObject::PhysicsObjType::COLLIDER:
        _btWorld->addCollisionObject(static_cast<Physics3DCollider*>(object)->getGhostObject());
        break;
    // An unknown kind is held and retained like the others, but Bullet gets nothing for it.
    default:
        break;
    }
    object->retain();
    object->setPhysicsWorld(this);
    _objects.push_back(object);
    _needGhostPairCallbackChecking = true;
    _collisionCheckingDirty = true;
}

void Physics3DWorld::removePhysics3DObject(Physics3DObject* object)
{
    auto found = std::find(_objects.begin(), _objects.end(), object);
    // Covers null as well, since null is never put in the list.
    if (found == _objects.end()) {
        return;
    }
    switch (object->getObjType()) {
    case Physics3DObject::PhysicsObjType::RIGID_BODY:
        _btWorld->removeRigidBody(static_cast<Physics3DRigidBody*>(object)->getRigidBody());
        break;
    case Physics3DObject::PhysicsObjType::COLLIDER:
        _btWorld->removeCollisionObject(static_cast<Physics3DCollider*>(object)->getGhostObject());
        break;
    default:
        break;
    }
    _objects.erase(found);
    object->setPhysicsWorld(nullptr);
    // Last use of the object, as this may destroy it and its Bullet body with it.
    object->release();
    _needGhostPairCallbackChecking = true;
    _collisionCheckingDirty = true;
}

void Physics3DWorld::removeAllPhysics3DObjects()
{
    // Each pass shortens the list by one, and taking from the back moves no other entry.
    while (!_objects.empty()) {
        removePhysics3DObject(_objects.back());
    }
}

void Physics3DWorld::addPhysics3DComponent(Physics3DComponent* component)
{
    if (component && std::find(_components.begin(), _components.end(), component) == _components.end()) {
        _components.push_back(component);
    }
}

void Physics3DWorld::removePhysics3DComponent(Physics3DComponent* component)
{
    auto found = std::find(_components.begin(), _components.end(), component);
    if (found == _components.end()) {
        return;
    }
    // Erasing first ends the mutual calls: addToPhysicsWorld below calls back into this method,
    // which then finds nothing and returns. When the component itself began the removal, its world
    // is already null and the branch below is skipped.
    _components.erase(found);
    // Taken out here rather than by the component itself: it leaves with its object, and a step
    // under way passes it by. Last, as this may let the world go.
    if (component->getPhysicsWorld() == this) {
        component->addToPhysicsWorld(nullptr);
    }
}

void Physics3DWorld::setDebugDrawEnable(bool enable)
{
    // The drawer is kept when drawing is switched off, so Bullet's own pointer, not _debugDrawer,
    // tells whether it is on.
    if (enable && !_debugDrawer) {
        _debugDrawer = std::make_unique<Physics3DDebugDrawer>();
    }
    _btWorld->setDebugDrawer(enable ? _debugDrawer.get() : nullptr);
}

bool Physics3DWorld::isDebugDrawEnabled() const
{
    return _btWorld->getDebugDrawer() != nullptr;
}

void Physics3DWorld::debugDraw(Renderer* renderer)
{
    if (!isDebugDrawEnabled()) {
        return;
    }
    // Without this the lines of earlier frames would pile up.
    _debugDrawer->clear();
    _btWorld->debugDrawWorld();
    _debugDrawer->draw(renderer);
}

void Physics3DWorld::updateGhostPairCallback()
{
    const bool anyCollider = std::any_of(_objects.begin(), _objects.end(), [](const Physics3DObject* object) {
        return object->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER;
    });
    // A ghost object learns of its overlaps through this callback, so it is installed while at
    // least one collider is held and taken out otherwise.
    _btWorld->getPairCache()->setInternalGhostPairCallback(anyCollider ? _ghostCallback : nullptr);
}

void Physics3DWorld::stepSimulate(float dt)
{
    if (!_btWorld) {
        return;
    }
    if (_needGhostPairCallbackChecking) {
        updateGhostPairCallback();
        _needGhostPairCallbackChecking = false;
    }
    simulateComponents(&Physics3DComponent::preSimulate);
    // Bullet saves up time shorter than a fixed step: with a dt of 0.01 the first call runs no
    // step, and the second, at 0.02, runs one and carries about 0.0033 over.
    _btWorld->stepSimulation(dt, kMaxSubSteps, kFixedTimeStep);
    simulateComponents(&Physics3DComponent::postSimulate);
    if (needCollisionChecking()) {
        collisionChecking();
    }
}

// Shared by both passes, which differ only in the member function given. The world is asked of
// each component at its turn, so one that has left is passed by.
void Physics3DWorld::simulateComponents(void (Physics3DComponent::*simulate)())
{
    // Moving a node may take components out of this world or bring new ones in.
    forEachHeldMember(
        _components, [this](Physics3DComponent* component) { return component->getPhysicsWorld() == this; },
        [simulate](Physics3DComponent* component) { (component->*simulate)(); });
}

bool Physics3DWorld::needCollisionChecking()
{
    // The scan over the objects runs only after a change; other steps reuse the last answer.
    if (_collisionCheckingDirty) {
        _needCollisionChecking = std::any_of(_objects.begin(), _objects.end(),
                                             [](const Physics3DObject* object) { return object->needCollisionCallback(); });
        _collisionCheckingDirty = false;
    }
    return _needCollisionChecking;
}

// Finds the holder of a Bullet object by comparing addresses one by one. An unknown kind never
// matches, and null means that no held object owns it.
Physics3DObject* Physics3DWorld::objectOf(const void* btObject) const
{
    for (Physics3DObject* object : _objects) {
        if ((object->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY
             && static_cast<Physics3DRigidBody*>(object)->getRigidBody() == btObject)
            || (object->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER
                && static_cast<Physics3DCollider*>(object)->getGhostObject() == btObject)) {
            return object;
        }
    }
    return nullptr;
}

void Physics3DWorld::collisionChecking()
{
    // Every record is made before any callback runs: a callback that takes a body out takes
    // its manifolds too, and the dispatcher moves its last manifold into the gap.
    std::vector<Physics3DCollisionInfo> collisions;
    for (int i = 0; i < _dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* manifold = _dispatcher->getManifoldByIndexInternal(i);
        const int contacts = manifold->getNumContacts();
        // Bullet can keep a manifold for a pair that is near but not touching.
        if (contacts <= 0) {
            continue;
        }
        Physics3DObject* objA = objectOf(manifold->getBody0());
        Physics3DObject* objB = objectOf(manifold->getBody1());
        // One callback among the two is enough for a record.
        if (!objA || !objB || (!objA->needCollisionCallback() && !objB->needCollisionCallback())) {
            continue;
        }
        Physics3DCollisionInfo info;
        info.objA = objA;
        info.objB = objB;
        for (int c = 0; c < contacts; ++c) {
            const btManifoldPoint& point = manifold->getContactPoint(c);
            info.collisionPointList.push_back(Physics3DCollisionInfo::CollisionPoint{
                convertPhysicsVectorToVec3(point.m_localPointA), convertPhysicsVectorToVec3(point.m_positionWorldOnA),
                convertPhysicsVectorToVec3(point.m_localPointB), convertPhysicsVectorToVec3(point.m_positionWorldOnB),
                convertPhysicsVectorToVec3(point.m_normalWorldOnB)});
        }
        collisions.push_back(std::move(info));
    }
    // The objects stay alive while the callbacks run, whatever those do to the world.
    for (const Physics3DCollisionInfo& info : collisions) {
        // Retained once per record: an object in three records is retained three times here and
        // released three times at the end.
        info.objA->retain();
        info.objB->retain();
    }
    for (const Physics3DCollisionInfo& info : collisions) {
        // A pair that an earlier callback broke up went with the object taken out.
        if (info.objA->getPhysicsWorld() != this || info.objB->getPhysicsWorld() != this) {
            continue;
        }
        // Copies: a callback may replace itself.
        if (const Physics3DObject::CollisionCallbackFunc callback = info.objA->getCollisionCallback()) {
            callback(info);
        }
        // Both objects get the same record, in the same order, so a callback's own object may be
        // objA or objB.
        if (const Physics3DObject::CollisionCallbackFunc callback = info.objB->getCollisionCallback()) {
            callback(info);
        }
    }
    // Only after the last callback, as later records may name the same objects.
    for (const Physics3DCollisionInfo& info : collisions) {
        info.objA->release();
        info.objB->release();
    }
}

} // namespace kite
