/*
 * Checks cameras against a live director: what a default camera takes from the window and the
 * projection, how points map between world and screen, and how a scene orders its cameras. A
 * camera takes up these settings when it is created, so the tests set the window and the
 * projection first. Both outlast a test, which is why the fixture sets them back before the base
 * class tears down.
 */
#include "scene/SceneTestSupport.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

class CameraSceneTest : public DirectorTest {
protected:
    void TearDown() override
    {
        useWindow(640, 960);
        director->setProjection(Director::Projection::_3D);
        DirectorTest::TearDown();
    }
};

} // namespace

TEST_F(CameraSceneTest, DefaultCameraFollowsTheDirectorsProjection)
{
    useWindow(640, 1136);
    Camera* camera = Camera::create();
    // 1.1547005 is twice the tangent of 30 degrees. At this distance, about 983.8, a 60 degree
    // view is therefore 1136 units high at z 0, and one unit there covers one pixel.
    const float zeye = 1136 / 1.1547005f;
    EXPECT_EQ(camera->getType(), Camera::Type::PERSPECTIVE);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 10);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 568 + zeye);
    EXPECT_FLOAT_EQ(camera->getFOV(), 60);
    const Vec3 position = camera->getPosition3D();
    EXPECT_FLOAT_EQ(position.x, 320);
    EXPECT_FLOAT_EQ(position.y, 568);
    EXPECT_FLOAT_EQ(position.z, zeye);
    const Vec2 centre = camera->project(Vec3(320, 568, 0));
    EXPECT_NEAR(centre.x, 320, 1e-2f) << "looks at the window's centre";
    EXPECT_NEAR(centre.y, 568, 1e-2f);

    director->setProjection(Director::Projection::_2D);
    Camera* flat = Camera::create();
    EXPECT_EQ(flat->getType(), Camera::Type::ORTHOGRAPHIC);
    const Vec2 origin = flat->project(Vec3(0, 0, 0));
    const Vec2 corner = flat->project(Vec3(640, 1136, 0));
    EXPECT_NEAR(origin.x, 0, 1e-3f);
    EXPECT_NEAR(origin.y, 0, 1e-3f);
    EXPECT_NEAR(corner.x, 640, 1e-2f);
    EXPECT_NEAR(corner.y, 1136, 1e-2f);
}

TEST_F(CameraSceneTest, ProjectThenUnprojectReturnsThePoint)
{
    Camera* camera = Camera::create();
    const Vec3 world(100, 250, 0);
    const Vec2 screen = camera->project(world);
    Mat4 clip = camera->getViewProjectionMatrix();
    Vec4 p;
    clip.transformVector(Vec4(world.x, world.y, world.z, 1), &p);
    // The screen point carries no depth, so it is worked out from the clip position: z / w runs
    // from -1 to 1 and is moved to the range 0 to 1 that unproject() takes.
    const Vec3 back = camera->unproject(Vec3(screen.x, screen.y, (p.z / p.w + 1) / 2));
    EXPECT_NEAR(back.x, world.x, 0.05f);
    EXPECT_NEAR(back.y, world.y, 0.05f);
    EXPECT_NEAR(back.z, world.z, 0.05f);
}

TEST_F(CameraSceneTest, RenderOrderAndSceneMembership)
{
    Camera* camera = Camera::create();
    EXPECT_EQ(camera->getRenderOrder(), 32512);
    Scene* scene = Scene::create();
    EXPECT_EQ(scene->getChildrenCount(), 1);
    EXPECT_TRUE(scene->getCameras().empty()) << "cameras join when they enter";

    Camera* later = Camera::create();
    later->setName("later");
    Camera* same = Camera::create();
    same->setName("same");
    Camera* early = Camera::create();
    early->setDepth(-1);
    scene->addChild(later);
    scene->addChild(same);
    scene->addChild(early);
    later->setDepth(1);
    director->runWithScene(scene);
    frames(1);
    const std::vector<Camera*> cameras = scene->getCameras();
    // Sorted by depth and not by the order of adding: -1, then the two at 0, then 1. At equal
    // depth the scene's own camera comes before the one added later.
    EXPECT_EQ(cameras, (std::vector<Camera*>{early, scene->getDefaultCamera(), same, later}));

    same->setScene(scene);
    EXPECT_EQ(scene->getCameras().size(), 4u) << "joining twice leaves one entry";
    same->removeFromParent();
    EXPECT_EQ(scene->getCameras().size(), 3u) << "leaving removes it";
}

TEST_F(CameraSceneTest, ProjectionChangeReinitialisesEveryLivingScenesDefaultCamera)
{
    Scene* running = Scene::create();
    Scene* other = Scene::create();
    // This scene is never run, so without the extra reference it could be freed during the frame
    // below.
    other->retain();
    director->runWithScene(running);
    frames(1);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(running->getDefaultCamera()->getType(), Camera::Type::ORTHOGRAPHIC);
    EXPECT_EQ(other->getDefaultCamera()->getType(), Camera::Type::ORTHOGRAPHIC);
    other->release();
}

TEST_F(CameraSceneTest, DescriptionsAndDepthOfThreeDimensionalCommands)
{
    Scene* scene = Scene::create();
    scene->setTag(4);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 4>");
    Node* node = Node::create();
    node->setTag(9);
    EXPECT_EQ(node->getDescription(), "<Node | Tag = 9");

    Camera* camera = Camera::create();
    Mat4 at;
    Mat4::createTranslation(0, 0, -100, &at);
    // The camera looks along -z, so a point at z -100 lies the camera's own z plus 100 in front of
    // it.
    EXPECT_NEAR(camera->getDepthInView(at), camera->getPosition3D().z + 100, 1e-2f);
}
