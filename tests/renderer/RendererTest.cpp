// The renderer's queueing, ordering and state bookkeeping, without a GL context: GL calls made
// while no context is current do nothing, so what is checked here is the renderer's own logic.

#include "foundation/AutoreleasePool.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLStateCache.h"
#include "renderer/GPUProbe.h"
#include "renderer/RenderCamera.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Order = std::vector<std::string>;

// Gives each test a fresh renderer and a log of what ran. Commands made by queue() append their
// tag to executed when the renderer runs them, so comparing that list with the expected tags
// checks both the order and which commands were left out.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default state block has to exist before the renderer and the tests use it, and
        // TearDown() goes the opposite way, dropping the renderer before the state.
        RenderState::initialize();
        renderer = std::make_unique<Renderer>();
    }
    void TearDown() override
    {
        renderer.reset();
        RenderState::finalize();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void queue(const std::string& tag, float globalZ, uint32_t flags = 0)
    {
        // The renderer is handed a pointer to the command, so its address must not change. A deque
        // keeps existing elements in place when it grows at the end, whereas a vector could move
        // them.
        commands.emplace_back();
        CustomCommand& command = commands.back();
        command.init(globalZ, Mat4::IDENTITY, flags);
        // The tag is captured by value because the function runs during render(), long after the
        // reference parameter has gone.
        command.func = [this, tag] { executed.push_back(tag); };
        renderer->addCommand(&command);
    }

    std::unique_ptr<Renderer> renderer;
    std::deque<CustomCommand> commands;
    Order executed;
};

// Stands in for the camera whose pass is under way.
class StubCamera : public RenderCamera {
public:
    // Element 14 is the z translation. Negating it makes depth grow along negative z, so an object
    // at z = -42 has depth 42.
    float getDepthInView(const Mat4& transform) const override { return transform.m[14] * -1.0f; }
    // World coordinates are used as screen coordinates unchanged, which keeps the visibility
    // numbers in the tests easy to follow.
    Vec2 project(const Vec3& world) const override { return Vec2(world.x, world.y); }
    bool cullsToVisibleArea() const override { return culls; }
    bool culls = true;
};

class SizedView : public GLView {
public:
    SizedView()
    {
        // The frame and the design resolution have the same size, so stretching scales nothing and
        // the visible area is 100 by 200.
        setFrameSize(100, 200);
        setDesignResolutionSize(100, 200, ResolutionPolicy::STRETCH);
    }
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

} // namespace

TEST_F(RendererTest, CommandsRunByGlobalZOrderAndKeepArrivalOrderBetweenEquals)
{
    // Without this call render() would discard the commands instead of running them.
    renderer->initGLView();
    // The commands arrive out of order on purpose. The pairs at 0 and at 1 have other commands
    // between them, so the test would notice a sort that does not keep equal values in arrival
    // order.
    queue("pos2", 2);
    queue("zeroA", 0);
    queue("neg", -1);
    queue("pos1a", 1);
    queue("zeroB", 0);
    queue("pos1b", 1);
    queue("neg5", -5);
    renderer->render();
    EXPECT_EQ(executed, (Order{"neg5", "neg", "zeroA", "zeroB", "pos1a", "pos1b", "pos2"}));

    // The commands themselves still exist in the fixture, so an empty log after the second render
    // shows that the queues, not the commands, were emptied.
    executed.clear();
    renderer->render();
    EXPECT_TRUE(executed.empty()) << "a render empties the queues";
}

TEST_F(RendererTest, BeforeTheGLViewARenderDrawsNothingButStillEmptiesTheQueues)
{
    queue("early", 0);
    // The command is dropped here rather than kept for later, as the second render after
    // initGLView() shows.
    renderer->render();
    EXPECT_TRUE(executed.empty());
    renderer->initGLView();
    EXPECT_TRUE(renderer->isGLViewAssigned());
    renderer->render();
    EXPECT_TRUE(executed.empty()) << "nothing was left queued";
}

