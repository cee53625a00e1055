// Scroll, list and page views under scripted touches through the whole host stack: a screen of
// 640 x 1280 drawable pixels at scale 2 with the design area 640 x 1280 stretched over it, so
// one pixel is one design unit and the screen has 326 dots per inch; the virtual clock moves
// the wall clock, so that drag velocities are exact, and the display link drives the frames.

#include "scene/gl/HostStack.h"

#include "foundation/StringUtils.h"
#include "platform/Application.h"
#include "platform/ios/KTDirectorCaller.h"
#include "scene/SheetFixtures.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "ui/ImageView.h"
#include "ui/ListView.h"
#include "ui/PageView.h"
#include "ui/ScrollView.h"
#include "ui/ScrollViewBar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace kite;
using kite::ui::ImageView;
using kite::ui::ListView;
using kite::ui::PageView;
using kite::ui::ScrollView;
using kite::ui::Widget;
using Direction = ScrollView::Direction;
using ScrollEvent = ScrollView::EventType;

namespace {

// An application that only puts up an empty scene. Every test hangs its root node under that
// running scene, so it has to be up before the first SetUp.
class EmptyApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        Director::getInstance()->runWithScene(Scene::create());
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Records a value every frame, after every other update.
class FrameProbe : public Node {
public:
    // The probe is returned autoreleased, so the caller adds it to a parent at once, which then
    // keeps it alive.
    static FrameProbe* create(std::function<void()> sample)
    {
        auto* probe = new FrameProbe();
        probe->_sample = std::move(sample);
        probe->autorelease();
        return probe;
    }
    void onEnter() override
    {
        Node::onEnter();
        // Updates with lower numbers run first, so at 1000 the sample reads the values this
        // frame's scrolling has already set, not those of the frame before.
        scheduleUpdateWithPriority(1000);
    }
    void update(float) override { _sample(); }

private:
    std::function<void()> _sample;
};

// Touch points go through the camera's unprojection, which leaves about 1e-3 units of noise.
::testing::AssertionResult near(const Vec2& actual, const Vec2& expected, float tolerance = 0.01f)
{
    // Each axis is compared alone, and a difference equal to the tolerance passes. The default is
    // ten times the noise; positions that must land exactly on an edge or a page are compared with
    // EXPECT_EQ instead.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                         << expected.y << ")";
}

// The tests count and search for these short names as plain strings. Renaming one here without the
// tests would let a check for zero occurrences, such as that of "bounce-top", pass without
// checking anything.
std::string eventName(ScrollEvent e)
{
    switch (e) {
    case ScrollEvent::SCROLL_TO_TOP: return "top";
    case ScrollEvent::SCROLL_TO_BOTTOM: return "bottom";
    case ScrollEvent::SCROLL_TO_LEFT: return "left";
    case ScrollEvent::SCROLL_TO_RIGHT: return "right";
    case ScrollEvent::SCROLLING: return "scrolling";
    case ScrollEvent::BOUNCE_TOP: return "bounce-top";
    case ScrollEvent::BOUNCE_BOTTOM: return "bounce-bottom";
    case ScrollEvent::BOUNCE_LEFT: return "bounce-left";
    case ScrollEvent::CONTAINER_MOVED: return "moved";
    case ScrollEvent::SCROLLING_BEGAN: return "began";
    case ScrollEvent::SCROLLING_ENDED: return "ended";
    case ScrollEvent::AUTOSCROLL_ENDED: return "autoscroll-ended";
    }
    return "?";
}

// The host stack once per process; each test works under a root node of the running scene.
class ScrollGestureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The flag is set before the steps below, so a failed start is not tried again when the
        // suite is set up a second time in the same process.
        static bool started = false;
        if (started) {
            return;
        }
        started = true;
        kite_test::startHostHeadless("640x1280@2");
        // Static, so that the application object outlives this function and is still there while
        // the tests drive their frames.
        static EmptyApp app;
        // 320 x 640 points at scale 2 are 640 x 1280 pixels, the same as the design size set
        // below. That equality lets drag() write design units into the script without scaling
        // them; another screen size would need a factor there.
        GLViewImpl* glView = kite_test::openGLSurfaceWindow(320, 640);
        ASSERT_NE(glView, nullptr);
        Director::getInstance()->setOpenGLView(glView);
        glView->setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);
        ASSERT_EQ(app.run(), 0);
        host::test::advance(0.05);
    }

    void SetUp() override
    {
        root = Node::create();
        Director::getInstance()->getRunningScene()->addChild(root);
        host::test::advance(1.0 / 60);
    }
    void TearDown() override
    {
        // The root goes before the clock moves again. Probes and listeners hold references to
        // locals of the test body, which are gone by now, so a frame run with them still attached
        // would read dead variables.
        root->removeFromParentAndCleanup(true);
        host::test::advance(1.0 / 60);
    }

    // A 400 x 400 view at (100, 400) over content of `content`, showing its top.
    template <class View = ScrollView>
    View* view(Direction direction, const Size& content, bool bounce = false)
    {
        View* v = View::create();
        v->setDirection(direction);
        v->setContentSize(Size(400, 400));
        v->setPosition(Vec2(100, 400));
        // The container's y is negative while content is hidden below: content 2000 high in a view
        // 400 high shows its top at 400 - 2000 = -1600, and content 4000 high at -3600. List and
        // page tests pass an empty size and add items afterwards.
        v->setInnerContainerSize(content);
        v->setBounceEnabled(bounce);
        root->addChild(v);
        return v;
    }

    // Only events after this call are kept, so a jump made before it leaves no entry. Name and
    // time are pushed together: an index found in `events` is valid in `times` only while both
    // have been cleared together or not at all.
    void record(ScrollView* v)
    {
        v->addEventListener([this](Ref*, ScrollEvent e) {
            events.push_back(eventName(e));
            times.push_back(host::secondsSinceLaunch());
        });
    }

    // A straight drag in design units: down at `from` (unless it goes on from an earlier
    // call), `moves` moves of `step` every `interval` seconds, up at the time and place of the
    // last move (unless it goes on in a later call); then `after` more seconds.
    void drag(Vec2 from, Vec2 step, int moves, double interval, double after = 0.0, bool press = true,
              bool release = true)
    {
        std::ostringstream script;
        // The default of 6 significant digits would round a time such as 123.45678 to 123.457 and
        // so distort the short intervals that the drag velocities depend on.
        script.precision(12);
        // One millisecond ahead, so that the first line is still to come when the script is handed
        // over.
        double at = host::secondsSinceLaunch() + 0.001;
        auto line = [&](const char* phase, Vec2 p) {
            // The script counts y downwards from the top of the screen, the design area upwards
            // from the bottom: a design y of 500 is written as 780.
            script << "at " << at << " touch " << phase << " 1 " << p.x << " " << 1280 - p.y << "\n";
        };
        if (press) {
            line("down", from);
        }
        Vec2 p = from;
        for (int i = 0; i < moves; ++i) {
            // The first move comes one interval after the press, so 4 moves of 20 units every 0.02
            // s cover 80 units in 0.08 s, which is 1000 units a second.
            at += interval;
            p += step;
            line("move", p);
        }
        if (release) {
            line("up", p);
        }
        // A failure here leaves only this function; the calling test runs on with the old
        // `releasedAt`.
        ASSERT_TRUE(host::test::runScriptText(script.str()));
        // Set by every call, even one that keeps the finger down; it is then the time of the last
        // scripted line.
        releasedAt = at;
        // Runs to the last line and a tenth of a millisecond beyond it, so that the line has
        // fallen due before the caller looks at the view.
        host::test::advance(at - host::secondsSinceLaunch() + 1e-4 + after);
    }
    // Frames until the view's auto-scroll has ended (at most `limit` seconds).
    static void settle(ScrollView* v, double limit = 5.0)
    {
        // Looks only every 0.1 s, so it may run on a little after the end, and it gives up at the
        // limit without a failure. The caller has to check the state it expects afterwards.
        for (double waited = 0; waited < limit && v->isAutoScrolling(); waited += 0.1) {
            host::test::advance(0.1);
        }
    }
    // A touch held at a point, or lifted there.
    void press(Vec2 at) { drag(at, Vec2(), 0, 0.0, 0.0, true, false); }
    // Writes only the "up" line, so `at` should be the touch's last point: a press at y 700
    // followed by 3 moves of -20 is lifted at 640.
    void lift(Vec2 at, double after = 0.0) { drag(at, Vec2(), 0, 0.0, after, false, true); }

    // Kept alive by the running scene from SetUp to TearDown; whatever a test adds below it goes
    // with it.
    Node* root = nullptr;
    std::vector<std::string> events;
    std::vector<double> times;
    double releasedAt = 0;
};

} // namespace

