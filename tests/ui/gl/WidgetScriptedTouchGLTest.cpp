// A button on the game's default screen, tapped through the whole host stack: 1080 x 2160
// drawable pixels at scale 3, the design area 640 x 1280 stretched over it (1.6875 pixels a
// design unit), taps scripted in drawable pixels on the virtual clock, the display link
// driving the frames.

#include "scene/gl/HostStack.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "platform/Application.h"
#include "platform/ios/KTDirectorCaller.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/SheetFixtures.h"
#include "ui/ImageView.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kite;
using kite_test::Picture;
using kite_test::Rgba;

namespace {

constexpr double kPixelsPerUnit = 1080.0 / 640.0;

std::vector<std::string>& heard()
{
    static std::vector<std::string> log;
    return log;
}

// The screen: a 100 x 60 button centred at (320, 640) over a listener of fixed priority 30
// that claims every touch, as the game's screens have.
class ButtonApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        Scene* scene = Scene::create();
        ui::ImageView* button = ui::ImageView::create(picture);
        button->setPosition(Vec2(320, 640));
        button->setTouchEnabled(true);
        button->addClickEventListener([](Ref*) { heard().push_back("button"); });
        scene->addChild(button);
        auto* screen = EventListenerTouchOneByOne::create();
        screen->setSwallowTouches(true);
        screen->onTouchBegan = [](Touch*, Event*) {
            heard().push_back("screen");
            return true;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(screen, 30);
        Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    std::string picture;
};

} // namespace

TEST(WidgetScriptedTouchGLTest, TapsOneDesignUnitInsideEachEdgeOfAButtonClickItAndOneOutsideDoNot)
{
    kite_test::startHostHeadless("1080x2160@3");
    kite_test::ScratchDir dir;
    static ButtonApp app;
    app.picture = dir.file("button.png");
    ASSERT_TRUE(kite_test::writePng(app.picture, Picture(100, 60, Rgba{200, 80, 40, 255})));
    GLViewImpl* glView = kite_test::openGLSurfaceWindow(360, 720);
    ASSERT_NE(glView, nullptr);
    Director* director = Director::getInstance();
    director->setOpenGLView(glView);
    glView->setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);
    ASSERT_EQ(app.run(), 0);
    host::test::advance(0.1);

    // The button covers x 270..370 and y 610..670 in design units.
    struct Tap {
        double x, y;
        const char* expected;
    };
    const Tap taps[] = {
        {271, 640, "button"}, {269, 640, "screen"}, {369, 640, "button"}, {371, 640, "screen"},
        {320, 611, "button"}, {320, 609, "screen"}, {320, 669, "button"}, {320, 671, "screen"},
    };
    std::ostringstream script;
    double at = host::secondsSinceLaunch() + 0.05;
    std::vector<std::string> expected;
    for (const Tap& tap : taps) {
        // Drawable pixels, origin top left.
        script << "at " << at << " tap " << tap.x * kPixelsPerUnit << " " << (1280 - tap.y) * kPixelsPerUnit << "\n";
        expected.push_back(tap.expected);
        at += 0.08;
    }
    ASSERT_TRUE(host::test::runScriptText(script.str()));
    host::test::advance(0.08 * 8 + 0.1);
    EXPECT_EQ(heard(), expected);
    KTDirectorCaller::destroy();
}
