#pragma once

#include "scene/navigation/NavMeshComponent.h"
#include "foundation/math/Vec3.h"

#include <recastnavigation/DetourCrowd.h>

#include <cstdint>
#include <functional>

class dtNavMeshQuery;

namespace kite {

class Node;

// Moves its owner node with a crowd agent of a navigation mesh: before the crowd update it
// hands the node's place and any pending move to the crowd, after it brings the node to where
// the crowd put the agent. Nothing in the game creates one.
class NavMeshAgent : public NavMeshComponent {
public:
    // The name it is kept under in its node's components.
    static const char* const COMPONENT_NAME;

    enum SyncFlag : int {
        NONE = 0,
        NODE_TO_AGENT = 1,
        AGENT_TO_NODE = 2,
        NODE_AND_AGENT = NODE_TO_AGENT | AGENT_TO_NODE,
    };
    // The crowd agent's states: 0 invalid, 1 walking, 2 on an off-mesh link.
    enum State : uint8_t { STATE_INVALID = 0, STATE_WALKING = 1, STATE_OFFMESH = 2 };

    // Called before every crowd update while the agent moves, with the time since the move
    // was asked for.
    using MoveCallback = std::function<void(NavMeshAgent* agent, float totalTimeAfterMove)>;

    static NavMeshAgent* create(const dtCrowdAgentParams& params);

    // The mesh's crowd and query and this agent's place in the crowd; null detaches.
    void setCrowd(dtCrowd* crowd, dtNavMeshQuery* query, int agentId);
    int getAgentId() const { return _agentId; }

    void setSyncFlag(int flags) { _syncFlag = flags; }
    int getSyncFlag() const { return _syncFlag; }
    // The parameters are handed to the crowd at the next node-to-agent synchronisation.
    void setParams(const dtCrowdAgentParams& params);
    const dtCrowdAgentParams& getParams() const { return _params; }
    void setAutoOrientation(bool enabled) { _autoOrientation = enabled; }
    // The node's forward direction, turned towards the agent's velocity.
    void setOrientationRefAxes(const Vec3& axis) { _rotRefAxes = axis; }
    // Asks for a move to the destination at the next pre-update.
    void move(const Vec3& destination, const MoveCallback& callback = nullptr);
    uint8_t getState() const { return _state; }
    float getTotalTimeAfterMove() const { return _totalTimeAfterMove; }

    void preUpdate(float dt);
    void postUpdate(float dt);

private:
    NavMeshAgent();
    ~NavMeshAgent() override;

    void joinNavMesh(NavMesh* navMesh) override;
    void leaveNavMesh(NavMesh* navMesh) override;

    void syncNodeToAgent();
    void requestMove();
    void syncAgentToNode();

    int _syncFlag = NODE_AND_AGENT;
    dtCrowdAgentParams _params{};
    Vec3 _destination;
    Vec3 _rotRefAxes{0.0f, 0.0f, -1.0f};
    // What the crowd gives an agent placed on the mesh; the first synchronisation hands it to
    // the crowd agent, so an invalid state here would freeze the agent for good.
    uint8_t _state = STATE_WALKING;
    bool _autoOrientation = true;
    int _agentId = -1;
    bool _needUpdateAgent = true;
    bool _needMove = false;
    float _totalTimeAfterMove = 0.0f;
    MoveCallback _moveCallback;
    dtCrowd* _crowd = nullptr;
    dtNavMeshQuery* _navMeshQuery = nullptr;
};

} // namespace kite