TEST_F(ScrollGestureTest, ADragMovesTheContainerOnlyAlongTheViewsAxes)
{
    ScrollView* vertical = view(Direction::VERTICAL, Size(400, 2000));
    vertical->jumpToPercentVertical(50);
    const Vec2 start = vertical->getInnerContainerPosition();
    // The five moves add up to (-50, 100). Starting halfway, they reach no edge, so the container
    // follows the finger one to one, and the vertical view drops the -50.
    drag(Vec2(300, 500), Vec2(-10, 20), 5, 0.1);
    EXPECT_TRUE(near(vertical->getInnerContainerPosition(), start + Vec2(0, 100)));
    // The next view lies at the same place, so the first one has to go or both would be under the
    // same touches.
    vertical->removeFromParent();

    ScrollView* both = view(Direction::BOTH, Size(2000, 2000));
    both->jumpToPercentBothDirection(Vec2(50, 50));
    const Vec2 from = both->getInnerContainerPosition();
    drag(Vec2(300, 500), Vec2(-10, 20), 5, 0.1);
    EXPECT_TRUE(near(both->getInnerContainerPosition(), from + Vec2(-50, 100)));
}

TEST_F(ScrollGestureTest, WithoutBounceADragStopsAtTheEdgeAndWithBounceItGoesOnAtHalfSpeed)
{
    // 10 units of content above the view's top; drags of 20 downwards.
    ScrollView* stiff = view(Direction::VERTICAL, Size(400, 2000));
    stiff->setInnerContainerPosition(Vec2(0, -1590));
    record(stiff);
    // The first move would lead to -1610 and is cut to -1600. The other two then find the
    // container at the edge already and raise no second "top".
    drag(Vec2(300, 700), Vec2(0, -20), 3, 0.2);
    EXPECT_EQ(stiff->getInnerContainerPosition(), Vec2(0, -1600)) << "exactly at the top";
    EXPECT_EQ(std::count(events.begin(), events.end(), "top"), 1) << "raised by the move that reached it";
    EXPECT_EQ(std::count(events.begin(), events.end(), "bounce-top"), 0);
    stiff->removeFromParent();

    events.clear();
    ScrollView* elastic = view(Direction::VERTICAL, Size(400, 2000), true);
    record(elastic);
    // The finger stays down, since a lift would start the spring back before the position is
    // checked. The first move starts on the edge and counts in full, to -1620; the next two start
    // beyond it and count half, to -1630 and -1640.
    drag(Vec2(300, 700), Vec2(0, -20), 3, 0.2, 0.0, true, false);
    EXPECT_TRUE(near(elastic->getInnerContainerPosition(), Vec2(0, -1600 - 20 - 10 - 10))) << "half speed past the edge";
    EXPECT_EQ(std::count(events.begin(), events.end(), "bounce-top"), 3);
    lift(Vec2(300, 640), 1.2);
}

