/*
 * Runs the GL view on SDL's offscreen driver and checks the pixels it presents, the touches and
 * keyboard events it passes on, its frame driver and its failures at creation. The fixture builds
 * a window, a surface and a GLViewImpl under a virtual clock, and host::test::advance then carries
 * out layout, ticks and scripted input. To read pixels, a test draws, calls captureFrame, swaps
 * the buffers and looks at lastFrame, in that order. The director hooks and the autorelease pool
 * outlive a test, so TearDown resets them.
 */
#include "platform/ios/KTEAGLView.h"

#include "foundation/events/IMEDelegate.h"
#include "host/app/App.h"
#include "host/app/DisplayLink.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/GLContext.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"
#include "platform/DirectorHooks.h"
#include "platform/ios/GLViewImpl.h"
#include "platform/ios/KTDirectorCaller.h"
#include "platform/ios/KTES2Renderer.h"
#include "platform/ios/KTInputView.h"

#include "platform/TouchRecorder.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

// Fault injection: these definitions stand in for the GL and SDL entry points in this
// executable and pass through to the real ones unless a fault is armed.
namespace {
// While one of these is set, the matching function below fails for the whole executable, so a test
// must clear it again before other code creates a surface.
bool s_failGenFramebuffers = false;
bool s_failGenRenderbuffers = false;
bool s_failCreateContext = false;
} // namespace

extern "C" {
void glGenFramebuffers(GLsizei n, GLuint* names)
{
    // RTLD_NEXT finds the definition that follows this one in the search order, the library's own;
    // a plain call by name would come back here. The lookup is done once, at the first call.
    static auto real = reinterpret_cast<void (*)(GLsizei, GLuint*)>(dlsym(RTLD_NEXT, "glGenFramebuffers"));
    if (s_failGenFramebuffers) {
        // GL does not generate the name 0, so the caller can tell that it got no frame buffer.
        // Names after the first are left as they were.
        names[0] = 0;
        return;
    }
    real(n, names);
}
void glGenRenderbuffers(GLsizei n, GLuint* names)
{
    static auto real = reinterpret_cast<void (*)(GLsizei, GLuint*)>(dlsym(RTLD_NEXT, "glGenRenderbuffers"));
    if (s_failGenRenderbuffers) {
        // The real function is not reached, so the failure shows in the zero name and not in
        // glGetError.
        names[0] = 0;
        return;
    }
    real(n, names);
}
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window)
{
    static auto real = reinterpret_cast<SDL_GLContext (*)(SDL_Window*)>(dlsym(RTLD_NEXT, "SDL_GL_CreateContext"));
    // Null is how SDL reports that it could not make a context; the window passed in stays as it
    // is.
    return s_failCreateContext ? nullptr : real(window);
}
}

