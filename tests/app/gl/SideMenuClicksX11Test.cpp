// The side menu closed in a real X11 window (Xvfb, SDL's x11 driver) and a click on Solve beneath
// it, as a player's mouse clicks: pointer events made by the X server's test extension go through
// SDL, the host's touch queue, the GL view and the event dispatcher. A click that comes while a
// frame is being made is handled after that frame, so it was aimed at the frame before. The real
// shell runs in process on the virtual clock, one frame at a time.
#include "app/AppDelegate.h"
#include "foundation/AffineTransform.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "game/GameScene.h"
#include "game/SideMenu.h"
#include "host/display/WindowSystem.h"
#include "host/display/Xvfb.h"
#include "ui/ImageView.h"

#include "app/ScreenSession.h"
#include "app/X11Mouse.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <functional>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;
host::Xvfb* s_x = nullptr; // ends with the process, after the shell

class X11Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_x = new host::Xvfb;
        ASSERT_TRUE(s_x->start("640x800", true)) << "Xvfb is needed for the game window: " << s_x->error();
        ::setenv("DISPLAY", s_x->display().c_str(), 1);
        launchShell("360x720@1", {{"SDL_VIDEODRIVER", "x11"}, {"HOST_ADS", "interstitial=none"}});
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new X11Environment);

Rect worldBox(const Node* node)
{
    const Size size = node->getContentSize();
    return RectApplyAffineTransform(Rect(0, 0, size.width, size.height), node->getNodeToWorldAffineTransform());
}

Vec2 middle(const Node* node)
{
    const Rect box = worldBox(node);
    return Vec2(box.getMinX() + box.size.width / 2, box.getMinY() + box.size.height / 2);
}

// Counts the frames and the touches that begin, and clicks during the next frame when asked.
class Frames {
public:
    Frames()
    {
        director()->getScheduler()->schedulePerFrame(
            [this](float) {
                ++count;
                if (_during) {
                    std::function<void()> during;
                    during.swap(_during);
                    during();
                }
            },
            this, 0, false);
        _touches = EventListenerTouchOneByOne::create();
        _touches->onTouchBegan = [this](Touch*, Event*) {
            ++touchesBegun;
            return false;
        };
        director()->getEventDispatcher()->addEventListenerWithFixedPriority(_touches, -1);
    }
    ~Frames()
    {
        director()->getScheduler()->unscheduleUpdate(this);
        director()->getEventDispatcher()->removeEventListener(_touches);
    }

    // Runs exactly n more frames: each step of the clock is shorter than a frame.
    void run(int n)
    {
        const int target = count + n;
        while (count < target) {
            screens_test::run(1.0 / 240);
        }
    }
    void duringTheNextFrame(std::function<void()> work) { _during = std::move(work); }
    // Turns the loop without moving the clock, so without a frame, until the predicate holds.
    static bool withoutAFrameUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            host::RunLoop::main().runOnce();
        }
        return done();
    }

    int count = 0;
    int touchesBegun = 0;

private:
    std::function<void()> _during;
    EventListenerTouchOneByOne* _touches = nullptr;
};

} // namespace

// The close click, then a click on Solve made while frame `shown` of the slide-out showed and
// handled after the next: it opens Quick Solve only where that frame showed Solve uncovered.
// Also the close click and the click on Solve handled between the same two frames (-1).
TEST(SideMenuClicksX11, AClickMadeWhileTheClosingPanelShowedOverSolveIsThePanels)
{
    X11Mouse mouse;
    ASSERT_TRUE(mouse.ready());
    setPlayer(0);
    show(GameScene::createScene());
    GameScene* screen = nullptr;
    ASSERT_TRUE(runUntil([&screen] {
        screen = screenLayer<GameScene>();
        return screen && !screen->nodes().spinner->isVisible();
    }));
    const Vec2 solve = middle(screen->nodes().hintButtons[2]);
    Frames frames;
    // The 0.2 s slide at 60 frames a second, and a frame at rest after it.
    for (int shown = -1; shown < 14; ++shown) {
        SCOPED_TRACE(testing::Message() << "clicked while frame " << shown << " of the slide showed");
        mouse.click(middle(screen->nodes().menuButton));
        ASSERT_TRUE(runUntil([screen] { return screen->nodes().sideMenu && screen->nodes().sideMenu->hasArrived(); }));
        SideMenu* menu = screen->nodes().sideMenu;
        ASSERT_TRUE(worldBox(menu).containsPoint(solve));
        const int begun = frames.touchesBegun;
        bool covered = true;
        if (shown < 0) {
            mouse.click(middle(menu->entry("close")));
            mouse.click(solve);
        } else {
            mouse.click(middle(menu->entry("close")));
            ASSERT_TRUE(Frames::withoutAFrameUntil([menu] { return !menu->isShown(); })) << "closing";
            frames.run(shown);
            covered = worldBox(menu).containsPoint(solve);
            frames.duringTheNextFrame([&mouse, solve] { mouse.click(solve); });
            frames.run(1);
        }
        ASSERT_TRUE(Frames::withoutAFrameUntil([&frames, begun] { return frames.touchesBegun == begun + 2; }));
        run(0.5);

        EXPECT_EQ(screen->nodes().dialogLayer != nullptr, !covered) << "Quick Solve";
        EXPECT_EQ(Game::getInstance()->getCoins(), 50);
        EXPECT_FALSE(menu->isShown());
        screen->hideDialog();
        run(0.6);
    }
}

#endif
