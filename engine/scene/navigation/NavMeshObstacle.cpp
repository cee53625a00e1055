/*
 * Keeps a Detour tile-cache cylinder and its owner node matched in both directions. setTileCache
 * supplies the cache and the obstacle's reference, and until then both updates return at once.
 * preUpdate pushes the node's world position and the stored size into the cache; postUpdate reads
 * the cylinder back into the node and the size fields. Each runs only when its sync flag is set.
 */
#include "scene/navigation/NavMeshObstacle.h"

#include "foundation/math/Mat4.h"
#include "scene/navigation/NavMesh.h"
#include "scene/nodes/Node.h"

#include <new>

namespace kite {

const char* const NavMeshObstacle::COMPONENT_NAME = "__kt_nav_mesh_obstacle";

NavMeshObstacle::NavMeshObstacle()
{
    _name = COMPONENT_NAME;
}

NavMeshObstacle::~NavMeshObstacle()
{
    // Done here because in a base destructor a virtual call no longer reaches this class's
    // leaveNavMesh.
    leaveTheNavMesh();
}

void NavMeshObstacle::joinNavMesh(NavMesh* navMesh)
{
    navMesh->addNavMeshObstacle(this);
}

void NavMeshObstacle::leaveNavMesh(NavMesh* navMesh)
{
    navMesh->removeNavMeshObstacle(this);
}

NavMeshObstacle* NavMeshObstacle::create(float radius, float height)
{
    NavMeshObstacle* obstacle = new (std::nothrow) NavMeshObstacle();
    if (obstacle && obstacle->init()) {
        obstacle->_radius = radius;
        obstacle->_height = height;
        obstacle->autorelease();
        return obstacle;
    }
    delete obstacle;
    return nullptr;
}

void NavMeshObstacle::setTileCache(dtTileCache* tileCache, dtObstacleRef obstacleId)
{
    _tileCache = tileCache;
    _obstacleId = obstacleId;
}

void NavMeshObstacle::preUpdate(float)
{
    if ((_syncFlag & NODE_TO_OBSTACLE) == 0 || !_tileCache || !_owner) {
        return;
    }
    const dtTileCacheObstacle* obstacle = _tileCache->getObstacleByRef(_obstacleId);
    if (!obstacle) {
        return;
    }
    const Mat4 world = _owner->getNodeToWorldTransform();
    const float position[3] = {world.m[12], world.m[13], world.m[14]};
    const dtObstacleCylinder& cylinder = obstacle->cylinder;
    // A move along any axis counts, not only one along all three.
    const bool moved = cylinder.pos[0] != position[0] || cylinder.pos[1] != position[1]
                       || cylinder.pos[2] != position[2];
    if (moved || cylinder.radius != _radius || cylinder.height != _height) {
        // The cylinder is replaced, not edited, so its reference changes. If adding fails the
        // reference is 0, which finds no obstacle, and later updates return early.
        _tileCache->removeObstacle(_obstacleId);
        dtObstacleRef added = 0;
        _tileCache->addObstacle(position, _radius, _height, &added);
        _obstacleId = added;
    }
}

void NavMeshObstacle::postUpdate(float)
{
    if ((_syncFlag & OBSTACLE_TO_NODE) == 0 || !_tileCache || !_owner) {
        return;
    }
    const dtTileCacheObstacle* obstacle = _tileCache->getObstacleByRef(_obstacleId);
    if (!obstacle) {
        return;
    }
    const dtObstacleCylinder& cylinder = obstacle->cylinder;
    Vec3 position(cylinder.pos[0], cylinder.pos[1], cylinder.pos[2]);
    // The cylinder is in world space but a node's position is relative to its parent: under a
    // parent shifted by (10, 0, 0), a cylinder at (12, 0, 5) puts the node at (2, 0, 5).
    if (const Node* parent = _owner->getParent()) {
        parent->getWorldToNodeTransform().transformVector(cylinder.pos[0], cylinder.pos[1], cylinder.pos[2], 1.0f,
                                                         &position);
    }
    _owner->setPosition3D(position);
    _radius = cylinder.radius;
    _height = cylinder.height;
}

} // namespace kite