namespace {

// A screen of 360x720 pixels at scale 2; the surface covers it, as the shell makes it.
class KTEAGLViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The variables have to be set before the tests open a window. The last argument replaces
        // a value already in the environment, so the screen is 180 x 360 points whatever the
        // caller exported.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("HOST_SCREEN", "360x720@2", 1);
        host::setVirtualClock(true);
    }

    // Supplies the surface as the window's root view. loadView reads the three fields when it
    // makes the view, so a change made after that has no effect on the surface.
    class Controller : public host::ui::ViewController {
    public:
        unsigned int depth = 0x88F0;
        bool multiSampling = false;
        std::string format = host::ui::GLSurface::kColorFormatRGBA8;

    protected:
        host::ui::View* loadView() override
        {
            // Four samples are asked for only together with multisampling; otherwise the count is
            // 0. The result is null when a step of the creation fails, hence the test below.
            KTEAGLView* view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, 180, 360}, format, depth, false, nullptr,
                                                         multiSampling, multiSampling ? 4 : 0);
            if (view) {
                view->multipleTouch = true;
            }
            return view;
        }
    };

    void open(bool multiSampling = false, const std::string& format = host::ui::GLSurface::kColorFormatRGBA8)
    {
        make(multiSampling, format);
        host::test::advance(0); // the first layout pass allocates the drawable
    }

    // The window, the surface and the GL view, the surface's first layout still to come.
    void make(bool multiSampling = false, const std::string& format = host::ui::GLSurface::kColorFormatRGBA8)
    {
        // The options come first, because loadView uses them as soon as the window or the call to
        // view() needs the view.
        _controller.multiSampling = multiSampling;
        _controller.format = format;
        _window.setRootViewController(&_controller);
        _window.makeKeyAndVisible();
        _surface = static_cast<KTEAGLView*>(_controller.view());
        // On a null surface this leaves make() with _glView still null, which TearDown allows for.
        ASSERT_NE(_surface, nullptr);
        _glView = GLViewImpl::createWithEAGLView(_surface);
        // This reference is the fixture's own, and TearDown gives it back.
        _glView->retain();
        // The hook captures the fixture, so it must be gone before the fixture is destroyed.
        directorHooks().openGLView = [this] { return _glView; };
    }

    void TearDown() override
    {
        // The hooks go first: they may capture the fixture or locals of the test body, such as a
        // draw counter, which no longer exist here. The pool is cleared last, after the fixture
        // has given up its own reference.
        directorHooks() = DirectorHooks();
        KTDirectorCaller::destroy();
        if (_glView) {
            _glView->release();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Gives the four RGBA bytes of a pixel in the last captured frame. Row 0 is the top one, the
    // opposite of GL's window coordinates, and x and y must lie inside the frame. In a frame 360
    // wide, (20, 700) starts at byte (700 * 360 + 20) * 4 = 1008080.
    const uint8_t* pixel(int x, int y) const
    {
        const host::test::Frame& f = host::test::lastFrame();
        return &f.rgba[(static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 4];
    }

    // Fills the drawable with one colour and presents it. glClear obeys the scissor test, so that
    // must be off for a full clear, and the capture has to be requested before the swap that it
    // records.
    void presentCleared(float r, float g, float b)
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        host::test::captureFrame();
        _glView->swapBuffers();
    }

    Controller _controller;
    host::ui::Window _window{host::ui::Rect{0, 0, 180, 360}};
    KTEAGLView* _surface = nullptr;
    GLViewImpl* _glView = nullptr;
};

} // namespace

