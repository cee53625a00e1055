// The director on the real platform layer: a native GL surface in a window, the GL view over
// it, the application object and the display-link frame driver, headless on SDL's offscreen
// driver with a virtual clock.

#include "scene/gl/HostStack.h"

#include "foundation/Configuration.h"
#include "platform/Application.h"
#include "platform/ios/KTDirectorCaller.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Node.h"
#include "scene/nodes/Scene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

// Fills the bottom-left quarter of the design area with red through the GL view's scissor.
class QuarterFill : public Node {
public:
    // The node comes back autoreleased: a caller that wants to keep it must have it retained, here
    // by adding it to a scene.
    static QuarterFill* create()
    {
        auto* node = new QuarterFill();
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        _command.init(0, transform, flags);
        // Runs later, when the renderer works through its queue, not during draw().
        _command.func = [] {
            GLView* view = Director::getInstance()->getOpenGLView();
            const Size& design = view->getDesignResolutionSize();
            // glClear obeys the scissor, so only the quarter turns red. It is switched off again
            // below, or the next full clear would be confined to the same quarter.
            glEnable(GL_SCISSOR_TEST);
            view->setScissorInPoints(0, 0, design.width / 2, design.height / 2);
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        };
        renderer->addCommand(&_command);
        ++draws;
    }
    int draws = 0;

private:
    // A member and not a local of draw(), because the renderer is handed its address and uses it
    // after draw() has returned.
    CustomCommand _command;
};

class GameApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        Scene* scene = Scene::create();
        fill = QuarterFill::create();
        scene->addChild(fill);
        Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override { Director::getInstance()->stopAnimation(); }
    void applicationWillEnterForeground() override { Director::getInstance()->startAnimation(); }
    // Not owned: the scene keeps the node alive. Null until the application has launched.
    QuarterFill* fill = nullptr;
};

} // namespace

TEST(DirectorFrameGLTest, TheFrameDriverRunsFramesThatClearRenderAndPresent)
{
    // 360 x 720 pixels at scale 2 make the 180 x 360 points used for the window and the design
    // size below.
    kite_test::startHostHeadless("360x720@2");
    static GameApp app;
    GLViewImpl* glView = kite_test::openGLSurfaceWindow(180, 360);
    ASSERT_NE(glView, nullptr);

    Director* director = Director::getInstance();
    director->setOpenGLView(glView);
    glView->setDesignResolutionSize(180, 360, ResolutionPolicy::STRETCH);
    EXPECT_EQ(director->getWinSize(), Size(180, 360));

    Configuration* configuration = Configuration::getInstance();
    EXPECT_FALSE(configuration->getValue("gl.vendor").asString().empty());
    EXPECT_GT(configuration->getMaxTextureSize(), 0);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(configuration->supportsVertexArrayObject(),
              std::string(extensions).find("GL_OES_vertex_array_object") != std::string::npos);

    director->getRenderer()->setClearColor(Color4F(0, 0, 1, 1));
    host::test::captureEveryFrame(true);
    // run() returns, and the frames come as the virtual clock is advanced: 0.1 s at 60 frames a
    // second is about six, so five leaves a margin.
    ASSERT_EQ(app.run(), 0);
    host::test::advance(0.1);
    host::test::captureEveryFrame(false);

    EXPECT_GE(director->getTotalFrames(), 5u);
    EXPECT_EQ(app.fill->draws, static_cast<int>(director->getTotalFrames()));
    ASSERT_EQ(host::test::lastFrame().width, 360);
    // Pixel rows count from the top. The red quarter covers x below 180 and y from 360 down, so
    // (300, 20) shows the blue clear colour and (20, 700) the node's red.
    EXPECT_EQ(kite_test::framePixel(300, 20)[2], 255) << "the renderer's clear colour";
    EXPECT_EQ(kite_test::framePixel(300, 20)[0], 0);
    EXPECT_EQ(kite_test::framePixel(20, 700)[0], 255) << "the node's command, drawn through the default camera";
    EXPECT_EQ(kite_test::framePixel(20, 700)[2], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    host::app::enterBackground();
    // Read after the switch to the background, so a frame drawn during the switch would not count.
    const unsigned int frames = director->getTotalFrames();
    host::test::advance(0.2);
    EXPECT_EQ(director->getTotalFrames(), frames) << "no frames in the background";
    host::app::enterForeground();
    host::test::advance(0.1);
    EXPECT_GT(director->getTotalFrames(), frames);
    KTDirectorCaller::destroy();
}