TEST_F(ScrollGestureTest, AFlickOfAThousandUnitsASecondScrollsSevenHundredEasedOverTheFourthRootOf200)
{
    ScrollView* v = view(Direction::VERTICAL, Size(400, 4000));
    record(v);
    drag(Vec2(300, 450), Vec2(0, 20), 4, 0.02);
    const float released = v->getInnerContainerPosition().y;
    // The flick leads away from the top edge, with far more than 700 units of content ahead, so no
    // edge cuts the glide short.
    ASSERT_NEAR(released, -3600 + 80, 0.01);
    ASSERT_TRUE(v->isAutoScrolling());
    host::test::advance(1.0);
    const float oneSecond = v->getInnerContainerPosition().y - released;
    // quint ease-out of 1 / 3.76: 1 - (1 - 0.266)^5 of 700.
    const double duration = std::sqrt(std::sqrt(200.0));
    // About 551 units. The view still moves some 4.5 units a frame at this point, so the tolerance
    // of 8 allows for less than two frames of difference in timing.
    EXPECT_NEAR(oneSecond, 700 * (1 - std::pow(1 - 1.0 / duration, 5)), 8);
    host::test::advance(3.0);
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_NEAR(v->getInnerContainerPosition().y, released + 700, 0.01);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "moved");
    const auto ended = std::find(events.begin(), events.end(), "autoscroll-ended") - events.begin();
    // A missing event gives an index equal to the size, so this has to stop the test before
    // `times` is indexed.
    ASSERT_LT(size_t(ended), events.size());
    // Ends once (1 - t)^5 <= FLT_EPSILON: at 0.9588 of the duration.
    EXPECT_NEAR(times[size_t(ended)] - releasedAt, (1 - std::pow(FLT_EPSILON, 0.2)) * duration, 0.04);
}

