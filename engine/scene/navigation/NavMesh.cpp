/*
 * Registers agents and obstacles with a Detour crowd and tile cache, steps them together and draws
 * their state for debugging. Adding a member creates its Detour counterpart at its node's world
 * position and hands the member the handle; removing takes both away again. The member lists hold
 * plain pointers, and a member's own mesh pointer tells whether it still belongs here. debugDraw
 * empties the drawer, lets dtDraw fill it and then queues the result.
 */
#include "scene/navigation/NavMesh.h"

#include "foundation/Log.h"
#include "foundation/Vector.h"
#include "foundation/math/Mat4.h"
#include "scene/navigation/NavMeshAgent.h"
#include "scene/navigation/NavMeshObstacle.h"
#include "scene/nodes/Node.h"

#include <recastnavigation/DebugDraw.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourDebugDraw.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <algorithm>

namespace kite {

namespace {

// Elements 12 to 14 are the translation of the node-to-world matrix, so the offsets of all parents
// are included.
Vec3 worldPosition(const Node* node)
{
    const Mat4 world = node->getNodeToWorldTransform();
    return Vec3(world.m[12], world.m[13], world.m[14]);
}

// The colour of an agent by where its move request stands.
unsigned int agentStateColor(unsigned char targetState, int alpha)
{
    switch (targetState) {
    case DT_CROWDAGENT_TARGET_FAILED:
        return duRGBA(255, 32, 16, alpha);
    case DT_CROWDAGENT_TARGET_REQUESTING:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE:
        return duRGBA(208, 192, 224, alpha);
    case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH:
        return duRGBA(173, 109, 237, alpha);
    case DT_CROWDAGENT_TARGET_VELOCITY:
        return duRGBA(141, 237, 109, alpha);
    // Agents without a target and agents whose target is already valid both end up here.
    default:
        return duRGBA(220, 220, 220, alpha);
    }
}

// Runs the hook of each member still on the mesh when its turn comes, from a held copy: a
// hook may take members off the mesh (skipped from then on) or put new ones on (they wait for
// the next update).
template <typename Member, typename Hook>
void forEachMember(const std::vector<Member*>& live, const NavMesh* mesh, Hook hook)
{
    // Removal sets the member's mesh to null and a move sets it to another mesh, so this one
    // comparison skips both.
    forEachHeldMember(live, [mesh](Member* member) { return member->getNavMesh() == mesh; }, hook);
}

} // namespace

NavMesh::NavMesh() = default;

NavMesh::~NavMesh()
{
    // Agents and obstacles hold this mesh while they are on it, so none is left here.
    dtFreeCrowd(_crowd);
    // The query works on the mesh, so it goes first. The allocator, compressor and mesh process
    // are members, destroyed only after this body, and so outlive the tile cache that uses them.
    // Detour's free functions accept null, which covers parts that were never created.
    dtFreeNavMeshQuery(_navMeshQuery);
    dtFreeNavMesh(_navMesh);
    dtFreeTileCache(_tileCache);
}

void NavMesh::update(float dt)
{
    // Whatever the pre-updates hand to Detour is in place before it steps, and the post-updates
    // below see the result of that same step.
    forEachMember(_agents, this, [dt](NavMeshAgent* agent) { agent->preUpdate(dt); });
    forEachMember(_obstacles, this, [dt](NavMeshObstacle* obstacle) { obstacle->preUpdate(dt); });
    if (_crowd) {
        _crowd->update(dt, nullptr);
    }
    if (_tileCache) {
        // Detour rebuilds at most one tile a call, so an obstacle touching four tiles needs at
        // least four updates before it has cut them all.
        _tileCache->update(dt, _navMesh);
    }
    forEachMember(_agents, this, [dt](NavMeshAgent* agent) { agent->postUpdate(dt); });
    forEachMember(_obstacles, this, [dt](NavMeshObstacle* obstacle) { obstacle->postUpdate(dt); });
}

bool NavMesh::addNavMeshAgent(NavMeshAgent* agent)
{
    // Adding an agent that is already here succeeds without a second crowd slot; only null fails
    // at this point.
    if (!agent || agent->getNavMesh() == this) {
        return agent != nullptr;
    }
    if (!agent->getOwner()) {
        log("NavMesh: an agent needs its node before it joins a mesh");
        return false;
    }
    // An agent has room for one crowd and one id, so it gives up its old slot first. If the crowd
    // below then refuses it, it is on no mesh.
    if (NavMesh* other = agent->getNavMesh()) {
        other->removeNavMeshAgent(agent);
    }
    const Vec3 at = worldPosition(agent->getOwner());
    const float position[3] = {at.x, at.y, at.z};
    // The id is the agent's slot in the crowd, or -1 when every slot is taken.
    const int id = _crowd->addAgent(position, &agent->getParams());
    if (id < 0) {
        log("NavMesh: the crowd has no room for another agent");
        return false;
    }
    agent->setCrowd(_crowd, _navMeshQuery, id);
    agent->setNavMesh(this);
    _agents.push_back(agent);
    return true;
}

void NavMesh::removeNavMeshAgent(NavMeshAgent* agent)
{
    auto found = std::find(_agents.begin(), _agents.end(), agent);
    // An agent that is not on this mesh is left untouched, so a second removal does nothing.
    if (found == _agents.end()) {
        return;
    }
    _agents.erase(found);
    // The id must still be the agent's own here; the next call clears it.
    _crowd->removeAgent(agent->getAgentId());
    agent->setCrowd(nullptr, nullptr, -1);
    // Comes last because the agent holds this mesh: letting go may drop the last reference, so no
    // member may be used afterwards.
    agent->setNavMesh(nullptr);
}

bool NavMesh::addNavMeshObstacle(NavMeshObstacle* obstacle)
{
    if (!obstacle || obstacle->getNavMesh() == this) {
        return obstacle != nullptr;
    }
    if (!obstacle->getOwner()) {
        log("NavMesh: an obstacle needs its node before it joins a mesh");
        return false;
    }
    if (NavMesh* other = obstacle->getNavMesh()) {
        other->removeNavMeshObstacle(obstacle);
    }
    const Vec3 at = worldPosition(obstacle->getOwner());
    const float position[3] = {at.x, at.y, at.z};
    dtObstacleRef id = 0;
    // This only queues a request; the tiles are cut by later tile-cache updates. The position is
    // the centre of the cylinder's base. It fails when the obstacle slots or the request queue are
    // full.
    if (dtStatusFailed(_tileCache->addObstacle(position, obstacle->getRadius(), obstacle->getHeight(), &id))) {
        log("NavMesh: the tile cache has no room for another obstacle");
        return false;
    }
    obstacle->setTileCache(_tileCache, id);
    obstacle->setNavMesh(this);
    _obstacles.push_back(obstacle);
    return true;
}

void NavMesh::removeNavMeshObstacle(NavMeshObstacle* obstacle)
{
    auto found = std::find(_obstacles.begin(), _obstacles.end(), obstacle);
    if (found == _obstacles.end()) {
        return;
    }
    _obstacles.erase(found);
    // Also just a request: the ground opens again once later updates have rebuilt the tiles.
    _tileCache->removeObstacle(obstacle->getObstacleId());
    obstacle->setTileCache(nullptr, 0);
    // Last for the same reason as with agents: this may release the final reference to the mesh.
    obstacle->setNavMesh(nullptr);
}

void NavMesh::debugDraw(Renderer* renderer)
{
    if (!_isDebugDrawEnabled) {
        return;
    }
    // Without this, the shapes of earlier frames would pile up in the drawer.
    _debugDraw.clear();
    dtDraw();
    _debugDraw.draw(renderer);
}

void NavMesh::dtDraw()
{
    drawOffMeshConnections();
    // The layers are translucent; with depth writes off they blend instead of hiding one another.
    // The last line turns writes back on.
    _debugDraw.depthMask(false);
    // The closed list is the set of polygons visited by the latest search of the shared query, so
    // the picture changes with whoever used that query last.
    duDebugDrawNavMeshWithClosedList(&_debugDraw, *_navMesh, *_navMeshQuery,
                                     DU_DRAWNAVMESH_OFFMESHCONS | DU_DRAWNAVMESH_CLOSEDLIST);
    drawObstacles();
    drawAgents();
    _debugDraw.depthMask(true);
}

void NavMesh::drawOffMeshConnections()
{
    const unsigned int baseColor = duRGBA(0, 0, 0, 64);
    const unsigned int linkColor = duRGBA(192, 0, 128, 192);
    _debugDraw.begin(DU_DRAW_LINES, 2.0f);
    for (int i = 0; i < _geomData.offMeshConCount; ++i) {
        // Six floats a connection, start and then end: connection 2 begins at index 12.
        const float* v = &_geomData.offMeshConVerts[static_cast<size_t>(i) * 6];
        const float radius = _geomData.offMeshConRads[static_cast<size_t>(i)];
        _debugDraw.vertex(v[0], v[1], v[2], baseColor);
        _debugDraw.vertex(v[0], v[1] + 0.2f, v[2], baseColor);
        _debugDraw.vertex(v[3], v[4], v[5], baseColor);
        _debugDraw.vertex(v[3], v[4] + 0.2f, v[5], baseColor);
        // The append forms add to the line batch already open; the duDebugDraw calls would begin a
        // batch of their own.
        duAppendCircle(&_debugDraw, v[0], v[1] + 0.1f, v[2], radius, baseColor);
        duAppendCircle(&_debugDraw, v[3], v[4] + 0.1f, v[5], radius, baseColor);
        // Bit 0 marks a two-way link, which gets an arrowhead at its start as well as at its end.
        const bool both = (_geomData.offMeshConDirs[static_cast<size_t>(i)] & 1) != 0;
        duAppendArc(&_debugDraw, v[0], v[1], v[2], v[3], v[4], v[5], 0.25f, both ? 0.6f : 0.0f, 0.6f, linkColor);
    }
    _debugDraw.end();
}

void NavMesh::drawObstacles()
{
    // The count is the capacity of the tile cache, not the number in use, hence the check for
    // empty slots.
    for (int i = 0; i < _tileCache->getObstacleCount(); ++i) {
        const dtTileCacheObstacle* obstacle = _tileCache->getObstacle(i);
        if (obstacle->state == DT_OBSTACLE_EMPTY) {
            continue;
        }
        float bmin[3];
        float bmax[3];
        _tileCache->getObstacleBounds(obstacle, bmin, bmax);
        // Yellow while being added, orange once in place, red while being removed.
        unsigned int color = 0;
        if (obstacle->state == DT_OBSTACLE_PROCESSING) {
            color = duRGBA(255, 255, 0, 128);
        } else if (obstacle->state == DT_OBSTACLE_PROCESSED) {
            color = duRGBA(255, 192, 0, 192);
        } else if (obstacle->state == DT_OBSTACLE_REMOVING) {
            color = duRGBA(220, 0, 0, 128);
        }
        duDebugDrawCylinder(&_debugDraw, bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2], color);
        duDebugDrawCylinderWire(&_debugDraw, bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2],
                                duDarkenCol(color), 2.0f);
    }
}

