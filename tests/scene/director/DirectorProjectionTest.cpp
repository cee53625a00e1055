/*
 * Checks the Director's projections, sizes, matrix stacks, defaults and link to the console log.
 * For the 3D and 2D projections, world points are sent through the clip transform and compared as
 * viewport pixels, so the tests state where things appear and not what the matrix holds. The
 * window, scale factor and projection are changed on the fixture's director, and TearDown sets
 * them to fixed values again. Tests that swap the view or add a listener undo that themselves.
 */
#include "scene/SceneTestSupport.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/events/EventListenerCustom.h"
#include "foundation/Log.h"
#include "foundation/math/Vec4.h"
#include "renderer/Texture2D.h"
#include "scene/director/Console.h"

using namespace kite;
using namespace kite_test;

namespace {

constexpr float kTolerance = 1e-2f;

// Where a world point lands in the viewport, in pixels from its bottom-left corner.
Vec2 toViewport(const Vec3& world, const Size& window)
{
    // The division by w brings a visible point into -1 to 1, which is then stretched over the
    // window: 0 becomes (0 + 1) * 0.5 * 640 = 320. Under a perspective projection w changes with
    // depth, so it cannot be left out.
    Mat4 clip;
    glToClipTransform(&clip);
    Vec4 p;
    clip.transformVector(Vec4(world.x, world.y, world.z, 1), &p);
    return Vec2((p.x / p.w + 1) * 0.5f * window.width, (p.y / p.w + 1) * 0.5f * window.height);
}

class DirectorProjectionTest : public DirectorTest {
protected:
    void TearDown() override
    {
        // The window comes first, because setting a projection while the window is zero changes
        // nothing.
        useWindow(640, 960);
        director->setContentScaleFactor(1.0f);
        director->setProjection(Director::Projection::_3D);
        DirectorTest::TearDown();
    }
};

} // namespace

TEST_F(DirectorProjectionTest, ThreeDimensionalProjectionCentresTheWindow)
{
    useWindow(640, 1136);
    director->setProjection(Director::Projection::_3D);
    EXPECT_NEAR(director->getZEye(), 983.8f, 0.05f);
    const Vec2 centre = toViewport(Vec3(320, 568, 0), director->getWinSize());
    EXPECT_NEAR(centre.x, 320, kTolerance);
    EXPECT_NEAR(centre.y, 568, kTolerance);
    const Vec2 corner = toViewport(Vec3(640, 1136, 0), director->getWinSize());
    // The corner gets a wider tolerance than the centre, a tenth of a pixel instead of a
    // hundredth.
    EXPECT_NEAR(corner.x, 640, 0.1f) << "the plane z = 0 fills the window";
    EXPECT_NEAR(corner.y, 1136, 0.1f);
}

TEST_F(DirectorProjectionTest, TwoDimensionalProjectionMapsTheWindowCorners)
{
    useWindow(640, 960);
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    const Vec2 origin = toViewport(Vec3(0, 0, 0), director->getWinSize());
    const Vec2 top = toViewport(Vec3(640, 960, 0), director->getWinSize());
    EXPECT_NEAR(origin.x, 0, kTolerance);
    EXPECT_NEAR(origin.y, 0, kTolerance);
    EXPECT_NEAR(top.x, 640, kTolerance);
    EXPECT_NEAR(top.y, 960, kTolerance);

    struct Case {
        Vec2 view;
        Vec2 gl;
    };
    // View coordinates grow downwards and GL ones upwards, so y is flipped within the 960 height,
    // 960 - 200 = 760, while x stays as it is.
    for (const Case& c : {Case{Vec2(0, 0), Vec2(0, 960)}, Case{Vec2(640, 960), Vec2(640, 0)},
                          Case{Vec2(100, 200), Vec2(100, 760)}}) {
        const Vec2 gl = director->convertToGL(c.view);
        EXPECT_NEAR(gl.x, c.gl.x, kTolerance);
        EXPECT_NEAR(gl.y, c.gl.y, kTolerance);
    }
}

