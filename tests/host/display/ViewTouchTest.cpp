/*
 * Sends finger events in screen pixels through the host's touch handling and checks which view
 * gets them, in what batches and in whose points. Events queue up until test::advance runs a pass,
 * so several calls to test::touch before it test how one pass groups them. The recording views
 * append each report to a list shared by the file, which tests clear between steps. Further tests
 * cover text going to the first responder, the keyboard notifications, and the screen settings
 * read from the environment.
 */
#include "host/app/App.h"
#include "host/app/Device.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"
#include "host/display/Window.h"
#include "host/main/AppScript.h"

#include "host/EnvOverride.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;
using namespace host::ui;

namespace {

struct Report {
    std::string view;
    Phase phase;
    std::vector<Touch> touches;
};
std::vector<Report> s_reports;

class RecordingView : public View {
public:
    explicit RecordingView(std::string name, Rect frame) : _name(std::move(name)) { setFrame(frame); }
    void touchesBegan(const std::vector<Touch>& t) override { s_reports.push_back({_name, Phase::Began, t}); }
    void touchesMoved(const std::vector<Touch>& t) override { s_reports.push_back({_name, Phase::Moved, t}); }
    void touchesEnded(const std::vector<Touch>& t) override { s_reports.push_back({_name, Phase::Ended, t}); }
    void touchesCancelled(const std::vector<Touch>& t) override { s_reports.push_back({_name, Phase::Cancelled, t}); }

private:
    std::string _name;
};

// Writes each call into one string with its own mark, so a single comparison checks the order of
// the calls as well as their text.
struct TextView : View, InputSink {
    TextView() : View(Kind::TextField) {}
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& utf8) override { got += utf8; }
    void deleteBackward() override { got += "<bs>"; }
    void setMarkedText(const std::string& utf8) override { got += "[" + utf8 + "]"; }
    void unmarkText() override { got += "<unmark>"; }
    std::string got;
};

// Screen 300x600 px at scale 2: 150x300 points. A full-screen root view with a banner on top.
class ViewTouchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _env.set("HOST_SCREEN", "300x600@2");
        setVirtualClock(true);
        s_reports.clear();
        _window.setRootViewController(&_controller);
        _window.makeKeyAndVisible();
        _controller.view()->addSubview(&_root);
        // The batching test puts eleven fingers on this view at once.
        _root.multipleTouch = true;
        _root.addSubview(&_banner);
        app::launch(nullptr);
    }
    void TearDown() override { cancelActiveTouches(); }

    EnvOverride _env;
    Window _window{Rect{0, 0, 150, 300}};
    ViewController _controller;
    RecordingView _root{"root", Rect{0, 0, 150, 300}};
    RecordingView _banner{"banner", Rect{25, 250, 100, 50}};
};

} // namespace

TEST_F(ViewTouchTest, ATouchBeginsInTheTopmostVisibleViewAndStaysWithIt)
{
    test::touch(Phase::Began, 7, 100, 540); // (50, 270) pt: on the banner
    test::advance(0);
    // Move and end share one pass but differ in phase, so they arrive as two reports, three with
    // the earlier Began.
    test::touch(Phase::Moved, 7, 100, 100); // leaves the banner; still reported to it
    test::touch(Phase::Ended, 7, 100, 100);
    test::advance(0);
    ASSERT_EQ(s_reports.size(), 3u);
    for (const auto& report : s_reports) {
        EXPECT_EQ(report.view, "banner");
    }
    // The touch is at (50, 270) in the window and the banner's origin is (25, 250), which leaves
    // (25, 20).
    EXPECT_DOUBLE_EQ(s_reports[0].touches[0].x, 25); // the banner's own points
    EXPECT_DOUBLE_EQ(s_reports[0].touches[0].y, 20);

    s_reports.clear();
    // The same point now falls through to the view beneath, because a hidden view is passed over
    // when a touch begins.
    _banner.hidden = true;
    test::touch(Phase::Began, 8, 100, 540);
    test::advance(0);
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0].view, "root");
}

TEST_F(ViewTouchTest, OnePassBatchesEachPhaseAndCoalescesMoves)
{
    for (int finger = 0; finger < 11; ++finger) {
        // The x values run from 0 to 100 pixels at y 10, so every finger lands on the root view,
        // well above the banner.
        test::touch(Phase::Began, 100 + finger, 10.0 * finger, 10);
    }
    // Finger 100 moves twice within the pass and only its last place, (4, 6) pixels, is reported,
    // as (2, 3) points. With finger 101 that makes two touches in the one Moved report.
    test::touch(Phase::Moved, 100, 1, 1);
    test::touch(Phase::Moved, 100, 4, 6);
    test::touch(Phase::Moved, 101, 2, 2);
    test::advance(0);
    ASSERT_EQ(s_reports.size(), 2u);
    EXPECT_EQ(s_reports[0].phase, Phase::Began);
    EXPECT_EQ(s_reports[0].touches.size(), 11u); // the view takes what it can use
    EXPECT_EQ(s_reports[1].phase, Phase::Moved);
    ASSERT_EQ(s_reports[1].touches.size(), 2u);
    EXPECT_DOUBLE_EQ(s_reports[1].touches[0].x, 2); // last move of finger 100, in points
    EXPECT_DOUBLE_EQ(s_reports[1].touches[0].y, 3);
    EXPECT_EQ(activeTouchCount(), 11u);
}

