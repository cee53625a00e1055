/*
 * Sends synthetic taps at a window with alerts up and records in one shared list which touch
 * phases reach the view beneath. SetUp puts a game view over the whole window and launches the
 * app; the tests then show alerts, tap at positions given in points, and check both the list and
 * the visible alert. The list outlives each fixture, so SetUp clears it, and TearDown empties the
 * alert queue so that no alert is left for the next test.
 */
#include "host/AlertView.h"

#include "host/App.h"
#include "host/AppScript.h"
#include "host/RunLoop.h"
#include "host/Window.h"

#include "EnvOverride.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;
using namespace host::ui;

namespace {

std::vector<std::string> s_phases;

class GameView : public View {
public:
    explicit GameView(Rect frame) { setFrame(frame); }
    void touchesBegan(const std::vector<Touch>&) override { s_phases.push_back("began"); }
    void touchesEnded(const std::vector<Touch>&) override { s_phases.push_back("ended"); }
    void touchesCancelled(const std::vector<Touch>&) override { s_phases.push_back("cancelled"); }
};

// Screen 900x1800 px at scale 3: 300x600 points. The alert's box is centred, 270 x 140 points,
// its button the bottom 44 points: a tap at (150, 350) points hits it.
class AlertViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _env.set("HOST_SCREEN", "900x1800@3");
        setVirtualClock(true);
        s_phases.clear();
        _window.setRootViewController(&_controller);
        _window.makeKeyAndVisible();
        _controller.view()->addSubview(&_game);
        app::launch(nullptr);
    }
    void TearDown() override
    {
        // Dismissing one alert can bring up the next waiting one, so this repeats until none is
        // visible.
        while (visibleAlert()) {
            dismissVisibleAlert();
        }
        cancelActiveTouches();
    }
    // Converts points to pixels at the screen's scale of 3: (150, 350) is sent as (450, 1050).
    // Both phases carry the id 5, which makes them one touch.
    void tap(double xPt, double yPt)
    {
        test::touch(Phase::Began, 5, xPt * 3, yPt * 3);
        test::advance(0);
        test::touch(Phase::Ended, 5, xPt * 3, yPt * 3);
        test::advance(0);
    }

    EnvOverride _env;
    Window _window{Rect{0, 0, 300, 600}};
    ViewController _controller;
    GameView _game{Rect{0, 0, 300, 600}};
};

} // namespace

TEST_F(AlertViewTest, AnAlertTakesEveryTouchUntilItsButtonIsTapped)
{
    test::touch(Phase::Began, 1, 30, 30);
    test::advance(0);
    showAlert(AlertView{"Title", "Message"});
    // Checked with no advance after showAlert, so the cancellation has to arrive within that call.
    EXPECT_EQ(s_phases, (std::vector<std::string>{"began", "cancelled"})) << "a touch in progress is cancelled";

    s_phases.clear();
    // In points the box spans x 15 to 285 and y 230 to 370, and its button starts at y 326.
    tap(20, 20); // outside the box
    tap(150, 260); // on the box, above its button
    EXPECT_TRUE(s_phases.empty()) << "the game sees nothing while the alert is up";
    ASSERT_NE(visibleAlert(), nullptr);

    tap(150, 350);
    EXPECT_EQ(visibleAlert(), nullptr);
    tap(20, 20);
    EXPECT_EQ(s_phases, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(AlertViewTest, LaterAlertsWaitTheirTurn)
{
    showAlert(AlertView{"One", "first"});
    showAlert(AlertView{"Two", "second"});
    EXPECT_EQ(visibleAlert()->title, "One");
    // The visible alert is not counted, only the one waiting behind it.
    EXPECT_EQ(pendingAlertCount(), 1u);
    tap(150, 350);
    ASSERT_NE(visibleAlert(), nullptr);
    EXPECT_EQ(visibleAlert()->title, "Two");
    tap(150, 350);
    EXPECT_EQ(visibleAlert(), nullptr);
    EXPECT_EQ(_window.subviews().size(), 1u) << "the overlay has left the window";
}
