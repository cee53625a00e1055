/*
 * Drives the alert queue through a real window, with taps sent as screen pixels, and checks what
 * is drawn, which touches get past the alert, and what each completion receives. The fixture puts
 * a game view under the alerts; that view logs its touch phases to a list shared by the file, so
 * an empty log means the alert swallowed the touch. One alert is visible at a time and the rest
 * queue behind it. Touches take effect when test::advance runs the loop, even with a time of 0.
 */
#include "host/display/AlertView.h"

#include "host/app/App.h"
#include "host/app/RunLoop.h"
#include "host/display/TextRenderer.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"

#include "host/EnvOverride.h"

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
        // The log outlives each fixture, so phases from an earlier test would otherwise be counted
        // here.
        s_phases.clear();
        _window.setRootViewController(&_controller);
        _window.makeKeyAndVisible();
        _controller.view()->addSubview(&_game);
        app::launch(nullptr);
    }
    void TearDown() override
    {
        // Dismissing an alert brings up the next one in the queue, so a single call would not be
        // enough to empty it.
        while (visibleAlert()) {
            dismissVisibleAlert();
        }
        cancelActiveTouches();
    }
    // Takes window points and multiplies by the scale of 3, since test::touch wants pixels: (150,
    // 350) is sent as (450, 1050). The loop runs after each phase, so Began has been handled
    // before Ended arrives.
    void tap(double xPt, double yPt)
    {
        test::touch(Phase::Began, 5, xPt * 3, yPt * 3);
        test::advance(0);
        test::touch(Phase::Ended, 5, xPt * 3, yPt * 3);
        test::advance(0);
    }

    // The visible alert's box: the overlay's only subview.
    const View& box() const { return *_window.subviews().back()->subviews().front(); }

    EnvOverride _env;
    Window _window{Rect{0, 0, 300, 600}};
    ViewController _controller;
    GameView _game{Rect{0, 0, 300, 600}};
};

struct Ink {
    int pixels = 0; // with any coverage
    int dark = 0;   // nearly opaque and nearly black
    int blue = 0;   // nearly opaque, blue well above red
};

// What is drawn in rows [fromPt, toPt) of an image at scale 3.
Ink inkIn(const View::ContentImage& image, double fromPt, double toPt)
{
    Ink ink;
    // Stops at the image's last row as well, so a range that reaches past the bottom counts less
    // ink instead of reading beyond the pixels.
    for (int y = static_cast<int>(fromPt * 3); y < static_cast<int>(toPt * 3) && y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                            static_cast<size_t>(x)) * 4];
            ink.pixels += p[3] > 0;
            // The high alpha bound keeps the soft edges of glyphs out of the dark and blue counts;
            // they still count in pixels.
            ink.dark += p[3] > 200 && p[0] < 60 && p[1] < 60 && p[2] < 60;
            ink.blue += p[3] > 200 && p[2] > 200 && p[0] < 60;
        }
    }
    return ink;
}

} // namespace

TEST_F(AlertViewTest, TheBoxCarriesItsTextAsAnImageAtTheScreenScale)
{
    if (!text::Font::system(17)) {
        GTEST_SKIP() << "no fonts installed";
    }
    struct Case {
        bool hasTitle;
        bool hasMessage;
        bool textAboveTheButton;
    };
    // The last case has neither text, and shows that the button's title is drawn regardless.
    for (const Case& c : {Case{true, true, true}, Case{true, false, true}, Case{false, true, true},
                          Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "title " << c.hasTitle << ", message " << c.hasMessage);
        AlertView alert{"Well done", "Every word found"};
        alert.hasTitle = c.hasTitle;
        alert.hasMessage = c.hasMessage;
        showAlert(alert);
        const View::ContentImage& image = box().contentImage();
        ASSERT_EQ(image.width, 270 * 3);
        ASSERT_EQ(image.height, 140 * 3);
        // The box is 140 points high and its button 44, so this reads points 0 to 95, image rows 0
        // to 284. One point is left out on each side of the button's top edge at 96, so ink on
        // that edge counts for neither part.
        const Ink text = inkIn(image, 0, 140 - 44 - 1);
        EXPECT_EQ(text.dark > 50, c.textAboveTheButton) << text.dark << " dark pixels";
        EXPECT_EQ(text.pixels > 0, c.textAboveTheButton);
        EXPECT_GT(inkIn(image, 140 - 44 + 1, 140).blue, 50) << "the button's title";
        dismissVisibleAlert();
    }

    // The title comes first, the message under it.
    showAlert(AlertView{"Well done", "Every word found"});
    const View::ContentImage& image = box().contentImage();
    // This is 48 points: the title must leave ink in the half above it and the message in the half
    // below.
    const double middle = (140 - 44) / 2.0;
    EXPECT_GT(inkIn(image, 0, middle).dark, 50);
    EXPECT_GT(inkIn(image, middle, 140 - 44 - 1).dark, 50);
}