TEST_F(KTEAGLViewTest, ClearsThroughTheGLViewPresentsAndReadsThePixelsBack)
{
    open();
    EXPECT_EQ(_surface->getWidth(), 360);
    EXPECT_EQ(_surface->getHeight(), 720);
    EXPECT_EQ(_glView->getFrameSize(), Size(360, 720));
    EXPECT_EQ(_surface->renderer()->backingWidth(), 360);
    EXPECT_EQ(_surface->surfaceHeight(), 720);
    EXPECT_FLOAT_EQ(_glView->getContentScaleFactor(), 2.0f);
    EXPECT_TRUE(_glView->isRetinaDisplay());

    _glView->setDesignResolutionSize(180, 360, ResolutionPolicy::FIT);
    // The design size fits the 360 x 720 pixels at scale 2, so the box becomes 180 x 360 pixels.
    // This sets the box only; the test itself is enabled after the red frame.
    _glView->setScissorInPoints(0, 0, 90, 180); // bottom-left quarter in design units
    presentCleared(1, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 1, 0, 1);
    // Only the box turns green. The red expected outside it is what the previous frame left, so
    // the check relies on the drawable keeping its contents over a swap.
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    host::test::captureFrame();
    _glView->swapBuffers();
    ASSERT_EQ(host::test::lastFrame().width, 360);
    EXPECT_EQ(pixel(300, 20)[0], 255);  // top right: red
    EXPECT_EQ(pixel(20, 700)[1], 255);  // bottom left: green
    EXPECT_EQ(pixel(20, 700)[0], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KTEAGLViewTest, MultisampledAndRgb565SurfacesPresentTheirFrame)
{
    open(true);
    // The view asked for four samples. The blue pixel read further down shows that the
    // multisampled drawing also reaches the window.
    EXPECT_EQ(_surface->renderer()->samplesToUse(), 4u);
    EXPECT_NE(_surface->renderer()->msaaColorbuffer(), 0u);
    presentCleared(0, 0, 1);
    EXPECT_EQ(pixel(180, 360)[2], 255);
    EXPECT_EQ(pixel(180, 360)[0], 0);
}

TEST_F(KTEAGLViewTest, Rgb565SurfaceGetsRgb565Storage)
{
    open(false, host::ui::GLSurface::kColorFormatRGB565);
    GLint format = 0;
    // The query below reads whichever renderbuffer is bound, so the surface's colour buffer is
    // bound first.
    glBindRenderbuffer(GL_RENDERBUFFER, _surface->renderer()->colorRenderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGB565);
    presentCleared(1, 1, 1);
    // White comes back exactly from 565 storage: the largest 6-bit green, 63, expands to 255.
    EXPECT_EQ(pixel(10, 10)[1], 255);
}

// A surface over the whole window, unsampled and RGBA8, draws straight into the window's frame
// buffer (0) and presents by swapping; the others draw into buffers of their own that are copied
// into the window. On both, the host's overlays lie over the frame and the screenshot shows them.
TEST_F(KTEAGLViewTest, TheWholeWindowIsDrawnIntoDirectlyAndOtherSurfacesAreCopiedWithTheOverlaysOnTop)
{
    const struct {
        const char* name;
        host::ui::Rect frame; // points; the window is 180 x 360 at scale 2
        bool multiSampling;
        const char* format;
        bool direct;
    } cases[] = {
        {"whole window", {0, 0, 180, 360}, false, host::ui::GLSurface::kColorFormatRGBA8, true},
        {"multisampled", {0, 0, 180, 360}, true, host::ui::GLSurface::kColorFormatRGBA8, false},
        {"smaller than the window", {45, 0, 90, 180}, false, host::ui::GLSurface::kColorFormatRGBA8, false},
        {"RGB565", {0, 0, 180, 360}, false, host::ui::GLSurface::kColorFormatRGB565, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The surface inside a root view over the window, which a root view always is.
        host::ui::ViewController controller;
        host::ui::Window window{host::ui::Rect{0, 0, 180, 360}};
        window.setRootViewController(&controller);
        window.makeKeyAndVisible();
        // Declared after the controller and the window, the surface is destroyed before them at
        // the end of each case.
        std::unique_ptr<KTEAGLView> owned(KTEAGLView::viewWithFrame(
            c.frame, c.format, 0x88F0, false, nullptr, c.multiSampling, c.multiSampling ? 4 : 0));
        KTEAGLView* surface = owned.get();
        ASSERT_NE(surface, nullptr);
        controller.view()->addSubview(surface);
        surface->setNeedsLayout();
        host::test::advance(0); // the first layout pass
        KTES2Renderer* renderer = surface->renderer();
        // Frame buffer 0 is the window's own, so a zero here means direct drawing.
        EXPECT_EQ(renderer->defaultFramebuffer() == 0, c.direct);
        EXPECT_EQ(renderer->backingWidth(), static_cast<int>(c.frame.width * 2));

        // A banner's placeholder with a 2 x 2 content image (red at the top left) over the frame.
        host::ui::View banner(host::ui::View::Kind::Banner);
        banner.setFrame(host::ui::Rect{10, 10, 20, 20});
        banner.placeholderRGBA[1] = banner.placeholderRGBA[3] = 1;
        // One opaque red pixel and three transparent ones, stretched over the banner's 20 x 20
        // points. The green placeholder stays visible through the transparent three quarters.
        ASSERT_TRUE(banner.setContentImage(2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        surface->addSubview(&banner);

        // White, with the bottom-left quarter of the drawable blue.
        const int width = renderer->backingWidth();
        const int height = renderer->backingHeight();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so this box is the lower left quarter, while the samples
        // below count from the top.
        glScissor(0, 0, width / 2, height / 2);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        host::test::captureFrame();
        // Taken before the swap, so that the check for serial + 1 proves that exactly one new
        // frame was shown.
        const int serial = host::test::lastFrame().serial;
        surface->swapBuffers();
        const host::test::Frame& frame = host::test::lastFrame();
        ASSERT_EQ(frame.serial, serial + 1);
        ASSERT_EQ(frame.width, 360);
        // Turns window points into pixels at scale 2. For the smaller surface the white sample
        // lies at 45 + 67.5 = 112.5 points across and 45 down, which is pixel (225, 90). The frame
        // is held by reference, so the same lambda reads the newer pixels after the alert's swap.
        const auto at = [&frame](double xPt, double yPt) {
            return &frame.rgba[(static_cast<size_t>(yPt * 2) * 360 + static_cast<size_t>(xPt * 2)) * 4];
        };
        const host::ui::Rect in = surface->frameInWindow();
        const uint8_t* white = at(in.x + in.width * 0.75, in.y + in.height * 0.25);
        const uint8_t* blue = at(in.x + in.width * 0.25, in.y + in.height * 0.75);
        EXPECT_EQ(white[0], 255);
        EXPECT_EQ(white[2], 255);
        EXPECT_EQ(blue[0], 0);
        EXPECT_EQ(blue[2], 255);
        // The banner starts at 10 points. A sample at 12 falls into the image's top left quarter,
        // one at 25 into the opposite quarter, where the placeholder shows.
        const uint8_t* image = at(in.x + 12, in.y + 12);
        const uint8_t* placeholder = at(in.x + 25, in.y + 25);
        EXPECT_EQ(image[0], 255);
        EXPECT_EQ(image[1], 0);
        EXPECT_EQ(placeholder[0], 0);
        EXPECT_EQ(placeholder[1], 255);

        // An alert's veil dims the whole frame, the GL's and the banner's pixels alike.
        host::ui::showAlert(host::ui::AlertView{"Title", "Message"});
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        host::test::captureFrame();
        surface->swapBuffers();
        // Both samples were at 255, and 153 is 0.6 of that; the tolerance of 2 leaves room for
        // rounding.
        EXPECT_NEAR(at(in.x + in.width * 0.75, in.y + 2)[0], 153, 2);
        EXPECT_NEAR(at(in.x + 25, in.y + 25)[1], 153, 2);
        // The alert does not belong to this surface and would dim the next case's frames too.
        host::ui::dismissVisibleAlert();

        // Presenting left the bindings as the surface draws with them.
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound),
                  c.multiSampling ? renderer->msaaFramebuffer() : renderer->defaultFramebuffer());
        EXPECT_EQ(host::GLContext::current(), surface->context());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The banner is a local that is destroyed before the surface, so it is taken out of the
        // surface's subviews first.
        banner.removeFromSuperview();
    }
}

// The keyboard-avoiding move takes the surface off the whole window: it is laid out again into
// a buffer of its own, copied to its new place; a frame drawn before that is not shown misplaced.
TEST_F(KTEAGLViewTest, ASurfaceMovedOffTheWholeWindowIsCopiedToItsNewPlace)
{
    open();
    ASSERT_EQ(_surface->renderer()->defaultFramebuffer(), 0u);
    _glView->setDesignResolutionSize(180, 360, ResolutionPolicy::STRETCH);
    presentCleared(0, 1, 0);
    // The serial stands still when a swap shows nothing, which is how the frame drawn between the
    // move and the layout is seen to be dropped.
    const int shown = host::test::lastFrame().serial;
    _surface->doAnimationWhenKeyboardMove(0.25f, 40); // 40 design units up: 40 points
    presentCleared(1, 0, 0);
    EXPECT_EQ(host::test::lastFrame().serial, shown) << "presented before the layout";

    host::test::advance(0);
    ASSERT_NE(_surface->renderer()->defaultFramebuffer(), 0u);
    presentCleared(1, 0, 0);
    ASSERT_EQ(host::test::lastFrame().serial, shown + 1);
    // Forty points are 80 pixels, so the surface's lower edge moves from row 720 to row 640. Row
    // 630 lies just inside it and must be red, not the green of the first frame.
    EXPECT_EQ(pixel(180, 630)[0], 255) << "the frame's bottom, 40 points up";
    EXPECT_EQ(pixel(180, 630)[1], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Its parent moves while the surface draws into the whole window, which the surface itself is
// not told of: the frame that finds it off the window is lost, later frames are shown in place.
TEST_F(KTEAGLViewTest, ASurfaceWhoseParentMovesShowsItsLaterFrames)
{
    host::ui::ViewController controller;
    host::ui::Window window{host::ui::Rect{0, 0, 180, 360}};
    window.setRootViewController(&controller);
    window.makeKeyAndVisible();
    std::unique_ptr<KTEAGLView> owned(KTEAGLView::viewWithFrame(
        host::ui::Rect{0, 0, 180, 360}, host::ui::GLSurface::kColorFormatRGBA8, 0x88F0, false, nullptr, false, 0));
    KTEAGLView* surface = owned.get();
    ASSERT_NE(surface, nullptr);
    controller.view()->addSubview(surface);
    surface->setNeedsLayout();
    host::test::advance(0);
    ASSERT_TRUE(surface->renderer()->drawsIntoWindow());

    // Only the parent's frame changes. The surface keeps its own frame and is not asked to lay
    // itself out here.
    controller.view()->setFrame(host::ui::Rect{0, 40, 180, 360});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The first frame is green and the later ones red, so red at the new place cannot come
        // from the lost frame.
        glClearColor(frame == 0 ? 0.f : 1.f, frame == 0 ? 1.f : 0.f, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        host::test::captureFrame();
        const int serial = host::test::lastFrame().serial;
        surface->swapBuffers();
        if (frame > 0) {
            ASSERT_EQ(host::test::lastFrame().serial, serial + 1) << "a later frame is shown";
            EXPECT_FALSE(surface->renderer()->drawsIntoWindow());
            // The surface now starts at 40 points, which is row 80: row 100 is inside it and row
            // 40 is above.
            EXPECT_EQ(pixel(180, 100)[0], 255) << "inside the surface, 40 points down";
            EXPECT_EQ(pixel(180, 40)[0], 0) << "above it";
        }
        // Runs the layout that follows the lost frame, after which the surface has a buffer of its
        // own to be copied from.
        host::test::advance(0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KTEAGLViewTest, ScriptedTouchesReachAListenerInDesignUnits)
{
    open();
    TouchRecorder recorder;
    _glView->setDesignResolutionSize(240, 480, ResolutionPolicy::STRETCH); // 1.5 px per unit
    // Script times count from launch and not from this test, so the current time is added to them.
    // The advance by 0.5 then covers the three steps at 0.1, 0.2 and 0.3.
    const double t = host::secondsSinceLaunch();
    char script[256];
    std::snprintf(script, sizeof script,
                  "at %.3f touch down 5 30 60\nat %.3f touch move 5 90 150\nat %.3f touch up 5 90 150\n", t + 0.1,
                  t + 0.2, t + 0.3);
    ASSERT_TRUE(host::test::runScriptText(script));
    host::test::advance(0.5);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].code, EventTouch::EventCode::BEGAN);
    // At 1.5 pixels per unit, (30, 60) becomes (20, 40) and the move to (90, 150) becomes (60,
    // 100).
    EXPECT_FLOAT_EQ(recorder.events[0].touches[0].x, 20);
    EXPECT_FLOAT_EQ(recorder.events[0].touches[0].y, 40);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].x, 60);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].y, 100);
    EXPECT_EQ(recorder.events[2].code, EventTouch::EventCode::ENDED);
    // The id is the engine's own, counted from 0, and not the script's finger number 5.
    EXPECT_EQ(recorder.events[2].touches[0].id, 0);
}

