/*
 * Trades positions between a scene node and a Detour crowd agent around each crowd update.
 * preUpdate writes the node's world position and any changed parameters into the agent, then
 * passes on a pending move; postUpdate reads the agent back and sets the node's position and
 * rotation. setCrowd must have supplied a crowd, a query and an index first: until then neither
 * direction does anything and a move stays pending. postUpdate also stores the agent's state, by
 * which the next preUpdate decides.
 */
#include "scene/navigation/NavMeshAgent.h"

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "scene/navigation/NavMesh.h"
#include "scene/nodes/Node.h"

#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <new>

namespace kite {

namespace {

// Velocities below this on every axis leave the node's orientation alone.
constexpr float kTurnSpeed = 0.3f;

// The identity when the node has no parent, since its world and local spaces are then the same.
Mat4 parentWorldToNode(const Node* owner)
{
    const Node* parent = owner->getParent();
    return parent ? parent->getWorldToNodeTransform() : Mat4();
}

} // namespace

const char* const NavMeshAgent::COMPONENT_NAME = "__kt_nav_mesh_agent";

NavMeshAgent::NavMeshAgent()
{
    _name = COMPONENT_NAME;
}

NavMeshAgent::~NavMeshAgent()
{
    leaveTheNavMesh();
}

void NavMeshAgent::joinNavMesh(NavMesh* navMesh)
{
    navMesh->addNavMeshAgent(this);
}

void NavMeshAgent::leaveNavMesh(NavMesh* navMesh)
{
    navMesh->removeNavMeshAgent(this);
}

NavMeshAgent* NavMeshAgent::create(const dtCrowdAgentParams& params)
{
    NavMeshAgent* agent = new (std::nothrow) NavMeshAgent();
    if (agent && agent->init()) {
        agent->_params = params;
        agent->autorelease();
        return agent;
    }
    delete agent;
    return nullptr;
}

void NavMeshAgent::setCrowd(dtCrowd* crowd, dtNavMeshQuery* query, int agentId)
{
    _crowd = crowd;
    _navMeshQuery = query;
    _agentId = agentId;
    _needUpdateAgent = true;
}

void NavMeshAgent::setParams(const dtCrowdAgentParams& params)
{
    _params = params;
    _needUpdateAgent = true;
}

void NavMeshAgent::move(const Vec3& destination, const MoveCallback& callback)
{
    _destination = destination;
    _moveCallback = callback;
    _needMove = true;
}

void NavMeshAgent::preUpdate(float dt)
{
    if (_state != STATE_INVALID) {
        _totalTimeAfterMove += dt;
        if (_moveCallback) {
            _moveCallback(this, _totalTimeAfterMove);
        }
    }
    if ((_syncFlag & NODE_TO_AGENT) != 0) {
        syncNodeToAgent();
    }
    // The flag stays set while the agent crosses an off-mesh link, so the move waits until
    // postUpdate has read back another state.
    if (_needMove && _crowd && _navMeshQuery && _state != STATE_OFFMESH) {
        requestMove();
    }
}

void NavMeshAgent::syncNodeToAgent()
{
    dtCrowdAgent* agent = _crowd && _owner ? _crowd->getEditableAgent(_agentId) : nullptr;
    if (!agent) {
        return;
    }
    const Mat4 world = _owner->getNodeToWorldTransform();
    agent->npos[0] = world.m[12];
    agent->npos[1] = world.m[13];
    agent->npos[2] = world.m[14];
    // A missing agent returns above with the flag still set, so the parameters go over on a later
    // call.
    if (_needUpdateAgent) {
        _crowd->updateAgentParameters(_agentId, &_params);
        agent->state = _state;
        _needUpdateAgent = false;
    }
}

void NavMeshAgent::requestMove()
{
    _state = STATE_WALKING;
    _totalTimeAfterMove = 0.0f;
    const float destination[3] = {_destination.x, _destination.y, _destination.z};
    float nearest[3] = {_destination.x, _destination.y, _destination.z};
    // Stays 0 when the search box around the destination holds no polygon. Detour then refuses the
    // target, and the request is not repeated, because _needMove is cleared either way.
    dtPolyRef polygon = 0;
    _navMeshQuery->findNearestPoly(destination, _crowd->getQueryExtents(),
                                   _crowd->getFilter(_params.queryFilterType), &polygon, nearest);
    _crowd->requestMoveTarget(_agentId, polygon, nearest);
    _needMove = false;
}

void NavMeshAgent::postUpdate(float)
{
    if ((_syncFlag & AGENT_TO_NODE) != 0) {
        syncAgentToNode();
    }
}

void NavMeshAgent::syncAgentToNode()
{
    const dtCrowdAgent* agent = _crowd && _owner ? _crowd->getAgent(_agentId) : nullptr;
    if (!agent) {
        return;
    }
    // The crowd works in world space, the node in its parent's. A weight of 1 lets the parent's
    // translation count for the position; the velocity below takes 0, as a direction must not be
    // shifted.
    const Mat4 toParent = parentWorldToNode(_owner);
    Vec3 position;
    toParent.transformVector(agent->npos[0], agent->npos[1], agent->npos[2], 1.0f, &position);
    _owner->setPosition3D(position);
    _state = agent->state;

    if (!_autoOrientation) {
        return;
    }
    if (std::fabs(agent->vel[0]) > kTurnSpeed || std::fabs(agent->vel[1]) > kTurnSpeed
        || std::fabs(agent->vel[2]) > kTurnSpeed) {
        Vec3 direction;
        toParent.transformVector(agent->vel[0], agent->vel[1], agent->vel[2], 0.0f, &direction);
        direction.normalize();
        Vec3 axis = _rotRefAxes;
        axis.normalize();
        Vec3 turnAxis;
        // With the axis (0, 0, -1) and a course of (1, 0, 0) the cross product is (0, -1, 0) and
        // the cosine 0: a quarter turn about -y.
        Vec3::cross(axis, direction, &turnAxis);
        // Held to [-1, 1]: rounding must not turn a straight-ahead course into no angle at all.
        const float cosine = std::fmax(-1.0f, std::fmin(1.0f, axis.dot(direction)));
        _owner->setRotationQuat(Quaternion(turnAxis, std::acos(cosine)));
    }
}

} // namespace kite
