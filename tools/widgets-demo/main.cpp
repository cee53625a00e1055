// kite-widgets-demo OUT.png: the three platform-backed widgets on one screen, headless, for a
// person to judge at a glance: a web view over a bundled page (background rgb(32, 96, 192)),
// the test clip playing in a video view (its green second at the shot), and an edit box with
// typed text. One screenshot at 1.5 s on the virtual clock.

#include "scene/gl/HostStack.h"

#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/View.h"
#include "host/main/AppScript.h"
#include "platform/Application.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "ui/EditBox.h"
#include "ui/VideoPlayer.h"
#include "ui/WebView.h"

#include <cstdio>
#include <string>

using namespace kite;

namespace {

// Anchored at the lower left, from design point (x0, y0) to (x1, y1).
void place(Node* node, float x0, float y0, float x1, float y1)
{
    node->setAnchorPoint(Vec2(0, 0));
    node->setPosition(Vec2(x0, y0));
    node->setContentSize(Size(x1 - x0, y1 - y0));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    setenv("HOST_NET", "loopback", 0);
    kite_test::startHostHeadless("1080x2160@3");
    GLViewImpl* glView = kite_test::openGLSurfaceWindow(360, 720);
    if (!glView) {
        std::fprintf(stderr, "kite-widgets-demo: no GL surface\n");
        return 1;
    }
    Director* director = kite_test::runEngineOn(glView, 640, 1280);

    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(90, 90, 90, 255)));
    director->runWithScene(scene);
    host::test::advance(0.05);

    auto* web = experimental::ui::WebView::create();
    place(web, 20, 860, 620, 1260);
    scene->addChild(web);
    web->loadHTMLString("<html><body style='margin:0;background:rgb(32,96,192);color:white;"
                        "font:24px sans-serif'><p style='padding:16px'>A bundled page in the web view.</p>"
                        "</body></html>");

    auto* video = ui::VideoPlayer::create();
    place(video, 20, 460, 620, 800);
    video->setKeepAspectRatioEnabled(true);
    scene->addChild(video);
    video->setFileName(KITE_TEST_CLIP);

    auto* box = ui::EditBox::create(Size(600, 90));
    box->setPosition(Vec2(320, 300));
    box->setPlaceHolder("Type here");
    box->setFontColor(Color4B(20, 20, 20, 255));
    scene->addChild(box);

    host::test::advance(1.0 / 30);
    box->openKeyboard();
    host::ui::deliverText("Hello, edit box");
    video->play();
    // The shot at 1.5 s of play: each pass waits for the web and video engines on the real clock.
    host::test::advance(1.5 - 1.0 / 30);
    host::test::captureFrame(argv[1]);
    host::test::advance(1.0 / 30);
    std::printf("kite-widgets-demo: wrote %s\n", argv[1]);
    return 0;
}