TEST_F(KTEAGLViewTest, ElevenFingersInOneReportReachTheGLViewAsTen)
{
    open();
    TouchRecorder recorder;
    for (int finger = 0; finger < 11; ++finger) {
        // The touches wait until the clock is advanced, so the eleven arrive as one report. The
        // listener is called once, with ten of them.
        host::test::touch(host::ui::Phase::Began, 40 + finger, 10.0 * finger, 10);
    }
    host::test::advance(0);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].touches.size(), 10u);
    // These fingers were not lifted and would still count as down in a later test.
    host::ui::cancelActiveTouches();
}

TEST_F(KTEAGLViewTest, MovesCarryForceFromVersionNineOnly)
{
    open();
    TouchRecorder recorder;
    host::ui::Touch touch{9, 10, 10, 0.5, 1};
    _surface->touchesBegan({touch});
    // The version is changed between two moves of the same touch, so it has to be looked up anew
    // for the second. Under 8.4 force and maximum arrive as 0, under 16.0 as the 0.5 and 1 given
    // above.
    setenv("HOST_OS_VERSION", "8.4", 1);
    _surface->touchesMoved({touch});
    setenv("HOST_OS_VERSION", "16.0", 1);
    _surface->touchesMoved({touch});
    _surface->touchesEnded({touch});
    // The order is began, move under 8.4, move under 16.0, ended; the checks use the two in the
    // middle.
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].force, 0);
    EXPECT_FLOAT_EQ(recorder.events[1].touches[0].maxForce, 0);
    EXPECT_FLOAT_EQ(recorder.events[2].touches[0].force, 0.5f);
    EXPECT_FLOAT_EQ(recorder.events[2].touches[0].maxForce, 1);
}