TEST_F(DirectorProjectionTest, CustomProjectionLeavesTheStacksAndAZeroWindowChangesNothing)
{
    director->setProjection(Director::Projection::_2D);
    // A copy of the 2D matrix, to show that choosing CUSTOM records the kind but leaves the matrix
    // for the caller to load.
    const Mat4 before = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION).m[i], before.m[i]);
    }

    // Keeps the view alive while the director holds the zero-sized one in its place; the matching
    // release waits until the director has it back.
    view->retain();
    director->setOpenGLView(FakeGLView::create(0, 0));
    int changes = 0;
    // The listener captures a local, so it must go before the test's scope ends.
    auto* listener = director->getEventDispatcher()->addCustomEventListener(
        "director_projection_changed", [&changes](EventCustom*) { ++changes; });
    director->setProjection(Director::Projection::_3D);
    // Both signs of a change have to be missing: the event was not sent, and the kind is still
    // CUSTOM although _3D was asked for.
    EXPECT_EQ(changes, 0) << "a zero window leaves the projection as it was";
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    director->getEventDispatcher()->removeEventListener(listener);
    director->setOpenGLView(view);
    view->release();
}

TEST_F(DirectorProjectionTest, SizesAndTheContentScaleFactor)
{
    useWindow(640, 1136);
    director->setContentScaleFactor(2.5f);
    // Pixels are points times the factor, 640 * 2.5 = 1600 and 1136 * 2.5 = 2840, whereas the
    // visible size stays in points.
    const Size pixels = director->getWinSizeInPixels();
    EXPECT_FLOAT_EQ(pixels.width, 1600);
    EXPECT_FLOAT_EQ(pixels.height, 2840);
    EXPECT_FLOAT_EQ(director->getVisibleSize().height, 1136);
}

TEST_F(DirectorProjectionTest, MatrixStacksPushPopAndKinds)
{
    Mat4 moved;
    Mat4::createTranslation(1, 2, 3, &moved);
    const Mat4 top = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The load overwrites only the pushed copy, so the pop below brings the earlier matrix back
    // unchanged.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, moved);
    // Element 12 holds the x translation, which is 1 in `moved`. Reading with an unknown kind
    // falls back to model-view.
    EXPECT_EQ(director->getMatrix(static_cast<MATRIX_STACK_TYPE>(5)).m[12], 1.0f) << "other kinds read model-view";
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW).m[i], top.m[i]);
    }

    // Loading treats an unknown kind differently from reading: model-view must not receive the
    // matrix.
    director->loadMatrix(static_cast<MATRIX_STACK_TYPE>(7), moved);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW).m[12], top.m[12]) << "ignored";
    EXPECT_EQ(director->getProjectionMatrixStackSize(), 1u);
    // There is one projection stack, so index 3 names none; this step only has to return.
    director->popProjectionMatrix(3);
    // The texture stack holds a single matrix here, and popping it must not leave the stack empty,
    // since the next read takes its top.
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE).m[0], 1.0f)
        << "an unbalanced pop keeps the bottom matrix";
}

TEST_F(DirectorProjectionTest, CreationDefaultsAndTheServicesItInstalls)
{
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 60);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Texture2D::PixelFormat::RGBA8888);
    // Compared by address: the task pool has to use the very scheduler that the director holds.
    EXPECT_EQ(AsyncTaskPool::getMainLoopScheduler(), director->getScheduler());
    EXPECT_NE(director->getTextureCache(), nullptr);
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
}

TEST_F(DirectorProjectionTest, LoggedLinesReachTheConsoleWhileItForwards)
{
    Console* console = director->getConsole();
    ASSERT_NE(console, nullptr);
    log("before %d", 1);
    console->setForwardDebugMessages(true);
    log("during %d", 2);
    console->setForwardDebugMessages(false);
    log("after %d", 3);
    // Only the line logged while forwarding was on is queued, with a newline added by log(). It
    // stays queued after forwarding is switched off.
    EXPECT_EQ(console->getDebugMessages(), (std::vector<std::string>{"during 2\n"}));
}