TEST_F(ScrollGestureTest, SlowMovesGiveNoInertiaAndAPressStopsAnAutoScrollSilently)
{
    ScrollView* v = view(Direction::VERTICAL, Size(400, 4000));
    record(v);
    drag(Vec2(300, 450), Vec2(0, 20), 4, 0.15, 0.1);
    EXPECT_FALSE(v->isAutoScrolling()) << "moves spanning 0.6 s";

    // Half a second after the lift, the glide of about 3.76 s is still running, so the press below
    // has something to stop.
    drag(Vec2(300, 450), Vec2(0, 20), 4, 0.02, 0.5);
    ASSERT_TRUE(v->isAutoScrolling());
    events.clear();
    press(Vec2(300, 450));
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_EQ(std::count(events.begin(), events.end(), "autoscroll-ended"), 0);
    // Ends the touch, so that no finger is left down for the next test.
    lift(Vec2(300, 450));
}

TEST_F(ScrollGestureTest, APulledViewSpringsBackOverOneSecondEndingExactlyAtTheEdge)
{
    ScrollView* v = view(Direction::VERTICAL, Size(400, 2000), true);
    record(v);
    // Slow, so that only the spring back runs.
    drag(Vec2(300, 700), Vec2(0, -30), 3, 0.25);
    // Three moves of -30 from the edge give -1600 - 30 - 15 - 15 = -1660.
    ASSERT_LT(v->getInnerContainerPosition().y, -1600);
    ASSERT_TRUE(v->isAutoScrolling());
    // Both lists are cleared, because the index of the end event is used in `times` below.
    events.clear();
    times.clear();
    host::test::advance(1.2);
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -1600));
    const auto ended = std::find(events.begin(), events.end(), "autoscroll-ended") - events.begin();
    ASSERT_LT(size_t(ended), events.size());
    // The first frame at which (1 - t)^5 <= FLT_EPSILON, t counted in whole frames from the
    // first tick after the release.
    EXPECT_NEAR(times[size_t(ended)] - releasedAt, 1 - std::pow(FLT_EPSILON, 0.2), 1.0 / 60 + 0.002);
}

TEST_F(ScrollGestureTest, AFlingPastTheEdgeBrakesAndSpringsBack)
{
    ScrollView* v = view(Direction::VERTICAL, Size(400, 2000), true);
    v->setInnerContainerPosition(Vec2(0, -1550));
    float lowest = 0;
    // The view is back at the edge when the drag call returns, so only a sample from every frame
    // can show how far it went. `lowest` starts at 0, above any position here, and the first
    // sample replaces it.
    root->addChild(FrameProbe::create([&] { lowest = std::min(lowest, v->getInnerContainerPosition().y); }));
    drag(Vec2(300, 700), Vec2(0, -20), 4, 0.02, 3.0);
    EXPECT_LT(lowest, -1600) << "past the top";
    // Unbraked, a speed of 1000 units a second would carry the container 700 units, far below this
    // bound.
    EXPECT_GT(lowest, -1700) << "braked soon after";
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -1600));
}