TEST_F(KTEAGLViewTest, LayoutDrawsAFrameUnlessTheAnimationIsStopped)
{
    open();
    int draws = 0;
    bool invalid = false;
    directorHooks().drawScene = [&draws] { ++draws; };
    directorHooks().isInvalid = [&invalid] { return invalid; };
    _glView->setContentScaleFactor(2.5f); // asks the surface to lay itself out again
    host::test::advance(0);
    EXPECT_EQ(draws, 1);
    EXPECT_FLOAT_EQ(_glView->getScaleX(), 2.5f);
    // The same layout pass runs again, but with isInvalid returning true it must not call
    // drawScene, so the count stays at 1.
    invalid = true;
    _surface->setNeedsLayout();
    host::test::advance(0);
    EXPECT_EQ(draws, 1);
}

TEST_F(KTEAGLViewTest, TheFrameDriverMakesTheSurfaceContextCurrentBeforeEachTick)
{
    host::app::launch(nullptr); // the driver ticks only while the application is active
    open();
    host::GLContext* other = host::GLContext::create();
    ASSERT_NE(other, nullptr);
    host::GLContext* currentInLoop = nullptr;
    directorHooks().mainLoop = [&currentInLoop](float) { currentInLoop = host::GLContext::current(); };
    KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    // Another context is made current after the loop has started, so the check passes only if the
    // driver switches back before it calls the main loop.
    host::GLContext::setCurrent(other);
    // At least one tick has to fall into this time; without one currentInLoop would stay null and
    // the check would fail.
    host::test::advance(0.05);
    EXPECT_EQ(currentInLoop, _surface->context());
    delete other;
}