TEST_F(AlertViewTest, TextTallerThanTheBoxGrowsItWithinTheWindow)
{
    if (!text::Font::system(17)) {
        GTEST_SKIP() << "no fonts installed";
    }
    std::string paragraph;
    for (int i = 0; i < 40; ++i) {
        paragraph += "a rather long sentence ";
    }
    showAlert(AlertView{"Rules", paragraph});
    Rect frame = box().frame();
    EXPECT_GT(frame.height, 140);
    EXPECT_LT(frame.height, 600);
    EXPECT_DOUBLE_EQ(frame.y, (600 - frame.height) / 2);
    // Adding 0.5 before the cast rounds to the nearest pixel, as the grown height need not be a
    // whole number of pixels.
    EXPECT_EQ(box().contentImage().height, static_cast<int>(frame.height * 3 + 0.5));
    EXPECT_GT(inkIn(box().contentImage(), frame.height - 44 + 1, frame.height).blue, 50);
    // Ten points above the bottom edge is well inside the 44-point button, wherever the box now
    // ends.
    tap(150, frame.y + frame.height - 10); // the button has moved down with the box's bottom
    EXPECT_EQ(visibleAlert(), nullptr);

    // Four times the text no longer fits, so the box stops at the window's full 600 points, with
    // its top at 0, and the button must keep its place at the bottom.
    showAlert(AlertView{"Rules", paragraph + paragraph + paragraph + paragraph});
    frame = box().frame();
    EXPECT_DOUBLE_EQ(frame.y, 0);
    EXPECT_DOUBLE_EQ(frame.height, 600);
    EXPECT_GT(inkIn(box().contentImage(), 600 - 44 + 1, 600).blue, 50) << "the button stays in sight";
}

TEST_F(AlertViewTest, AnAlertTakesEveryTouchUntilItsButtonIsTapped)
{
    test::touch(Phase::Began, 1, 30, 30);
    test::advance(0);
    showAlert(AlertView{"Title", "Message"});
    EXPECT_EQ(s_phases, (std::vector<std::string>{"began", "cancelled"})) << "a touch in progress is cancelled";

    s_phases.clear();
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
    EXPECT_EQ(pendingAlertCount(), 1u);
    tap(150, 350);
    ASSERT_NE(visibleAlert(), nullptr);
    EXPECT_EQ(visibleAlert()->title, "Two");
    tap(150, 350);
    EXPECT_EQ(visibleAlert(), nullptr);
    // What remains is the root controller's view.
    EXPECT_EQ(_window.subviews().size(), 1u) << "the overlay has left the window";
}

// Two buttons share one row, three or more get a row each; the completion gets the index tapped.
TEST_F(AlertViewTest, TheCompletionGetsTheIndexOfTheButtonTapped)
{
    struct Case {
        std::vector<std::string> others;
        double xPt, yPt; // in the window; the box is 270 wide, centred, growing downwards by rows
        int index;
    };
    // One row: the box spans y 230..370, buttons 326..370; x 15..150 and 150..285.
    // Three rows: 140 - 44 + 3 x 44 = 228 high, y 186..414; rows from 282.
    for (const Case& c : {Case{{}, 150, 350, 0}, Case{{"Skip"}, 60, 350, 0}, Case{{"Skip"}, 240, 350, 1},
                          Case{{"Two", "Three"}, 150, 300, 0}, Case{{"Two", "Three"}, 150, 340, 1},
                          Case{{"Two", "Three"}, 150, 400, 2}}) {
        SCOPED_TRACE(testing::Message() << c.others.size() << " others, tap at " << c.yPt);
        // Neither a button index nor the -1 of a dismissal by the program, so a completion that
        // never runs fails every case.
        int got = -2;
        AlertView alert{"Plovix", "There was a problem."};
        alert.cancelButtonTitle = "Cancel";
        alert.otherButtonTitles = c.others;
        alert.completion = [&got](int index) { got = index; };
        showAlert(alert);
        tap(c.xPt, c.yPt);
        EXPECT_EQ(got, c.index);
        EXPECT_EQ(visibleAlert(), nullptr);
    }
}

TEST_F(AlertViewTest, TheProgramDismissesOrWithdrawsAlertsAndTheCompletionGetsMinusOne)
{
    std::vector<std::string> done;
    // The completion copies the title because it runs long after make has returned, when the
    // string passed in is gone. With no other buttons set, an empty cancel title leaves the alert
    // without any button.
    auto make = [&done](const std::string& title, bool buttons) {
        AlertView alert{title, "Please wait..."};
        if (!buttons) {
            alert.cancelButtonTitle = "";
        }
        alert.completion = [&done, title](int index) { done.push_back(title + " " + std::to_string(index)); };
        return alert;
    };
    const int wait = showAlert(make("wait", false));
    const int queued = showAlert(make("queued", true));
    const int last = showAlert(make("last", true));
    EXPECT_NE(wait, queued);

    // The first tap lands on the box, the second where a lone button would be in a box of the
    // usual height. Neither may close this alert.
    tap(150, 300);
    tap(150, 350);
    EXPECT_EQ(visibleAlertId(), wait) << "an alert without buttons stays until the program takes it";
    EXPECT_FALSE(tapAlertButton(0));

    // Two alerts were waiting, so withdrawing one leaves one, and its completion still runs, with
    // -1. The visible alert is untouched.
    EXPECT_TRUE(dismissAlert(queued)); // withdrawn before it was ever shown
    EXPECT_EQ(visibleAlertId(), wait);
    EXPECT_EQ(pendingAlertCount(), 1u);
    EXPECT_TRUE(dismissAlert(wait));
    EXPECT_EQ(visibleAlertId(), last);
    EXPECT_FALSE(dismissAlert(wait)) << "gone already";
    // The script presses button 0 of "last", the one alert left, once the loop runs. That is a
    // button press and not a withdrawal, so its completion gets 0.
    ASSERT_TRUE(test::runScriptText("at 0 alert tap 0\n"));
    test::advance(0);
    EXPECT_EQ(visibleAlert(), nullptr);
    EXPECT_EQ(done, (std::vector<std::string>{"queued -1", "wait -1", "last 0"}));
}