TEST_F(RendererTest, GroupStackChoosesTheQueueAndTheMainQueueStays)
{
    renderer->initGLView();
    // The first queue created gets id 1, because the main queue already exists.
    const int side = renderer->createRenderQueue();
    EXPECT_EQ(side, 1);
    renderer->pushGroup(side);
    queue("side", 0);
    renderer->popGroup();
    // One push is followed by two pops. The extra pop must leave the main queue on the stack, or
    // the next command would have nowhere to go.
    renderer->popGroup();
    queue("main", 0);
    renderer->render();
    // The command in the side queue never runs because no group command in the main queue leads
    // the renderer to it.
    EXPECT_EQ(executed, (Order{"main"})) << "only the main queue is visited by itself";
}

TEST_F(RendererTest, ThreeDimensionalCommandsTakeTheVisitingCamerasDepth)
{
    StubCamera camera;
    Mat4 at;
    Mat4::createTranslation(0, 0, -42, &at);
    CustomCommand command;
    command.init(0, at, RenderCommand::FLAGS_RENDER_AS_3D);
    EXPECT_TRUE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f) << "no camera visits: the depth is kept";
    // The visiting camera is global and this one is a local, so it has to be unset again before
    // the test ends.
    RenderCamera::setVisiting(&camera);
    command.init(0, at, RenderCommand::FLAGS_RENDER_AS_3D);
    EXPECT_EQ(command.getDepth(), 42.0f);
    // The transform is the same, but without the 3D flag the depth goes back to 0 instead of
    // staying at 42.
    command.init(0, at, 0);
    EXPECT_FALSE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f);
    RenderCamera::setVisiting(nullptr);
    EXPECT_TRUE(CustomCommand().isTransparent());
}

TEST_F(RendererTest, VisibilityIsCulledOnlyForTheCullingCameraWithHalfExtentsOfSlack)
{
    SizedView view;
    // The visibility check gets its view through this hook. It refers to a local, so it is cleared
    // at the end.
    directorHooks().openGLView = [&view] { return static_cast<GLView*>(&view); };
    StubCamera camera;
    RenderCamera::setVisiting(&camera);

    // The transform places the lower left corner of a 20 by 10 box, so the point tested is its
    // centre at (x + 10, y + 5).
    auto visibleAt = [this](float x, float y) {
        Mat4 at;
        Mat4::createTranslation(x, y, 0, &at);
        return renderer->checkVisibility(at, Size(20, 10));
    };
    EXPECT_TRUE(visibleAt(40, 90));
    EXPECT_TRUE(visibleAt(-19, 90)) << "a centre at -9 is within the half width of the left edge";
    // The centre is at -11, just past the half width of 10 that is allowed beyond the left edge.
    EXPECT_FALSE(visibleAt(-21, 90));
    // The centre is at y = 204, within the limit of 200 + 5. At 201 it would be 206, which is
    // culled.
    EXPECT_TRUE(visibleAt(40, 199));
    EXPECT_FALSE(visibleAt(40, 201));
    // The same far-off box becomes visible once the camera says that it does not cull.
    camera.culls = false;
    EXPECT_TRUE(visibleAt(-1000, -1000));

    RenderCamera::setVisiting(nullptr);
    EXPECT_TRUE(visibleAt(-1000, -1000)) << "outside a camera's pass nothing is culled";
    directorHooks().openGLView = nullptr;
}

TEST_F(RendererTest, ClearAndDepthTestAreMirroredIntoTheDefaultState)
{
    RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    // The checks below dereference this pointer, so the test has to stop if it is null.
    ASSERT_NE(defaults, nullptr);
    renderer->clear();
    EXPECT_FALSE(defaults->isDepthWrite());
    renderer->setDepthTest(true);
    EXPECT_TRUE(defaults->isDepthTest());
    // Turning the depth test on also sets the comparison, to less-or-equal.
    EXPECT_EQ(defaults->getDepthFunction(), static_cast<GLenum>(GL_LEQUAL));
    EXPECT_TRUE(renderer->isDepthTest());
    renderer->setDepthTest(false);
    EXPECT_FALSE(defaults->isDepthTest());
    // The bit is set although depth testing is now off, so a set bit must not be read as the
    // feature being enabled.
    EXPECT_TRUE(defaults->getBits() & RenderState::StateBlock::RS_DEPTH_TEST);
}