// A frame due in the pass that makes the surface (a launch that takes longer than a frame) waits
// for the surface's first layout, which draws the first frame itself: drawn before it, into a
// frame buffer without storage yet, it only made GL errors.
TEST_F(KTEAGLViewTest, TheFrameDriverDrawsNothingBeforeTheSurfacesFirstLayout)
{
    host::app::launch(nullptr);
    std::vector<GLenum> errors;
    directorHooks().mainLoop = [&errors](float) {
        // Clearing a frame buffer that has no storage raises a GL error, so the error read after
        // each clear tells whether a tick came too early.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        errors.push_back(glGetError());
    };
    // Due with the frame driver's link, and ahead of it in the pass.
    auto maker = host::DisplayLink::create([this](host::DisplayLink& link) {
        // Stops the link after its first firing, so the surface is made once. make() is used
        // instead of open() because the first layout has to be still outstanding.
        link.invalidate();
        make();
    });
    maker->addToRunLoop(host::RunLoop::main());
    KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    host::test::advance(0.1);
    // Without this the comparison below would hold trivially for an empty list, when no frame was
    // drawn at all.
    ASSERT_FALSE(errors.empty()) << "frames are drawn once the surface is laid out";
    EXPECT_EQ(errors, std::vector<GLenum>(errors.size(), GL_NO_ERROR));
}

