/*
 * Checks the navigation helpers one at a time against Detour objects made by hand, with no scene
 * or director running. The debug drawer is fed primitives and vertices, and its recorded lists are
 * read back. Agents run on a one-polygon mesh through a fixture whose frame helper calls
 * preUpdate, the crowd's update and postUpdate in that order, so that a move reaches the crowd
 * before it steps and the node gets the result afterwards. The obstacle test calls the same two
 * hooks by hand on a tile cache that is never updated.
 */
#include "foundation/AutoreleasePool.h"
#include "scene/navigation/NavMeshAgent.h"
#include "scene/navigation/NavMeshDebugDraw.h"
#include "scene/navigation/NavMeshObstacle.h"
#include "scene/nodes/Node.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kite;

namespace {

float distance(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(NavMeshDebugDrawTest, CollectsPrimitivesAndTheirVertices)
{
    NavMeshDebugDraw draw;
    draw.vertex(1.0f, 2.0f, 3.0f, 0xffffffffu); // no open primitive: ignored
    // The mask is stored with the primitive, so switching it back on after the end must leave the
    // recorded lines with depth writes off.
    draw.depthMask(false);
    draw.begin(DU_DRAW_LINES, 2.0f);
    draw.begin(DU_DRAW_TRIS); // ignored while one is open: the vertices join the lines
    const float at[3] = {4.0f, 5.0f, 6.0f};
    draw.vertex(at, 0xff0000ffu);               // bytes from the lowest: 255, 0, 0, 255
    draw.vertex(0.0f, 0.0f, 0.0f, 0x80402010u, 0.5f, 0.5f);
    draw.end();
    draw.end(); // nothing open: ignored
    draw.depthMask(true);
    draw.begin(DU_DRAW_POINTS);
    draw.vertex(at, 0u);
    draw.end();
    // A kind with no GL mode of its own is stored as points, and a primitive closed without any
    // vertices still gets an entry.
    draw.begin(DU_DRAW_QUADS);
    draw.end();

    ASSERT_EQ(draw.getVertices().size(), 3u);
    const NavMeshDebugDraw::Vertex& red = draw.getVertices()[0];
    EXPECT_FLOAT_EQ(red.position[2], 6.0f);
    EXPECT_FLOAT_EQ(red.color[0], 1.0f);
    EXPECT_FLOAT_EQ(red.color[1], 0.0f);
    EXPECT_FLOAT_EQ(red.color[2], 0.0f);
    EXPECT_FLOAT_EQ(red.color[3], 1.0f);
    // 0x80402010 unpacks from the lowest byte as red 0x10, green 0x20, blue 0x40 and alpha 0x80,
    // each divided by 255.
    EXPECT_FLOAT_EQ(draw.getVertices()[1].color[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(draw.getVertices()[1].color[3], 0x80 / 255.0f);

    const std::vector<NavMeshDebugDraw::Primitive>& primitives = draw.getPrimitives();
    ASSERT_EQ(primitives.size(), 3u);
    EXPECT_EQ(primitives[0].type, static_cast<GLenum>(GL_LINES));
    EXPECT_FALSE(primitives[0].depthMask);
    EXPECT_FLOAT_EQ(primitives[0].size, 2.0f);
    // Start and end form a half-open range into the shared vertex list: the lines own vertices 0
    // and 1, and the points begin at 2.
    EXPECT_EQ(primitives[0].start, 0u);
    EXPECT_EQ(primitives[0].end, 2u);
    EXPECT_EQ(primitives[1].type, static_cast<GLenum>(GL_POINTS)) << "points are recorded";
    EXPECT_TRUE(primitives[1].depthMask);
    EXPECT_EQ(primitives[1].start, 2u);
    EXPECT_EQ(primitives[2].type, static_cast<GLenum>(GL_POINTS)) << "an unknown kind becomes points";

    draw.clear();
    EXPECT_TRUE(draw.getVertices().empty());
    EXPECT_TRUE(draw.getPrimitives().empty());
}

// A navigation mesh of one 10 x 10 square at y 0, with its query and a crowd.
class NavMeshFixture : public ::testing::Test {
protected:
    // Builds the mesh first, as the query and the crowd both need an initialised one. A failed
    // assertion leaves SetUp at once; the null defaults of the members then let TearDown free just
    // what was made.
    void SetUp() override
    {
        // Corners are in cells, not world units: 100 times the cell size of 0.1 gives the 10-unit
        // edge, and the zeroed bmin puts the first corner at the origin.
        const unsigned short verts[] = {0, 0, 0, 0, 0, 100, 100, 0, 100, 100, 0, 0};
        // A polygon takes twice nvp entries: 6 vertex indices, then 6 neighbours. 0xffff marks an
        // unused vertex slot in the first half and an edge without a neighbour in the second.
        const unsigned short polys[] = {0, 1, 2, 3, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
        // Detour's default filter passes only polygons that share a bit with its include flags, so
        // with flags 0 the square could not be walked on.
        const unsigned short flags[] = {1};
        const unsigned char areas[] = {0};
        dtNavMeshCreateParams params;
        std::memset(&params, 0, sizeof(params));
        params.verts = verts;
        params.vertCount = 4;
        params.polys = polys;
        params.polyFlags = flags;
        params.polyAreas = areas;
        params.polyCount = 1;
        params.nvp = 6;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.5f;
        params.bmax[0] = 10.0f;
        params.bmax[1] = 1.0f;
        params.bmax[2] = 10.0f;
        params.cs = 0.1f;
        params.ch = 0.1f;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        ASSERT_TRUE(dtCreateNavMeshData(&params, &data, &size));
        mesh = dtAllocNavMesh();
        // With DT_TILE_FREE_DATA the mesh owns the block that dtCreateNavMeshData allocated and
        // frees it with the tile, so data must not be freed here.
        ASSERT_TRUE(dtStatusSucceed(mesh->init(data, size, DT_TILE_FREE_DATA)));
        query = dtAllocNavMeshQuery();
        ASSERT_TRUE(dtStatusSucceed(query->init(mesh, 256)));
        crowd = dtAllocCrowd();
        ASSERT_TRUE(crowd->init(4, 1.0f, mesh));

        std::memset(&agentParams, 0, sizeof(agentParams));
        agentParams.radius = 0.5f;
        agentParams.height = 2.0f;
        agentParams.maxAcceleration = 8.0f;
        agentParams.maxSpeed = 3.0f;
        agentParams.collisionQueryRange = 6.0f;
        agentParams.pathOptimizationRange = 15.0f;
    }
    // The crowd and the query both point to the mesh, so it is freed after them. Clearing the pool
    // releases the nodes and agents the test created.
    void TearDown() override
    {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // One frame of the mesh's update as it drives its agents.
    void frame(NavMeshAgent* agent, float dt)
    {
        agent->preUpdate(dt);
        crowd->update(dt, nullptr);
        agent->postUpdate(dt);
    }

    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    dtCrowdAgentParams agentParams;
};

TEST_F(NavMeshFixture, AgentCarriesItsNodeTowardsTheDestination)
{
    Node* node = Node::create();
    node->setPosition3D(Vec3(2.0f, 0.0f, 2.0f));
    const float start[3] = {2.0f, 0.0f, 2.0f};
    // The crowd agent is made here and only its id goes to setCrowd. It starts at the node's
    // position so that both set out from one place.
    const int id = crowd->addAgent(start, &agentParams);
    ASSERT_GE(id, 0);

    NavMeshAgent* agent = NavMeshAgent::create(agentParams);
    agent->setOwner(node);
    agent->setCrowd(crowd, query, id);
    std::vector<float> times;
    const Vec3 destination(8.0f, 0.0f, 8.0f);
    agent->move(destination, [&times](NavMeshAgent*, float total) { times.push_back(total); });
    // The way is about 8.5 units, under 3 seconds at the full speed of 3, so 6.1 seconds leave
    // room for speeding up and braking.
    for (int i = 0; i < 61; ++i) {
        frame(agent, 0.1f);
    }
    EXPECT_EQ(agent->getState(), NavMeshAgent::STATE_WALKING);
    EXPECT_LT(distance(node->getPosition3D(), destination), 0.5f);
    ASSERT_EQ(times.size(), 61u);
    // 61 calls end at 6.0 and not 6.1: the clock starts afresh in the frame that hands the move
    // over, which leaves 60 steps of 0.1 to count.
    EXPECT_NEAR(times.back(), 6.0f, 1e-3f) << "the time since the move was handed to the crowd accumulates";

    // Without the agent-to-node flag the node stays where it is.
    const Vec3 reached = node->getPosition3D();
    agent->setSyncFlag(NavMeshAgent::NODE_TO_AGENT);
    // The crowd still gets a new destination, so a node that followed its agent would visibly
    // leave the place it had reached.
    agent->move(Vec3(2.0f, 0.0f, 8.0f));
    for (int i = 0; i < 10; ++i) {
        frame(agent, 0.1f);
    }
    EXPECT_FLOAT_EQ(node->getPositionX(), reached.x);
    EXPECT_FLOAT_EQ(node->getPositionZ(), reached.z);
}

// Without setCrowd the move cannot be handed over, so its clock is not started afresh: the two
// preUpdate calls add 0.1 each and the callback last sees 0.2.
TEST_F(NavMeshFixture, AnAgentWithoutACrowdDoesNothing)
{
    Node* node = Node::create();
    node->setPosition3D(Vec3(1.0f, 2.0f, 3.0f));
    NavMeshAgent* agent = NavMeshAgent::create(agentParams);
    agent->setOwner(node);
    float called = 0.0f;
    agent->move(Vec3(8.0f, 0.0f, 8.0f), [&called](NavMeshAgent*, float total) { called = total; });
    agent->preUpdate(0.1f);
    agent->postUpdate(0.1f);
    agent->preUpdate(0.1f);
    EXPECT_FLOAT_EQ(called, 0.2f) << "the move stays pending without a crowd";
    EXPECT_FLOAT_EQ(node->getPositionX(), 1.0f);
}

// Tiles are never built here, so the compressor only has to exist.
struct NoCompressor : dtTileCacheCompressor {
    // A plain copy is as long as its input, so the input size is also the upper bound.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed, const int,
                      int* compressedSize) override
    {
        std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int, int* bufferSize) override
    {
        std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

TEST(NavMeshObstacleTest, FollowsItsNodeAndLeadsItBack)
{
    // The cache keeps pointers to the allocator and the compressor, so both must outlive it; it is
    // freed at the end of the test, while these locals still stand.
    dtTileCacheAlloc allocator;
    NoCompressor compressor;
    dtTileCacheParams params;
    std::memset(&params, 0, sizeof(params));
    params.cs = 0.1f;
    params.ch = 0.1f;
    params.width = 32;
    params.height = 32;
    params.maxTiles = 4;
    params.maxObstacles = 8;
    dtTileCache* cache = dtAllocTileCache();
    ASSERT_TRUE(dtStatusSucceed(cache->init(&params, &allocator, &compressor, nullptr)));

    Node* parent = Node::create();
    parent->setPosition(10.0f, 0.0f);
    Node* node = Node::create();
    parent->addChild(node);
    node->setPosition3D(Vec3(-7.0f, 0.0f, 4.0f)); // world (3, 0, 4)
    const float where[3] = {3.0f, 0.0f, 4.0f};
    dtObstacleRef ref = 0;
    ASSERT_TRUE(dtStatusSucceed(cache->addObstacle(where, 1.0f, 2.0f, &ref)));

    NavMeshObstacle* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    obstacle->setOwner(node);
    obstacle->setTileCache(cache, ref);
    obstacle->setSyncFlag(NavMeshObstacle::NODE_AND_OBSTACLE);
    obstacle->preUpdate(0.1f);
    EXPECT_EQ(obstacle->getObstacleId(), ref) << "unmoved: kept";

    // World x becomes 10 - 5 = 5 while z stays 4, so a comparison that needed both axes to differ
    // would miss the move.
    node->setPositionX(-5.0f); // one axis only
    obstacle->preUpdate(0.1f);
    // Detour has no call to move an obstacle in place, so a move is a removal and a new entry with
    // a new ref. As the cache is never updated here, removed slots are not handed out again, and a
    // new entry takes a further one of the 8.
    const dtObstacleRef moved = obstacle->getObstacleId();
    EXPECT_NE(moved, ref) << "re-added at the node's new place";
    ASSERT_NE(cache->getObstacleByRef(moved), nullptr);
    EXPECT_FLOAT_EQ(cache->getObstacleByRef(moved)->cylinder.pos[0], 5.0f);

    obstacle->setRadius(1.5f);
    obstacle->preUpdate(0.1f);
    EXPECT_NE(obstacle->getObstacleId(), moved) << "a new radius re-adds too";

    // After the tile-cache update the node follows the obstacle, in its parent's space.
    node->setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
    // No preUpdate follows, so the radius of 9 never reaches the cache. postUpdate reads the
    // cached cylinder instead: world (5, 0, 4) less the parent's x of 10 gives the node x -5 and z
    // 4, and the cached radius of 1.5 replaces the 9.
    obstacle->setRadius(9.0f);
    obstacle->setSyncFlag(NavMeshObstacle::OBSTACLE_TO_NODE);
    obstacle->postUpdate(0.1f);
    EXPECT_FLOAT_EQ(node->getPositionX(), -5.0f);
    EXPECT_FLOAT_EQ(node->getPositionZ(), 4.0f);
    EXPECT_FLOAT_EQ(obstacle->getRadius(), 1.5f);
    EXPECT_FLOAT_EQ(obstacle->getHeight(), 2.0f);

    dtFreeTileCache(cache);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace
