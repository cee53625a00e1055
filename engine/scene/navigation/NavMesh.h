#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Vec3.h"
#include "scene/navigation/NavMeshDebugDraw.h"

#include <memory>
#include <vector>

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtTileCache;
struct dtTileCacheAlloc;
struct dtTileCacheCompressor;
struct dtTileCacheMeshProcess;

namespace kite {

class NavMeshAgent;
class NavMeshObstacle;
class Renderer;

// How a navigation mesh is made from triangles, in world units.
struct NavMeshBuildSettings {
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    float agentRadius = 0.6f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.9f;
    // Degrees.
    float agentMaxSlope = 45.0f;
    // Cells along each side of a tile.
    int tileSize = 48;
    int maxAgents = 128;
    int maxObstacles = 128;
};

// A link the triangles do not show (a jump, a ladder): from start to end, taken within
// radius of its ends.
struct NavMeshOffMeshConnection {
    Vec3 start;
    Vec3 end;
    float radius = 0.5f;
    bool bidirectional = true;
};

// A scene's navigation mesh: Recast builds it from triangles into Detour tiles kept by a tile
// cache (so that cylindrical obstacles can cut it at run time), with one query and one crowd
// whose agents walk on it. Agents and obstacles are components of nodes; they join the mesh
// of the scene their node enters. Main thread only.
class NavMesh : public Ref {
public:
    // The triangles' vertices and their indices, three a triangle. Null, with a log line that
    // names the step, for no triangles, an index out of range, bad settings or a failed step.
    static NavMesh* create(const std::vector<Vec3>& vertices, const std::vector<int>& indices,
                           const NavMeshBuildSettings& settings = NavMeshBuildSettings(),
                           const std::vector<NavMeshOffMeshConnection>& offMeshConnections = {});

    // The agents' and obstacles' pre-updates, the crowd and the tile cache, then their
    // post-updates.
    void update(float dt);

    void setDebugDrawEnable(bool enable) { _isDebugDrawEnabled = enable; }
    bool isDebugDrawEnabled() const { return _isDebugDrawEnabled; }
    // While enabled: the drawer filled anew and queued.
    void debugDraw(Renderer* renderer);
    // Off-mesh connections, the mesh with its closed list, obstacles and agents.
    void dtDraw();
    NavMeshDebugDraw& getDebugDraw() { return _debugDraw; }

    // A crowd agent at its node's world position; false without a node or room in the crowd.
    // The agent is not retained: it leaves the mesh before it goes.
    bool addNavMeshAgent(NavMeshAgent* agent);
    void removeNavMeshAgent(NavMeshAgent* agent);
    // A tile-cache obstacle at its node's world position; not retained either.
    bool addNavMeshObstacle(NavMeshObstacle* obstacle);
    void removeNavMeshObstacle(NavMeshObstacle* obstacle);

    dtNavMesh* getDetourNavMesh() const { return _navMesh; }
    dtNavMeshQuery* getNavMeshQuery() const { return _navMeshQuery; }
    dtCrowd* getCrowd() const { return _crowd; }
    dtTileCache* getTileCache() const { return _tileCache; }

    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // The off-mesh connections as Detour takes them.
    struct GeomData {
        std::vector<float> offMeshConVerts;
        std::vector<float> offMeshConRads;
        std::vector<unsigned char> offMeshConDirs;
        std::vector<unsigned char> offMeshConAreas;
        std::vector<unsigned short> offMeshConFlags;
        std::vector<unsigned int> offMeshConIds;
        int offMeshConCount = 0;
    };

protected:
    NavMesh();
    ~NavMesh() override;

private:
    bool build(const std::vector<Vec3>& vertices, const std::vector<int>& indices,
               const NavMeshBuildSettings& settings, const std::vector<NavMeshOffMeshConnection>& offMeshConnections);
    void drawOffMeshConnections();
    void drawObstacles();
    void drawAgents();

    dtNavMesh* _navMesh = nullptr;
    dtNavMeshQuery* _navMeshQuery = nullptr;
    dtCrowd* _crowd = nullptr;
    dtTileCache* _tileCache = nullptr;
    std::unique_ptr<dtTileCacheAlloc> _allocator;
    std::unique_ptr<dtTileCacheCompressor> _compressor;
    std::unique_ptr<dtTileCacheMeshProcess> _meshProcess;
    GeomData _geomData;
    std::vector<NavMeshAgent*> _agents;
    std::vector<NavMeshObstacle*> _obstacles;
    NavMeshDebugDraw _debugDraw;
    bool _isDebugDrawEnabled = false;
};

} // namespace kite
