#pragma once

#include "scene/navigation/NavMeshComponent.h"

#include <recastnavigation/DetourTileCache.h>

namespace kite {

class Node;

// Registers its owner node as a cylindrical obstacle in a navigation mesh's tile cache and
// keeps the two in step: before the tile-cache update the obstacle follows the node, after it
// the node follows the obstacle. Nothing in the game creates one.
class NavMeshObstacle : public NavMeshComponent {
public:
    // The name it is kept under in its node's components.
    static const char* const COMPONENT_NAME;

    enum SyncFlag : int {
        NONE = 0,
        NODE_TO_OBSTACLE = 1,
        OBSTACLE_TO_NODE = 2,
        NODE_AND_OBSTACLE = NODE_TO_OBSTACLE | OBSTACLE_TO_NODE,
    };

    static NavMeshObstacle* create(float radius, float height);

    // The mesh's tile cache and this obstacle's entry in it; null detaches.
    void setTileCache(dtTileCache* tileCache, dtObstacleRef obstacleId);
    dtObstacleRef getObstacleId() const { return _obstacleId; }

    void setSyncFlag(int flags) { _syncFlag = flags; }
    int getSyncFlag() const { return _syncFlag; }
    void setRadius(float radius) { _radius = radius; }
    float getRadius() const { return _radius; }
    void setHeight(float height) { _height = height; }
    float getHeight() const { return _height; }

    void preUpdate(float dt);
    void postUpdate(float dt);

private:
    NavMeshObstacle();
    ~NavMeshObstacle() override;

    void joinNavMesh(NavMesh* navMesh) override;
    void leaveNavMesh(NavMesh* navMesh) override;

    int _syncFlag = NODE_TO_OBSTACLE;
    float _radius = 0.0f;
    float _height = 0.0f;
    dtObstacleRef _obstacleId = 0;
    dtTileCache* _tileCache = nullptr;
};

} // namespace kite