TEST_F(RendererTest, StateBlockBitsTrackWhatDiffersFromTheDefaults)
{
    RenderState::StateBlock* block = RenderState::StateBlock::create();
    EXPECT_EQ(block->getBits(), 0);
    block->setBlendSrc(GL_SRC_ALPHA);
    EXPECT_EQ(block->getBits(), RenderState::StateBlock::RS_BLEND_FUNC);
    // This restores the default pair, and the bit goes away again: the bits compare values with
    // the defaults and do not record that a setter was called.
    block->setBlendSrc(GL_ONE);
    EXPECT_EQ(block->getBits(), 0) << "GL_ONE / GL_ZERO is the default pair";
    block->setDepthWrite(true);
    block->setCullFace(true);
    block->setDepthFunction(GL_GREATER);
    EXPECT_EQ(block->getBits(), RenderState::StateBlock::RS_DEPTH_WRITE | RenderState::StateBlock::RS_CULL_FACE
                                    | RenderState::StateBlock::RS_DEPTH_FUNC);

    // Binding carries the block's values over into the default block, which mirrors the current GL
    // state.
    block->bind();
    RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    EXPECT_TRUE(defaults->isDepthWrite());
    EXPECT_TRUE(defaults->isCullFace());
    // The argument names the states to leave alone. Culling is kept, while depth write and the
    // depth function go back to their defaults, the latter from GL_GREATER to GL_LESS.
    RenderState::StateBlock::restoreGlobalState(RenderState::StateBlock::RS_CULL_FACE);
    EXPECT_FALSE(defaults->isDepthWrite()) << "restored";
    EXPECT_TRUE(defaults->isCullFace()) << "overridden, so kept";
    EXPECT_EQ(defaults->getDepthFunction(), static_cast<GLenum>(GL_LESS));
}

TEST_F(RendererTest, BlendFuncOneZeroSwitchesBlendingOffInTheDefaultState)
{
    // Starts with nothing remembered, so the outcome does not depend on a blend function that an
    // earlier test set.
    GL::invalidateStateCache();
    RenderState::StateBlock* defaults = RenderState::StateBlock::getDefaultState();
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(defaults->isBlend());
    EXPECT_TRUE(defaults->getBits() & RenderState::StateBlock::RS_BLEND);
    // Any later pair that needs blending has to switch it on again, not just store the two
    // factors.
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(defaults->isBlend());
    EXPECT_EQ(defaults->getBlendSrc(), static_cast<GLenum>(GL_SRC_ALPHA));
    EXPECT_EQ(defaults->getBlendDst(), static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
}

TEST(TextureTest, PixelFormatTableAndDefaults)
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    EXPECT_EQ(table.size(), 13u);
    // ETC has no entry, so code that looks up a format must be ready for a missing one; at() would
    // throw.
    EXPECT_EQ(table.count(Texture2D::PixelFormat::ETC), 0u);
    EXPECT_EQ(table.at(Texture2D::PixelFormat::RGB888).bpp, 24);
    EXPECT_TRUE(table.at(Texture2D::PixelFormat::PVRTC2A).compressed);
    auto* texture = new Texture2D();
    // No image has been loaded, so there is no format to measure and the answer is 0.
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 0u);
    EXPECT_EQ(texture->getDescription(), "<Texture2D | Name = 0 | Dimensions = 0 x 0 | Coordinates = (0.00, 0.00)>");
    texture->release();
}

TEST(TextureCacheTest, AnEmptyCacheDescribesItselfAndStopsWithoutALoader)
{
    auto* cache = new TextureCache();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    // A lookup by key only searches the cache; a missing name gives null.
    EXPECT_EQ(cache->getTextureForKey("missing.png"), nullptr);
    // Removing a key that is not there has no effect, as the count of 0 in the next check
    // confirms.
    cache->removeTextureForKey("missing.png");
    EXPECT_EQ(cache->dumpDebugInfo(), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n");
    // No image was requested asynchronously, so there is no loader to wait for and the call must
    // return at once.
    cache->waitForQuit();
    cache->release();
}

TEST(GPUProbeTest, WithoutAContextEveryValueIsEmpty)
{
    const Configuration::GPUInfo info = probeGPU();
    EXPECT_TRUE(info.vendor.empty());
    // The extensions are a pointer and not a string object, so without a context they are null
    // rather than empty.
    EXPECT_EQ(info.extensions, nullptr);
    EXPECT_EQ(info.maxTextureSize, 0);
}