void NavMesh::drawAgents()
{
    // Two passes, so that the rings and arrows of all agents are drawn after every body and are
    // not covered by a neighbour.
    for (const NavMeshAgent* agent : _agents) {
        const dtCrowdAgent* ag = agent ? _crowd->getAgent(agent->getAgentId()) : nullptr;
        if (!ag || !ag->active) {
            continue;
        }
        const float* p = ag->npos;
        const float r = ag->params.radius;
        const float h = ag->params.height;
        duDebugDrawCircle(&_debugDraw, p[0], p[1], p[2], r, duRGBA(0, 0, 0, 32), 2.0f);
        // The body starts a tenth of the radius above the ground, 0.06 for a radius of 0.6, to
        // stay clear of the circle drawn there.
        duDebugDrawCylinder(&_debugDraw, p[0] - r, p[1] + r * 0.1f, p[2] - r, p[0] + r, p[1] + h, p[2] + r,
                            agentStateColor(ag->targetState, 128));
    }
    for (const NavMeshAgent* agent : _agents) {
        const dtCrowdAgent* ag = agent ? _crowd->getAgent(agent->getAgentId()) : nullptr;
        if (!ag || !ag->active) {
            continue;
        }
        const float* p = ag->npos;
        const float* v = ag->vel;
        const float r = ag->params.radius;
        const float h = ag->params.height;
        duDebugDrawCircle(&_debugDraw, p[0], p[1] + h, p[2], r, agentStateColor(ag->targetState, 192), 2.0f);
        // The arrow is the velocity itself, so its tip shows where the agent would be after one
        // second: at speed 3 it is 3 units long.
        duDebugDrawArrow(&_debugDraw, p[0], p[1] + h, p[2], p[0] + v[0], p[1] + h + v[1], p[2] + v[2], 0.0f, 0.4f,
                         duRGBA(0, 0, 0, 160), 2.0f);
    }
}

} // namespace kite