TEST_F(ScrollGestureTest, OneGestureRaisesItsEventsInOrder)
{
    ScrollView* stiff = view(Direction::VERTICAL, Size(400, 2000));
    stiff->jumpToPercentVertical(50);
    record(stiff);
    // Two moves over 0.6 s are too slow for inertia, so nothing follows "ended".
    drag(Vec2(300, 500), Vec2(0, 20), 2, 0.3);
    EXPECT_EQ(events, (std::vector<std::string>{"moved", "began", "scrolling", "moved", "scrolling", "ended"}));
    stiff->removeFromParent();

    events.clear();
    ScrollView* elastic = view(Direction::VERTICAL, Size(400, 2000), true);
    record(elastic);
    drag(Vec2(300, 700), Vec2(0, -20), 2, 0.3, 1.2);
    ASSERT_GE(events.size(), 12u);
    // Each drag move past the top: its bounce, the move, the scrolling events, the edge.
    const std::vector<std::string> dragged = {"bounce-top", "moved",      "began", "scrolling", "top",
                                              "bounce-top", "moved",      "scrolling", "top", "ended",
                                              "bounce-top", "moved"};
    // The first ten entries come from the two moves and the lift, the last two from the first
    // frame of the spring back.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 12), dragged);
    // The spring back: a move per frame, after the bounce while still past the edge; on its
    // last frame the end, before that frame's move (none when the last step is too small).
    const auto ended = std::find(events.begin(), events.end(), "autoscroll-ended");
    ASSERT_NE(ended, events.end());
    EXPECT_LE(events.end() - ended, 2);
    EXPECT_TRUE(ended + 1 == events.end() || *(ended + 1) == "moved");
    // Begins at that first spring-back frame. `e` stays before `ended`, so `e + 1` can always be
    // read.
    for (auto e = events.begin() + 10; e < ended; ++e) {
        EXPECT_TRUE(*e == "moved" || (*e == "bounce-top" && *(e + 1) == "moved")) << *e;
    }
}

