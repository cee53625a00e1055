/*
 * Keeps membership of a mesh in step with the node's time on stage. Joining and leaving go through
 * the derived class's hooks, and the mesh answers through setNavMesh; a non-null _navMesh is what
 * marks the component as joined.
 */
#include "scene/navigation/NavMeshComponent.h"

#include "scene/navigation/NavMesh.h"
#include "scene/nodes/Node.h"
#include "scene/nodes/Scene.h"

namespace kite {

NavMeshComponent::~NavMeshComponent()
{
    KITE_SAFE_RELEASE(_navMesh);
}

void NavMeshComponent::setNavMesh(NavMesh* navMesh)
{
    if (navMesh != _navMesh) {
        // Retained before the old mesh is released, with the member switched in between, so it
        // never points at a mesh already let go.
        KITE_SAFE_RETAIN(navMesh);
        NavMesh* old = _navMesh;
        _navMesh = navMesh;
        KITE_SAFE_RELEASE(old);
    }
}

void NavMeshComponent::joinTheScenesNavMesh()
{
    // Already joined: a component both added and entered joins once.
    if (_navMesh || !_owner) {
        return;
    }
    if (Scene* scene = _owner->getScene()) {
        if (NavMesh* navMesh = scene->getNavMesh()) {
            joinNavMesh(navMesh);
        }
    }
}

void NavMeshComponent::leaveTheNavMesh()
{
    if (_navMesh) {
        leaveNavMesh(_navMesh);
    }
}

void NavMeshComponent::onEnter()
{
    Component::onEnter();
    joinTheScenesNavMesh();
}

void NavMeshComponent::onExit()
{
    Component::onExit();
    leaveTheNavMesh();
}

void NavMeshComponent::onAdd()
{
    Component::onAdd();
    // Added to a node already on stage: it will not enter again.
    if (_owner && _owner->isRunning()) {
        joinTheScenesNavMesh();
    }
}

void NavMeshComponent::onRemove()
{
    leaveTheNavMesh();
    Component::onRemove();
}

} // namespace kite
