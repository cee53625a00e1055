#include "scene/gl/GoldenImage.h"

#include "scene/physics3d/Physics3DDebugDrawer.h"
#include "scene/physics3d/Physics3DRigidBody.h"
#include "scene/physics3d/Physics3DShape.h"
#include "scene/physics3d/Physics3DWorld.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

class Physics3DDebugDrawerGLTest : public GoldenTest {};

// Distance from the pixel's centre to the outline of the square [16, 48] x [16, 48].
float distanceToOutline(int x, int y)
{
    const float cx = x + 0.5f;
    const float cy = y + 0.5f;
    const auto along = [](float c) { return c < 16 ? 16 - c : (c > 48 ? c - 48 : 0.0f); };
    const float toVertical = std::fmin(std::fabs(cx - 16), std::fabs(cx - 48)) + along(cy);
    const float toHorizontal = std::fmin(std::fabs(cy - 16), std::fabs(cy - 48)) + along(cx);
    return std::fmin(toVertical, toHorizontal);
}

} // namespace

// A 32-unit box that never sleeps, seen face on through the 2D projection: Bullet draws its
// edges in red (the colour of a body kept awake), which outline a square.
TEST_F(Physics3DDebugDrawerGLTest, TheWorldsBoxesShowAsLines)
{
    Physics3DWorldDes des;
    des.gravity = Vec3();
    des.isDebugDrawEnabled = true;
    Physics3DWorld* world = Physics3DWorld::create(des);
    Physics3DRigidBodyDes body;
    body.mass = 1;
    body.shape = Physics3DShape::createBox(Vec3(32, 32, 32));
    Mat4::createTranslation(32, 32, 0, &body.originalTransform);
    body.disableSleep = true;
    world->addPhysics3DObject(Physics3DRigidBody::create(body));

    Scene* scene = Scene::create();
    scene->setPhysics3DWorld(world);
    director->runWithScene(scene);
    frames(2);
    const Picture actual = capture();

    // Black away from the outline; along each edge, red within a pixel of it.
    Picture expected(W, H, Rgba{0, 0, 0, 255});
    EXPECT_TRUE(matches(actual, expected, 8, "physics3d-debug-lines",
                        [](int x, int y) { return distanceToOutline(x, y) > 1.5f; }));
    int covered = 0;
    int sampled = 0;
    for (int t = 18; t <= 46; ++t) {
        const int points[4][2] = {{t, 16}, {t, 48}, {16, t}, {48, t}};
        for (const auto& p : points) {
            ++sampled;
            bool red = false;
            for (int dy = -1; dy <= 0; ++dy) {
                for (int dx = -1; dx <= 0; ++dx) {
                    // Pictures are top row first.
                    const Rgba& c = actual.at(p[0] + dx, H - 1 - (p[1] + dy));
                    red = red || (c.r > 200 && c.g < 40 && c.b < 40);
                }
            }
            covered += red;
        }
    }
    EXPECT_EQ(covered, sampled);
    EXPECT_GT(world->getDebugDrawer()->getVertexCount(), 0);
    EXPECT_EQ(world->getDebugDrawer()->getVertexCount() % 2, 0) << "lines come in pairs of vertices";

    // Off: nothing drawn.
    world->setDebugDrawEnable(false);
    frames(2);
    EXPECT_TRUE(matches(capture(), expected, 8, "physics3d-debug-off"));
}
