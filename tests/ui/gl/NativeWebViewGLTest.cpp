// The web view as a native window under X11 (Xvfb with SDL's x11 driver): the page is an X child
// window of the game window at the node's rectangle, so it shows in what the X server draws but
// not in the GL frame; while a host alert is up (drawn in GL, under any X child) the page is
// composited into the GL frame instead, and goes back to its window afterwards.

#include "scene/gl/HostStack.h"

#include "host/XvfbServer.h"
#include "host/app/App.h"
#include "host/app/AppSettings.h"
#include "host/display/AlertView.h"
#include "host/media/WebView.h"
#include "platform/Application.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "ui/UIWebViewWrapper.h"
#include "ui/WebView.h"
#include "ui/WebViewImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace kite;

namespace {

struct Colour {
    int r, g, b;
};
constexpr Colour kPage{32, 96, 192};
constexpr Colour kGL{90, 90, 90};
constexpr Colour kPageUnderVeil{19, 58, 115}; // an alert's veil is black at 0.4

// The pixel at design point (x, y) of a 360 x 720 frame (design 640 x 1280) has the colour.
::testing::AssertionResult colourAt(const host::test::Frame& frame, double x, double y, Colour c)
{
    if (frame.width != 360 || frame.height != 720) {
        return ::testing::AssertionFailure() << "a frame of " << frame.width << " x " << frame.height;
    }
    const int px = static_cast<int>(x * 360 / 640);
    const int py = static_cast<int>((1280 - y) * 720 / 1280);
    const uint8_t* p = &frame.rgba[(static_cast<size_t>(py) * 360 + static_cast<size_t>(px)) * 4];
    if (std::abs(p[0] - c.r) <= 12 && std::abs(p[1] - c.g) <= 12 && std::abs(p[2] - c.b) <= 12) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") " << int(p[0]) << ", " << int(p[1])
                                         << ", " << int(p[2]) << ", not " << c.r << ", " << c.g << ", " << c.b;
}

// Runs the loop until `done` holds or `seconds` of real time pass (a bound against hangs, for
// a web engine on a busy machine).
bool runUntil(const std::function<bool()>& done, double seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        host::test::advance(1.0 / 60);
    }
    return true;
}

const host::test::Frame& glFrame()
{
    host::test::captureFrame();
    host::test::advance(1.0 / 30);
    return host::test::lastFrame();
}

TEST(NativeWebViewGLTest, ThePageIsAChildWindowAtItsRectangleAndCompositedWhileAnAlertIsUp)
{
    XvfbServer server; // CI installs Xvfb: no skipping
    ASSERT_TRUE(server.running()) << "Xvfb is needed for the native web view";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("HOST_SCREEN", "360x720@1", 1);
    host::setVirtualClock(true);
    host::app::launch(nullptr);
    GLViewImpl* glView = kite_test::openGLSurfaceWindow(360, 720);
    ASSERT_NE(glView, nullptr);
    Director* director = kite_test::runEngineOn(glView, 640, 1280);
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(90, 90, 90, 255)));
    director->runWithScene(scene);
    host::test::advance(0.05);

    auto* web = experimental::ui::WebView::create();
    web->setAnchorPoint(Vec2(0, 0));
    web->setPosition(Vec2(100, 400));
    web->setContentSize(Size(440, 500));
    bool finished = false;
    web->setOnDidFinishLoading([&](experimental::ui::WebView*, const std::string&) { finished = true; });
    scene->addChild(web);
    web->loadHTMLString("<html><body style='margin:0;background:rgb(32,96,192)'></body></html>");
    ASSERT_TRUE(runUntil([&] { return finished; }));
    host::test::advance(0.3); // the window maps and the page paints

    host::ui::WebView* view = web->getImpl()->wrapper()->wkWebView();
    ASSERT_TRUE(view->isNative());
    const auto nativeShows = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(runUntil([&] { return colourAt(host::test::captureGameWindow(), 320, 650, kPage); }))
            << colourAt(host::test::captureGameWindow(), 320, 650, kPage);
        const host::test::Frame screen = host::test::captureGameWindow();
        EXPECT_TRUE(colourAt(screen, 110, 410, kPage)) << "the page's corner";
        EXPECT_TRUE(colourAt(screen, 90, 650, kGL)) << "left of the page";
        EXPECT_TRUE(colourAt(screen, 320, 920, kGL)) << "above the page";
        EXPECT_TRUE(colourAt(glFrame(), 320, 650, kGL)) << "the page is not in the GL frame";
    };
    nativeShows("native");

    host::ui::AlertView alert;
    alert.title = "Over the page";
    const int id = host::ui::showAlert(alert);
    host::test::advance(0.2);
    // Away from the alert's box, in the page's lower left.
    ASSERT_TRUE(runUntil([&] { return colourAt(glFrame(), 150, 450, kPageUnderVeil); }))
        << "while the alert is up the page is composited: " << colourAt(glFrame(), 150, 450, kPageUnderVeil);
    EXPECT_TRUE(colourAt(host::test::captureGameWindow(), 150, 450, kPageUnderVeil)) << "and seen under the veil";
    host::ui::dismissAlert(id);
    host::test::advance(0.2);
    nativeShows("after the alert");

    scene->removeChild(web);
    host::test::advance(0.1);
}

} // namespace
