/*
 * Carries poses between a scene node and a physics object on either side of a world step. The
 * node's world matrix, freed of scale and multiplied by the inverse offset, becomes the object's
 * pose; on the way back the object's pose is brought into the parent's space, the offset is
 * applied, and position and rotation go to the node. Entering the stage, or being added to a
 * running node, joins the scene's world. Exit, removal and destruction leave it through
 * addToPhysicsWorld(nullptr), which does nothing when no world is left to leave.
 */
#include "scene/physics3d/Physics3DComponent.h"

#include "scene/nodes/Node.h"
#include "scene/nodes/Scene.h"
#include "scene/physics3d/Physics3DConverters.h"
#include "scene/physics3d/Physics3DObject.h"
#include "scene/physics3d/Physics3DWorld.h"

#include <cmath>
#include <new>

namespace kite {

namespace {

// Each of the three basis columns to unit length: the scale taken out.
void normalizeBasis(Mat4* mat)
{
    for (int column = 0; column < 3; ++column) {
        float* c = &mat->m[column * 4];
        const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // A column of length zero, as from a node scaled to 0 on that axis, stays as it is;
        // dividing by it would give NaN.
        if (length > 0.0f) {
            c[0] /= length;
            c[1] /= length;
            c[2] /= length;
        }
    }
}

} // namespace

const char* const Physics3DComponent::COMPONENT_NAME = "___Physics3DComponent___";

Physics3DComponent::Physics3DComponent()
{
    _name = COMPONENT_NAME;
}

Physics3DComponent::~Physics3DComponent()
{
    addToPhysicsWorld(nullptr);
    KITE_SAFE_RELEASE(_physics3DObj);
}

Physics3DComponent* Physics3DComponent::create(Physics3DObject* physicsObj, const Vec3& translateInPhysics,
                                               const Quaternion& rotInPhysics)
{
    auto* component = new (std::nothrow) Physics3DComponent();
    if (component && component->init()) {
        component->setPhysics3DObject(physicsObj);
        component->setTransformInPhysics(translateInPhysics, rotInPhysics);
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

void Physics3DComponent::setPhysics3DObject(Physics3DObject* physicsObj)
{
    if (physicsObj == _physics3DObj) {
        return;
    }
    // A swap inside a world goes out and in again, so that the old object leaves and the new one
    // is added. The extra retain keeps the world alive in between, when this component's reference
    // may have been the last.
    Physics3DWorld* world = _physicsWorld;
    if (world) {
        world->retain();
        addToPhysicsWorld(nullptr);
    }
    KITE_SAFE_RETAIN(physicsObj);
    KITE_SAFE_RELEASE(_physics3DObj);
    _physics3DObj = physicsObj;
    if (world) {
        addToPhysicsWorld(world);
        world->release();
    }
}

void Physics3DComponent::setTransformInPhysics(const Vec3& translateInPhysics, const Quaternion& rotInPhysics)
{
    Mat4 translation;
    Mat4 rotation;
    Mat4::createTranslation(translateInPhysics.x, translateInPhysics.y, translateInPhysics.z, &translation);
    Mat4::createRotation(rotInPhysics, &rotation);
    // The offset is translation times rotation, with its inverse kept for syncNodeToPhysics. With
    // a node at (5, 0, 0) and an offset of (0, 1, 0), the object is posed at (5, -1, 0), and
    // coming back gives (5, 0, 0) again.
    Mat4::multiply(translation, rotation, &_transformInPhysics);
    _invTransformInPhysics = _transformInPhysics.getInversed();
}

void Physics3DComponent::addToPhysicsWorld(Physics3DWorld* world)
{
    if (world == _physicsWorld) {
        return;
    }
    if (_physicsWorld) {
        // Cleared first: the world, told of it, does not take this out a second time.
        Physics3DWorld* old = _physicsWorld;
        _physicsWorld = nullptr;
        old->removePhysics3DComponent(this);
        if (_physics3DObj && _physics3DObj->getPhysicsWorld() == old) {
            old->removePhysics3DObject(_physics3DObj);
        }
        old->release();
    }
    if (world) {
        _physicsWorld = world;
        _physicsWorld->retain();
        if (_physics3DObj) {
            _physicsWorld->addPhysics3DObject(_physics3DObj);
        }
        _physicsWorld->addPhysics3DComponent(this);
    }
}

bool Physics3DComponent::hasPose() const
{
    // An unknown kind reports the identity as its pose, and syncing from that would send the node
    // to the world's origin.
    return _physics3DObj
           && (_physics3DObj->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY
               || _physics3DObj->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER);
}

void Physics3DComponent::preSimulate()
{
    if ((_syncFlag & NODE_TO_PHYSICS) != 0 && _physics3DObj && _owner) {
        syncNodeToPhysics();
    }
}

void Physics3DComponent::postSimulate()
{
    if ((_syncFlag & PHYSICS_TO_NODE) != 0 && _physics3DObj && _owner) {
        syncPhysicsToNode();
    }
}

void Physics3DComponent::syncNodeToPhysics()
{
    if (!hasPose() || !_owner) {
        return;
    }
    Mat4 world = _owner->getNodeToWorldTransform();
    normalizeBasis(&world);
    Mat4 pose;
    Mat4::multiply(world, _invTransformInPhysics, &pose);
    _physics3DObj->setPose(convertMat4ToPhysicsTransform(pose));
}

void Physics3DComponent::syncPhysicsToNode()
{
    if (!hasPose() || !_owner) {
        return;
    }
    const Node* parent = _owner->getParent();
    const Mat4 parentWorld = parent ? parent->getNodeToWorldTransform() : Mat4();
    Mat4 local;
    Mat4::multiply(parentWorld.getInversed(), _physics3DObj->getWorldTransform(), &local);
    // A scaled parent leaves its inverse scale in the basis. With a parent scaled by 2 and an
    // object at x = 10, the position becomes 5 and the columns of length 0.5 go back to 1.
    normalizeBasis(&local);
    Mat4 mat;
    Mat4::multiply(local, _transformInPhysics, &mat);
    Vec3 scale;
    Quaternion rotation;
    Vec3 translation;
    mat.decompose(&scale, &rotation, &translation);
    rotation.normalize();
    // The decomposed scale is dropped: the node keeps its own.
    _owner->setPosition3D(translation);
    _owner->setRotationQuat(rotation);
}

void Physics3DComponent::joinTheScenesWorld()
{
    // A world joined earlier through addToPhysicsWorld is kept.
    if (!_physicsWorld && _owner) {
        if (Scene* scene = _owner->getScene()) {
            if (Physics3DWorld* world = scene->getPhysics3DWorld()) {
                addToPhysicsWorld(world);
            }
        }
    }
}

void Physics3DComponent::onEnter()
{
    Component::onEnter();
    joinTheScenesWorld();
}

void Physics3DComponent::onAdd()
{
    Component::onAdd();
    // Added to a node already on stage: it will not enter again.
    if (_owner && _owner->isRunning()) {
        joinTheScenesWorld();
    }
}

void Physics3DComponent::onExit()
{
    Component::onExit();
    addToPhysicsWorld(nullptr);
}

void Physics3DComponent::onRemove()
{
    Component::onRemove();
    addToPhysicsWorld(nullptr);
}

} // namespace kite