TEST_F(ScrollGestureTest, AChildsTouchBecomesTheViewsOnlyBeyondTheTakeOverDistanceAlongTheAxis)
{
    kite_test::ScratchDir dir;
    const std::string picture = dir.file("button.png");
    kite_test::writePng(picture, kite_test::Picture(100, 60, kite_test::Rgba{250, 20, 20, 255}));
    struct Row {
        const char* name;
        Vec2 travel;
        int clicks;
        bool scrolled;
    };
    // 0.04375 inch at 326 dots per inch is 14.26 units.
    const Row rows[] = {
        {"14 along the axis", Vec2(0, 14), 1, false},
        {"15 along the axis", Vec2(0, 15), 0, true},
        {"30 across the axis", Vec2(30, 0), 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScrollView* v = view(Direction::VERTICAL, Size(400, 2000));
        v->jumpToPercentVertical(50);
        ImageView* button = ImageView::create(picture);
        button->setTouchEnabled(true);
        // Halfway down, the view shows content from 800 to 1200, so the button sits in the middle
        // of the view and stays under the finger for each travel.
        button->setPosition(Vec2(200, 1000));
        v->addChild(button);
        int clicks = 0;
        button->addClickEventListener([&](Ref*) { ++clicks; });
        host::test::advance(1.0 / 60);
        // The middle of the 100 x 60 picture in the button's own coordinates.
        const Vec2 at = button->convertToWorldSpace(Vec2(50, 30));
        const Vec2 before = v->getInnerContainerPosition();
        press(at);
        EXPECT_TRUE(button->isHighlighted());
        drag(at, row.travel, 1, 0.3, 0.0, false, false);
        // Checked before the lift: the button loses its highlight at the move with which the view
        // takes the touch over, and the lift then gives no click.
        EXPECT_EQ(button->isHighlighted(), !row.scrolled);
        lift(at + row.travel, 0.1);
        EXPECT_EQ(clicks, row.clicks);
        EXPECT_EQ(v->getInnerContainerPosition() != before, row.scrolled);
        v->removeFromParent();
    }
}

TEST_F(ScrollGestureTest, TheBarFadesOverAFifthOfASecondOnceTheFingerIsUp)
{
    ScrollView* v = view(Direction::VERTICAL, Size(400, 2000));
    v->jumpToPercentVertical(50);
    kite::ui::ScrollViewBar* bar = v->getVerticalScrollBar();
    std::vector<int> shown;
    root->addChild(FrameProbe::create([&] { shown.push_back(bar->getDisplayedOpacity()); }));
    host::test::advance(0.5);
    ASSERT_EQ(shown.back(), 0) << "hidden while idle";
    drag(Vec2(300, 500), Vec2(0, 20), 2, 0.3, 0.0, true, false);
    shown.clear();
    host::test::advance(0.5);
    // 102 is 40 % of 255, the bar's full opacity while it is shown.
    EXPECT_EQ(shown.back(), 102) << "kept while the finger is down";
    lift(Vec2(300, 540));
    shown.clear();
    host::test::advance(0.3);
    // Frame by frame from 102 down, 1/60 s a frame over 0.2 s.
    ASSERT_GE(shown.size(), 13u);
    // The first frame has 0.1833 s left and shows 93 of 102; the twelfth has used up the 0.2 s and
    // shows 0.
    for (size_t i = 0; i < 12; ++i) {
        const double remaining = std::max(0.0, 0.2 - (i + 1) / 60.0);
        EXPECT_NEAR(shown[i], std::floor(remaining / 0.2 * 102), 1) << "frame " << i;
    }
    EXPECT_EQ(shown.back(), 0);
}

TEST_F(ScrollGestureTest, AMagneticListSettlesAnItemOnItsPoint)
{
    kite_test::ScratchDir dir;
    const std::string picture = dir.file("item.png");
    kite_test::writePng(picture, kite_test::Picture(300, 90, kite_test::Rgba{20, 200, 20, 255}));
    struct Row {
        ListView::MagneticType type;
        float direction;
        double interval;
    };
    // A slow drag settles over 1 s; quick ones fling, retargeted to end on the point.
    const Row rows[] = {
        {ListView::MagneticType::CENTER, 1.0f, 0.3},
        {ListView::MagneticType::BOTH_END, 1.0f, 0.02},
        {ListView::MagneticType::BOTH_END, -1.0f, 0.02},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.type) << " " << row.direction);
        ListView* list = view<ListView>(Direction::VERTICAL, Size());
        for (int i = 0; i < 30; ++i) {
            list->pushBackCustomItem(ImageView::create(picture));
        }
        list->setItemsMargin(10);
        list->setMagneticType(row.type);
        // Gives the list a frame with its items before the jump: 30 of 90 and 29 margins of 10
        // make 2990 units, so halfway leaves room for a fling either way.
        host::test::advance(1.0 / 60);
        list->jumpToPercentVertical(50);
        // 15 units in all: over 0.9 s a slow drag, over 0.06 s a fling of 250 units a second.
        drag(Vec2(300, 600), Vec2(0, 5 * row.direction), 3, row.interval);
        settle(list);
        EXPECT_FALSE(list->isAutoScrolling());
        // A fling upwards ends with an item's bottom on the view's bottom, one downwards with an
        // item's top on the view's top.
        const Vec2 point = row.type == ListView::MagneticType::CENTER ? Vec2(0.5f, 0.5f)
                           : row.direction > 0                        ? Vec2(0.5f, 0.0f)
                                                                      : Vec2(0.5f, 1.0f);
        Widget* item = list->getClosestItemToPositionInCurrentView(point, point);
        ASSERT_NE(item, nullptr);
        // The same fraction of the item's height and of the view's has to coincide: for CENTER, y
        // 45 of the item lies at y 200 of the view.
        const Vec2 onScreen = list->convertToNodeSpace(item->convertToWorldSpace(Vec2(150, 90 * point.y)));
        EXPECT_NEAR(onScreen.y, 400 * point.y, 1e-3);
        list->removeFromParent();
    }
}

