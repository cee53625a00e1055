#pragma once

#include "scene/nodes/Component.h"

namespace kite {

class NavMesh;

// A component that lives on a navigation mesh (an agent or an obstacle): it joins the mesh of
// the scene its node enters and leaves it on exit, removal or destruction, holding the mesh
// while it is on it.
class NavMeshComponent : public Component {
public:
    // Set by the mesh itself as the component joins (retained) and leaves it.
    void setNavMesh(NavMesh* navMesh);
    NavMesh* getNavMesh() const { return _navMesh; }

    void onEnter() override;
    void onExit() override;
    void onAdd() override;
    void onRemove() override;

protected:
    NavMeshComponent() = default;
    ~NavMeshComponent() override;

    // The mesh's add or remove operation for this kind of member.
    virtual void joinNavMesh(NavMesh* navMesh) = 0;
    virtual void leaveNavMesh(NavMesh* navMesh) = 0;
    // Derived destructors call it, while the member is still whole.
    void leaveTheNavMesh();

private:
    void joinTheScenesNavMesh();

    NavMesh* _navMesh = nullptr;
};

} // namespace kite
