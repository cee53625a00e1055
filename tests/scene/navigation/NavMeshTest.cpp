/*
 * Runs whole navigation meshes inside running scenes. Small triangle lists are built into a mesh,
 * which the fixture gives to a scene; agents and obstacles are components of nodes in that scene
 * and join the mesh once start() runs it. The tests then step frames and look at node positions,
 * callback times and the vertices of the debug drawer. The fixture's scene and mesh pointers refer
 * to the latest freshScene() call, so a test that calls it again must add its nodes anew. Building
 * without a scene is checked apart, through log lines caught by a replacement console sink.
 */
#include "scene/SceneTestSupport.h"

#include "foundation/Log.h"
#include "scene/navigation/NavMesh.h"
#include "scene/navigation/NavMeshAgent.h"
#include "scene/navigation/NavMeshObstacle.h"

#include <recastnavigation/DebugDraw.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourTileCache.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Triangles for quads and boxes, in world units.
struct Geometry {
    std::vector<Vec3> vertices;
    std::vector<int> indices;

    // A floor at height y, facing up.
    void floor(float x0, float z0, float x1, float z1, float y = 0)
    {
        // Shapes share both lists, so each offsets its indices by the vertices already there: a
        // box added after one floor starts at vertex 4.
        const int base = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(), {Vec3(x0, y, z0), Vec3(x0, y, z1), Vec3(x1, y, z1), Vec3(x1, y, z0)});
        // The winding decides which side faces up: corner 0 to 1 runs along z, then on to corner 2
        // along x, which gives a normal of +y as long as x0 < x1 and z0 < z1. Recast marks only
        // upward faces as walkable.
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // A closed box.
    void box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        const int base = static_cast<int>(vertices.size());
        // The bits of i pick the corner: bit 0 for x, bit 1 for y and bit 2 for z, so corner 6 is
        // (x0, y1, z1).
        for (int i = 0; i < 8; ++i) {
            vertices.emplace_back((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
        }
        // Faces are wound to point outwards, in the order -x, +x, -y, +y, -z, +z. Each is split
        // into two triangles along the diagonal from its first to its third corner.
        const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (const auto& f : faces) {
            indices.insert(indices.end(), {base + f[0], base + f[1], base + f[2], base + f[0], base + f[2], base + f[3]});
        }
    }
};

// In cells, the agent has a radius of 2, a height of 10 and a climb of 3, and a tile is 32 cells
// or 6.4 units wide. Geometry in the tests is sized against these: the wall's height of 2, for
// one, is well above the climb of 0.6, so it cannot be stepped onto.
NavMeshBuildSettings settings()
{
    NavMeshBuildSettings s;
    s.cellSize = 0.2f;
    s.cellHeight = 0.2f;
    s.agentRadius = 0.4f;
    s.agentHeight = 2.0f;
    s.agentMaxClimb = 0.6f;
    s.tileSize = 32;
    return s;
}

// Floor A (x 0 to 10) with a wall across most of it at x = 5 (z 0 to 7), then a gap, then
// floor B (x 12 to 16), reached only by a link from A.
NavMesh* floorWithWallAndGap()
{
    Geometry g;
    g.floor(0, 0, 10, 10);
    g.box(4.8f, 0, 0, 5.2f, 2, 7);
    g.floor(12, 0, 16, 10);
    NavMeshOffMeshConnection link;
    // The mesh stays the agent's radius of 0.4 away from floor edges, so the walkable part of A
    // ends near x 9.6 and that of B begins near 12.4. Both ends of the link lie about 0.3 inside,
    // where there is ground to attach to.
    link.start = Vec3(9.3f, 0, 5);
    link.end = Vec3(12.7f, 0, 5);
    link.radius = 0.5f;
    return NavMesh::create(g.vertices, g.indices, settings(), {link});
}

dtCrowdAgentParams agentParams()
{
    // The braces zero the fields that are not set below. The two ranges scale with the radius: 0.4
    // gives 4.8 for collisions and 12 for path optimisation.
    dtCrowdAgentParams p{};
    p.radius = 0.4f;
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = 3.5f;
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.separationWeight = 2.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO
                    | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    return p;
}

// Height is left out because a mesh surface built from cells need not lie exactly at the y of the
// target.
float distanceXZ(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The sink is a free function with no state of its own, so its lines go into one static list that
// lives on between tests and has to be cleared before use.
std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}
void recordLog(const std::string& line)
{
    logged().push_back(line);
}

// A node with an agent, placed on the floor.
struct Walker {
    Node* node = nullptr;
    NavMeshAgent* agent = nullptr;
};

class NavMeshTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        freshScene();
    }

    // A new scene holding a new mesh, run by start().
    void freshScene()
    {
        scene = Scene::create();
        navMesh = floorWithWallAndGap();
        ASSERT_NE(navMesh, nullptr);
        scene->setNavMesh(navMesh);
    }

    // The component is added before the node joins the scene, so the agent meets the mesh when the
    // scene is entered. Auto-orientation is off so that the agent does not turn the node as it
    // walks.
    Walker walker(const Vec3& at)
    {
        Walker w;
        w.node = Node::create();
        w.node->setPosition3D(at);
        w.agent = NavMeshAgent::create(agentParams());
        w.agent->setAutoOrientation(false);
        w.node->addComponent(w.agent);
        scene->addChild(w.node);
        return w;
    }

    // A test that calls freshScene() again already has a running scene, which has to be replaced
    // rather than run. The one frame lets the change take effect, so that on return the agents
    // have joined the mesh.
    void start()
    {
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        frames(1);
    }

    // Steps until every walker is within its radius of its target, at most `limit` frames;
    // `each` sees every frame.
    bool walk(const std::vector<std::pair<Walker, Vec3>>& goals, int limit,
              const std::function<void()>& each = nullptr)
    {
        for (int i = 0; i < limit; ++i) {
            frames(1);
            // Called before the arrival check, so the callback also sees the frame in which the
            // last walker arrives.
            if (each) {
                each();
            }
            // All walkers must be near their targets in the same frame; one that arrived earlier
            // and was pushed away again does not count.
            bool all = true;
            for (const auto& goal : goals) {
                all = all && distanceXZ(goal.first.node->getPosition3D(), goal.second) <= agentParams().radius;
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    Scene* scene = nullptr;
    NavMesh* navMesh = nullptr;
};

// Red is in the lowest byte, as duRGBA packs it, and alpha is compared too. The tolerance is far
// below one colour step of 1/255, about 0.004, so neighbouring values do not match.
bool hasColor(const NavMeshDebugDraw& draw, unsigned int color)
{
    for (const NavMeshDebugDraw::Vertex& v : draw.getVertices()) {
        bool same = true;
        for (int i = 0; i < 4; ++i) {
            same = same && std::fabs(v.color[i] - static_cast<float>((color >> (8 * i)) & 0xffu) / 255.0f) < 1e-6f;
        }
        if (same) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(NavMeshBuildTest, BadGeometryGivesNullAndNamesTheStep)
{
    Geometry floor;
    floor.floor(0, 0, 4, 4);
    NavMeshBuildSettings tooWide = settings();
    // Only the tile size differs from the settings that build at the end of the test, so this row
    // can fail on nothing else.
    tooWide.tileSize = 250;
    Geometry stack;
    // The floors lie 2.5 apart, more than the agent's height of 2, so each of the 40 stays
    // walkable and they all pile up in the same tile.
    for (int i = 0; i < 40; ++i) {
        stack.floor(0, 0, 2, 2, static_cast<float>(i) * 2.5f);
    }
    struct Row {
        const char* name;
        std::vector<Vec3> vertices;
        std::vector<int> indices;
        NavMeshBuildSettings settings;
        const char* step;
    };
    // The floor has vertices 0 to 3, so index 4 is the first one out of range.
    const Row rows[] = {
        {"no triangles", floor.vertices, {}, settings(), "checking the geometry failed: there are no triangles"},
        {"an index out of range", floor.vertices, {0, 1, 4}, settings(), "index 4 is out of range (4 vertices)"},
        {"a negative index", floor.vertices, {0, -1, 2}, settings(), "index -1 is out of range"},
        {"a broken triangle", floor.vertices, {0, 1, 2, 0}, settings(), "4 indices do not make whole triangles"},
        {"tiles too wide for a layer", floor.vertices, floor.indices, tooWide, "checking the build settings failed"},
        {"40 floors over one another", stack.vertices, stack.indices, settings(),
         "building a tile's heightfield layers failed: 40 walkable surfaces"},
    };
    for (const Row& row : rows) {
        const LogConsoleSink previous = getLogConsoleSink();
        setLogConsoleSink(&recordLog);
        logged().clear();
        EXPECT_EQ(NavMesh::create(row.vertices, row.indices, row.settings), nullptr) << row.name;
        // The sink is shared by the whole program, so the old one is put back before the assertion
        // below can leave the test.
        setLogConsoleSink(previous);
        // A failed build reports exactly once, with the prefix first and the failed step named
        // after it.
        ASSERT_EQ(logged().size(), 1u) << row.name;
        EXPECT_EQ(logged()[0].rfind("NavMesh: ", 0), 0u) << logged()[0];
        EXPECT_NE(logged()[0].find(row.step), std::string::npos) << logged()[0];
    }
    // The same floor with ordinary settings builds, so the rows above fail for what each of them
    // changes.
    EXPECT_NE(NavMesh::create(floor.vertices, floor.indices, settings()), nullptr);
}

// Two agents cross floor A, one of them round the end of the wall; the move callback sees the
// time since the move grow.
TEST_F(NavMeshTest, AgentsWalkToTheirTargetsAroundTheWall)
{
    // The first walker's straight line at z 2 runs into the wall, so it must go up past z 7 and
    // down again. The second crosses at z 9 in the other direction, so the two share the opening.
    Walker first = walker(Vec3(2, 0, 2));
    Walker second = walker(Vec3(8, 0, 9));
    start();
    ASSERT_EQ(first.agent->getNavMesh(), navMesh) << "it joined the mesh of the scene it entered";
    std::vector<float> times;
    const Vec3 firstTarget(8, 0, 2);
    const Vec3 secondTarget(1, 0, 9);
    first.agent->move(firstTarget, [&times](NavMeshAgent*, float time) { times.push_back(time); });
    second.agent->move(secondTarget);
    // Gathered over all frames, because the end position alone cannot show which way the agent
    // came.
    bool throughTheWall = false;
    EXPECT_TRUE(walk({{first, firstTarget}, {second, secondTarget}}, 900, [&] {
        const Vec3 p = first.node->getPosition3D();
        throughTheWall = throughTheWall || (p.x > 4.8f && p.x < 5.2f && p.z < 7.0f);
    }));
    EXPECT_FALSE(throughTheWall);
    // The first call comes as the move is asked for, with the time of the walk before.
    ASSERT_GT(times.size(), 10u);
    // The clock starts afresh after the first call, so times[1] may be smaller than times[0]; the
    // comparison begins with times[2] against times[1].
    for (size_t i = 2; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]) << i;
    }
}

// On floor B, straight up the middle: with an obstacle on the line the agent leaves the line
// and keeps out of the obstacle (to within a cell of the mesh); without one it walks straight.
TEST_F(NavMeshTest, AnAgentGoesRoundAnObstacleInItsWay)
{
    struct Row {
        const char* name;
        bool obstacle;
    };
    // Floor B spans x 12 to 16, so a post of radius 1 in its middle leaves 1 unit on either side,
    // or 0.6 after the margin of 0.4 along the edge.
    const Vec3 post(14, 0, 5);
    const float radius = 1.0f;
    for (const Row& row : {Row{"with an obstacle", true}, Row{"without", false}}) {
        // Each row gets its own scene and mesh, so the obstacle of the first cannot bend the path
        // of the second.
        freshScene();
        Walker w = walker(Vec3(14, 0, 1));
        if (row.obstacle) {
            Node* node = Node::create();
            node->setPosition3D(post);
            node->addComponent(NavMeshObstacle::create(radius, 2.0f));
            scene->addChild(node);
        }
        start();
        // Detour's tile cache cuts obstacles into the mesh during its updates, at most one tile
        // per call, so it gets some frames before the path is asked for.
        frames(10);
        const Vec3 target(14, 0, 9);
        w.agent->move(target);
        float closest = 100;
        float widest = 0;
        EXPECT_TRUE(walk({{w, target}}, 900, [&] {
            const Vec3 p = w.node->getPosition3D();
            closest = std::fmin(closest, distanceXZ(p, post));
            widest = std::fmax(widest, std::fabs(p.x - post.x));
        })) << row.name;
        if (row.obstacle) {
            // The obstacle is cut out cell by cell, so the path may run up to a cell inside its
            // circle: 1 - 0.2 = 0.8. An agent passing beside the post must also leave the line by
            // about as much, hence the same bound for widest.
            EXPECT_GT(closest, radius - settings().cellSize) << row.name;
            EXPECT_GT(widest, radius - settings().cellSize) << row.name;
        } else {
            EXPECT_LT(widest, 0.2f) << row.name;
        }
    }
}

// The start at x 8 is already past the wall, so the link is the one way left to test. The state is
// sampled in every frame, because the agent is off the link again by the time it arrives.
TEST_F(NavMeshTest, ATargetAcrossTheGapIsReachedOverTheLink)
{
    Walker w = walker(Vec3(8, 0, 5));
    start();
    const Vec3 target(14, 0, 5);
    w.agent->move(target);
    bool onLink = false;
    EXPECT_TRUE(walk({{w, target}}, 900, [&] { onLink = onLink || w.agent->getState() == NavMeshAgent::STATE_OFFMESH; }));
    EXPECT_TRUE(onLink);
}

TEST_F(NavMeshTest, DebugDrawingIsAddedOnlyWhenOnAndSeenThroughTheDebugCamera)
{
    walker(Vec3(2, 0, 2));
    start();
    struct Row {
        const char* name;
        bool enabled;
        bool debugCamera;
        bool drawn;
    };
    const Row rows[] = {
        {"off", false, true, false},
        {"on, no debug camera", true, false, false},
        {"on, through the debug camera", true, true, true},
    };
    for (const Row& row : rows) {
        // Emptied first so that vertices from the row before cannot count. The row that draws has
        // to stay last, as the colour check after the loop reads what it collected.
        navMesh->getDebugDraw().clear();
        navMesh->setDebugDrawEnable(row.enabled);
        scene->setNavMeshDebugCamera(row.debugCamera ? scene->getDefaultCamera() : nullptr);
        frames(1);
        EXPECT_EQ(!navMesh->getDebugDraw().getVertices().empty(), row.drawn) << row.name;
    }
    // The mesh's polygons and the agent are in what was collected.
    EXPECT_TRUE(hasColor(navMesh->getDebugDraw(), duRGBA(220, 220, 220, 128)));
}

// The colours of agents by their target state and of obstacles by theirs.
TEST_F(NavMeshTest, AgentsAndObstaclesAreColouredByState)
{
    Walker w = walker(Vec3(2, 0, 2));
    Node* post = Node::create();
    post->setPosition3D(Vec3(8, 0, 8));
    NavMeshObstacle* obstacle = NavMeshObstacle::create(0.5f, 2.0f);
    post->addComponent(obstacle);
    scene->addChild(post);
    start();
    // The test writes states straight into the live crowd agent and the cached obstacle and then
    // calls dtDraw() itself. No frame may run in between, as the crowd or the tile cache could
    // change the states again.
    dtCrowdAgent* crowdAgent = navMesh->getCrowd()->getEditableAgent(w.agent->getAgentId());
    ASSERT_NE(crowdAgent, nullptr);
    auto* cached = const_cast<dtTileCacheObstacle*>(navMesh->getTileCache()->getObstacleByRef(obstacle->getObstacleId()));
    ASSERT_NE(cached, nullptr);

    struct AgentRow {
        unsigned char state;
        int r, g, b;
    };
    const AgentRow agents[] = {
        {DT_CROWDAGENT_TARGET_FAILED, 255, 32, 16},
        {DT_CROWDAGENT_TARGET_REQUESTING, 208, 192, 224},
        {DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE, 208, 192, 224},
        {DT_CROWDAGENT_TARGET_WAITING_FOR_PATH, 173, 109, 237},
        {DT_CROWDAGENT_TARGET_VELOCITY, 141, 237, 109},
        {DT_CROWDAGENT_TARGET_VALID, 220, 220, 220},
        {DT_CROWDAGENT_TARGET_NONE, 220, 220, 220},
    };
    for (const AgentRow& row : agents) {
        crowdAgent->targetState = row.state;
        navMesh->getDebugDraw().clear();
        navMesh->dtDraw();
        // Each colour is looked for with both alphas, 128 and 192, so every part of the agent's
        // drawing has to follow its state.
        EXPECT_TRUE(hasColor(navMesh->getDebugDraw(), duRGBA(row.r, row.g, row.b, 128))) << int(row.state);
        EXPECT_TRUE(hasColor(navMesh->getDebugDraw(), duRGBA(row.r, row.g, row.b, 192))) << int(row.state);
    }

    struct ObstacleRow {
        unsigned char state;
        unsigned int color;
    };
    const unsigned int processing = duRGBA(255, 255, 0, 128);
    const unsigned int processed = duRGBA(255, 192, 0, 192);
    const unsigned int removing = duRGBA(220, 0, 0, 128);
    // Colour 0 matches none of the three, so the empty row expects all of them to be absent. The
    // other rows expect their own colour and not the other two; for the processed one, the outline
    // is (127, 96, 0, 192).
    const ObstacleRow obstacles[] = {
        {DT_OBSTACLE_PROCESSING, processing},
        {DT_OBSTACLE_PROCESSED, processed},
        {DT_OBSTACLE_REMOVING, removing},
        {DT_OBSTACLE_EMPTY, 0},
    };
    const unsigned char kept = cached->state;
    for (const ObstacleRow& row : obstacles) {
        cached->state = row.state;
        navMesh->getDebugDraw().clear();
        navMesh->dtDraw();
        for (unsigned int color : {processing, processed, removing}) {
            const bool expected = color == row.color;
            EXPECT_EQ(hasColor(navMesh->getDebugDraw(), color), expected) << int(row.state);
            // The wire outline: each of red, green and blue halved.
            EXPECT_EQ(hasColor(navMesh->getDebugDraw(), duDarkenCol(color)), expected) << int(row.state);
        }
    }
    // The tile cache acts on this state in its updates, so the value it had set itself is put
    // back.
    cached->state = kept;
}

// Hooks that run while the mesh updates may take agents and obstacles off the stage or bring
// new ones on: one taken off is not updated again (its node goes with it), one brought on
// joins the mesh.
TEST_F(NavMeshTest, HooksMayTakeMembersOffTheStageOrBringNewOnesOn)
{
    enum class Hook { NodeMoved, MoveCallback };
    struct Row {
        const char* name;
        bool obstacles;
        Hook hook;
        bool bringsOn;
    };
    const Row rows[] = {
        {"a node moved by its agent brings an agent on", false, Hook::NodeMoved, true},
        {"a node moved by its agent takes an agent off", false, Hook::NodeMoved, false},
        {"a move callback brings an agent on", false, Hook::MoveCallback, true},
        {"a move callback takes an agent off", false, Hook::MoveCallback, false},
        {"a node moved by its obstacle brings an obstacle on", true, Hook::NodeMoved, true},
        {"a node moved by its obstacle takes an obstacle off", true, Hook::NodeMoved, false},
    };
    // Gives a node its agent or obstacle before the node enters the scene. An obstacle gets the
    // flag for both directions, so that it also writes to its node and can set off the moved hook.
    const auto member = [](Node* node, bool obstacle, const Vec3& at) -> NavMeshComponent* {
        node->setPosition3D(at);
        NavMeshComponent* component = nullptr;
        if (obstacle) {
            NavMeshObstacle* o = NavMeshObstacle::create(0.5f, 2.0f);
            o->setSyncFlag(NavMeshObstacle::NODE_AND_OBSTACLE);
            component = o;
        } else {
            NavMeshAgent* a = NavMeshAgent::create(agentParams());
            a->setAutoOrientation(false);
            component = a;
        }
        node->addComponent(component);
        return component;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshScene();
        HookedNode* hooked = HookedNode::create();
        NavMeshComponent* hookedMember = member(hooked, row.obstacles, Vec3(2, 0, 2));
        scene->addChild(hooked);
        // After the hooked one in the mesh's lists, so that their loops go on past the change.
        Node* bystander = Node::create();
        member(bystander, row.obstacles, Vec3(2, 0, 8));
        scene->addChild(bystander);
        // Last, where a removal leaves a stale slot behind.
        Node* other = Node::create();
        // A node that is to be brought on later stays outside the scene during the frame in
        // start(), so this reference has to keep it alive until then.
        other->retain();
        NavMeshComponent* otherMember = member(other, row.obstacles, Vec3(8, 0, 8));
        if (!row.bringsOn) {
            scene->addChild(other);
            other->release(); // the stage's alone, so that taking it off frees it
        }
        start();
        // Counted before the hooks are set, so a removal shows as exactly one child less.
        const ssize_t onStage = scene->getChildrenCount();
        Scene* stage = scene;
        const std::function<void()> change = [stage, other, bringsOn = row.bringsOn] {
            if (bringsOn) {
                stage->addChild(other);
            } else {
                other->removeFromParent();
            }
        };
        if (row.hook == Hook::NodeMoved) {
            hooked->onMoved = change;
        } else {
            // The callback runs on every update while the change may happen only once: a second
            // call would add the node again or touch one already freed. std::function may copy the
            // lambda, so the copies share one flag.
            auto once = std::make_shared<bool>(false);
            // The rows with a move callback are all agent rows, so the cast to NavMeshAgent holds.
            static_cast<NavMeshAgent*>(hookedMember)->move(Vec3(3, 0, 3), [change, once](NavMeshAgent*, float) {
                if (!*once) {
                    *once = true;
                    change();
                }
            });
        }
        frames(3);
        EXPECT_EQ(hookedMember->getNavMesh(), navMesh);
        if (row.bringsOn) {
            EXPECT_EQ(otherMember->getNavMesh(), navMesh);
            other->release();
        } else {
            // The component was freed along with its node, so otherMember must not be read here;
            // the child count shows the removal instead.
            EXPECT_EQ(scene->getChildrenCount(), onStage - 1);
        }
    }
}

// The mesh is taken away before start(), so the agent enters a scene that has none to join. No
// mesh calls its hooks, so the callback stays silent, and the distance can be compared exactly
// with 0.
TEST_F(NavMeshTest, ASceneWithoutAMeshMovesNoAgent)
{
    scene->setNavMesh(nullptr);
    Walker w = walker(Vec3(2, 0, 2));
    start();
    int calls = 0;
    w.agent->move(Vec3(8, 0, 2), [&calls](NavMeshAgent*, float) { ++calls; });
    frames(30);
    EXPECT_EQ(w.agent->getNavMesh(), nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(distanceXZ(w.node->getPosition3D(), Vec3(2, 0, 2)), 0.0f);
}