TEST_F(ScrollGestureTest, APageViewTurnsOnAFlingAndSettlesOnTheNearestPageOtherwise)
{
    struct Row {
        const char* name;
        int startPage;
        // A slow lead-in of 4 moves every 0.3 s (out of the kept moves by the fling's end),
        // then 4 moves every 20 ms (or still, for the slow drag).
        float slowStep;
        float quickStep;
        int expectedPage;
        // The slow drag travels 4 x -55 = -220, just over half a page of 400. Starting at 480 it
        // ends at 260, still inside the view, which spans 100 to 500.
        float fromX;
    };
    // In the third row the lead-in pulls 60 units towards page 2 and the fling returns 48, ending
    // 12 short of page 1's centre. The fling points back at that centre, so it must not turn on to
    // page 0.
    const Row rows[] = {
        {"a fling of 600 a second to the left over a few units turns on", 0, 0, -12, 1, 300},
        {"a fling to the right on the first page stays", 0, 0, 12, 0, 300},
        {"a fling back towards the current centre only snaps", 1, -15, 12, 1, 300},
        {"a slow drag past half a page settles on the nearest", 0, -55, 0, 1, 480},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageView* pages = view<PageView>(Direction::HORIZONTAL, Size());
        for (int i = 0; i < 3; ++i) {
            Widget* page = Widget::create();
            page->setContentSize(Size(10, 10));
            pages->pushBackCustomItem(page);
        }
        host::test::advance(1.0 / 60);
        ASSERT_EQ(pages->getItem(1)->getContentSize(), Size(400, 400)) << "pages take the view's size";
        pages->scrollToItem(row.startPage);
        settle(pages);
        const Vec2 from(row.fromX, 600);
        // One touch runs through all three calls: pressed here, perhaps led in slowly, then flung
        // and lifted from the point where the lead-in stopped.
        press(from);
        if (row.slowStep != 0) {
            drag(from, Vec2(row.slowStep, 0), 4, 0.3, 0.0, false, false);
        }
        const Vec2 turned = from + Vec2(4 * row.slowStep, 0);
        drag(turned, Vec2(row.quickStep, 0), 4, 0.02, 0.0, false, true);
        settle(pages);
        EXPECT_EQ(pages->getCurrentPageIndex(), row.expectedPage);
        EXPECT_EQ(pages->getInnerContainerPosition(), Vec2(-400.0f * row.expectedPage, 0));
        pages->removeFromParent();
    }
}

TEST_F(ScrollGestureTest, APageScrollEndsExactlyOnThePageWithinAThousandthOfItsEasedEnd)
{
    PageView* pages = view<PageView>(Direction::HORIZONTAL, Size());
    for (int i = 0; i < 3; ++i) {
        pages->pushBackCustomItem(Widget::create());
    }
    host::test::advance(1.0 / 60);
    record(pages);
    const double started = host::secondsSinceLaunch();
    pages->scrollToItem(2);
    host::test::advance(1.1);
    const auto ended = std::find(events.begin(), events.end(), "autoscroll-ended") - events.begin();
    ASSERT_LT(size_t(ended), events.size());
    // (1 - t)^5 <= 0.001 from t = 1 - 0.001^(1/5) = 0.7488.
    EXPECT_NEAR(times[size_t(ended)] - started, 0.7488, 1.0 / 60 + 0.002);
    // When the scroll ends early, the eased position is still up to 0.8 of the 800 units short, so
    // the exact comparison shows that the last step goes to the page itself.
    EXPECT_EQ(pages->getInnerContainerPosition(), Vec2(-800, 0));
}