TEST_F(KTEAGLViewTest, KeyboardNotificationsReachTheInputMethodDispatcherInDesignUnits)
{
    struct Delegate : IMEDelegate {
        // The notification is copied, because the test looks at it after the callback has
        // returned.
        void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { willShow = info; }
        void keyboardDidHide(IMEKeyboardNotificationInfo&) override { ++didHide; }
        IMEKeyboardNotificationInfo willShow;
        int didHide = 0;
    } delegate;
    open();
    _glView->setDesignResolutionSize(240, 480, ResolutionPolicy::STRETCH);
    _glView->setIMEKeyboardState(true);
    EXPECT_TRUE(_surface->textInputView()->isFirstResponder());
    // The input view takes the focus at once, but the keyboard counts as shown only when its
    // animation of 0.25 seconds is over. The advance by 0.3 goes past that.
    EXPECT_FALSE(_surface->isKeyboardShown());
    host::test::advance(0.3);
    EXPECT_TRUE(_surface->isKeyboardShown());
    // Keyboard 0.4 of the screen high, at the bottom: origin bottom left, design units.
    EXPECT_NEAR(delegate.willShow.end.origin.y, 0, 1e-3);
    EXPECT_NEAR(delegate.willShow.end.size.width, 240, 1e-3);
    // 0.4 of the 480 design units is 192. The keyboard begins a full height below the lower edge,
    // at -192, and slides up to 0.
    EXPECT_NEAR(delegate.willShow.end.size.height, 192, 1e-3);
    EXPECT_NEAR(delegate.willShow.begin.origin.y, -192, 1e-3);
    EXPECT_NEAR(delegate.willShow.duration, 0.25f, 1e-6);

    // A touch on the input view resigns it.
    host::test::touch(host::ui::Phase::Began, 3, 100, 100);
    // Again longer than the animation, so that the keyboard has finished hiding and
    // keyboardDidHide has been called.
    host::test::advance(0.3);
    EXPECT_FALSE(_surface->textInputView()->isFirstResponder());
    EXPECT_EQ(_surface->textInputView()->superview(), nullptr);
    EXPECT_FALSE(_surface->isKeyboardShown());
    EXPECT_EQ(delegate.didHide, 1);
}

TEST(KTEAGLViewFailures, EachFailedStepLogsItsTextAndYieldsNoView)
{
    // These tests do not use the fixture, so they choose the video driver themselves.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    struct Case {
        // Points at the flag itself, so that the loop can set it before the view is created and
        // clear it before the results are checked.
        bool* fault;
        const char* text;
    };
    const Case cases[] = {{&s_failCreateContext, "OpenGL ES 2.O is required."},
                          {&s_failGenFramebuffers, "Can't create default frame buffer"},
                          {&s_failGenRenderbuffers, "Can't create default render buffer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        *c.fault = true;
        testing::internal::CaptureStderr();
        KTEAGLView* view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, 10, 10}, "EAGLColorFormatRGBA8", 0);
        const std::string logged = testing::internal::GetCapturedStderr();
        *c.fault = false;
        EXPECT_EQ(view, nullptr);
        EXPECT_NE(logged.find(std::string("*** Assertion failure: ") + c.text), std::string::npos) << logged;
        // Whichever step failed, the view adds this message with its own location. In the first
        // case the step's text has the same wording.
        EXPECT_NE(logged.find("OpenGL ES 2.O is required. (engine/platform/ios/KTEAGLView-ios:208)"), std::string::npos);
    }
}

TEST(KTEAGLViewFailures, AnEmptyDrawableGivesAnIncompleteFrameBuffer)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Creation succeeds with an empty frame, since the buffers get their storage later, in
    // resizeFromLayer, and that is the step that reports the failure.
    KTEAGLView* view = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, 0, 0}, "EAGLColorFormatRGBA8", 0);
    ASSERT_NE(view, nullptr);
    // This message goes to standard output, unlike the assertion texts in the test above, which go
    // to standard error.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(view->renderer()->resizeFromLayer(view));
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("Failed to make complete framebuffer object 0x8CD6"), std::string::npos) << logged;
    EXPECT_EQ(view->getWidth(), 0);
    // The view was not put into a window, so the test owns it and deletes it.
    delete view;
}