TEST_F(ViewTouchTest, ResigningActiveCancelsTouchesInProgressAndUnknownFingersAreIgnored)
{
    test::touch(Phase::Began, 1, 20, 20);
    test::touch(Phase::Moved, 99, 20, 20); // never began
    test::advance(0);
    // Drops the Began report, so the one report expected below can only come from the cancel.
    s_reports.clear();
    app::resignActive();
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0].phase, Phase::Cancelled);
    EXPECT_EQ(s_reports[0].touches[0].identity, 1);
    EXPECT_EQ(activeTouchCount(), 0u);
    test::touch(Phase::Ended, 1, 20, 20); // already cancelled
    test::advance(0);
    EXPECT_EQ(s_reports.size(), 1u);
    // Puts the app back in its active state for the tests that follow.
    app::becomeActive();
}

TEST_F(ViewTouchTest, AViewDeletedByAHandlerGetsNoLaterReport)
{
    // Created with new because Killer deletes it while the pass is still delivering touches.
    auto* doomed = new RecordingView("doomed", Rect{0, 0, 50, 50});
    _root.addSubview(doomed);
    struct Killer : View {
        View** victim;
        explicit Killer(View** v) : victim(v) { setFrame(Rect{100, 0, 50, 50}); }
        void touchesBegan(const std::vector<Touch>&) override
        {
            delete *victim;
            *victim = nullptr;
        }
    };
    View* victim = doomed;
    Killer killer(&victim);
    _root.addSubview(&killer);
    // Pixel 220 is point 110, inside Killer's 100 to 150. Its finger begins first, so the other
    // view is already gone when the second touch would be reported to it.
    test::touch(Phase::Began, 1, 220, 20); // killer
    test::touch(Phase::Began, 2, 20, 20);  // doomed, in the next report of the same pass
    test::advance(0);
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(ViewTouchTest, FirstResponderGetsTextAndTheKeyboardNotificationsCarryFrames)
{
    std::vector<std::pair<std::string, Rect>> posts;
    std::vector<int> tokens;
    for (const char* name : {kKeyboardWillShow, kKeyboardDidShow, kKeyboardWillHide, kKeyboardDidHide}) {
        // The name is captured by value, since the loop variable changes with each turn, while
        // posts is shared by all four observers.
        tokens.push_back(NotificationCenter::shared().addObserver(name, nullptr, [&posts, name](const void*, const NotificationInfo& info) {
            posts.emplace_back(name, std::get<Rect>(info.at(kKeyboardFrameEnd)));
        }));
    }
    _env.set("HOST_KEYBOARD_HEIGHT", "100");
    TextView field;
    _root.addSubview(&field);
    ASSERT_TRUE(field.becomeFirstResponder());
    // RecordingView does not override canBecomeFirstResponder, and the request is refused.
    EXPECT_FALSE(_root.becomeFirstResponder());
    deliverComposition("k");
    deliverText("ok");
    deliverBackspace();
    // An empty composition ends the marked text: the field gets unmarkText and not an empty
    // setMarkedText, which would have added "[]".
    deliverComposition("");
    EXPECT_EQ(field.got, "[k]ok<bs><unmark>");
    test::advance(0.3);
    field.resignFirstResponder();
    deliverText("lost");
    test::advance(0.3);
    EXPECT_EQ(field.got, "[k]ok<bs><unmark>");
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].first, kKeyboardWillShow);
    // A keyboard 100 points high on a 300-point screen starts at y 200 when shown. The final frame
    // after hiding keeps its size but starts at 300, just below the screen.
    EXPECT_EQ(posts[0].second, (Rect{0, 200, 150, 100}));
    EXPECT_EQ(posts[1].first, kKeyboardDidShow);
    EXPECT_EQ(posts[3].first, kKeyboardDidHide);
    EXPECT_EQ(posts[3].second, (Rect{0, 300, 150, 100}));
    for (int token : tokens) {
        NotificationCenter::shared().removeObserver(token);
    }
}

TEST(Device, ScreenSettingGivesPointsFromPixelsAndFallsBackWhenMalformed)
{
    EnvOverride env;
    env.set("HOST_SCREEN", "1125x2436@3");
    device::Screen screen = device::mainScreen();
    // 1125 / 3 and 2436 / 3.
    EXPECT_DOUBLE_EQ(screen.widthPt, 375);
    EXPECT_DOUBLE_EQ(screen.heightPt, 812);
    // No size can be read from this, so the test asks only for usable positive values and not for
    // a particular fallback.
    env.set("HOST_SCREEN", "wide");
    screen = device::mainScreen();
    EXPECT_GT(screen.widthPx, 0);
    EXPECT_GT(screen.scale, 0);
    env.set("HOST_SAFE_AREA", "44,0,34,0");
    EXPECT_DOUBLE_EQ(device::safeAreaInsets().bottom, 34);
}
