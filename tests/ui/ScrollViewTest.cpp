// Scroll views without GL: every scroll and jump of the table on each direction, the container
// size rules, the bar's geometry, zero sizes, callbacks that take the view away, focus handed to
// the container, clones, the older listener's codes and percentage children.

#include "ui/ScrollTestSupport.h"

#include "ui/ScrollViewBar.h"

#include <cfloat>
#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::Layout;
using kite::ui::ScrollView;
using kite::ui::ScrollViewBar;
using kite::ui::Widget;
using Direction = ScrollView::Direction;

namespace {

// A 100 x 100 view at the origin over content of `content`, showing its top left.
ScrollView* makeView(Direction direction, const Size& content)
{
    // The view is sized before its container, because the container is held to at least the view's
    // size. The container's place is that of its bottom left corner with y pointing up, so showing
    // the top means y = 100 - height: content 300 high starts at -200.
    ScrollView* v = ScrollView::create();
    v->setDirection(direction);
    v->setContentSize(Size(100, 100));
    v->setInnerContainerSize(content);
    return v;
}

// The place is set last, since sizing the container puts it back at the top left.
ScrollView* makeView(Direction direction, const Size& content, const Vec2& start)
{
    ScrollView* v = makeView(direction, content);
    v->setInnerContainerPosition(start);
    return v;
}

// Every protected node of the bar at a finite place and scale.
bool barFinite(const ScrollViewBar* bar)
{
    // A missing bar counts as a failure, so callers need no null check of their own. The parts'
    // scales are checked as well as their places, because a bar length worked out from a zero size
    // would end up there.
    if (!bar || !finite(bar->getPosition())) {
        return false;
    }
    for (Node* part : bar->getProtectedChildren()) {
        if (!finite(part->getPosition()) || !std::isfinite(part->getScaleX()) || !std::isfinite(part->getScaleY())) {
            return false;
        }
    }
    return true;
}

using ScrollViewTest = ScrollTest;

} // namespace

TEST_F(ScrollViewTest, EveryScrollAndJumpReachesItsDestinationAlongTheViewsAxes)
{
    // One operation in both its forms, which must end at the same place. The container may lie
    // between 100 - 300 = -200 and 0 on each axis. With y pointing up, the top is y = -200 and the
    // bottom 0, while the left is x = 0 and the right -200. Vertical percentages therefore run
    // from -200 up to 0 and horizontal ones from 0 down to -200. An operation on one axis keeps
    // the start's value on the other.
    struct Op {
        const char* name;
        std::function<void(ScrollView*)> jump;
        std::function<void(ScrollView*, float)> scroll;
        Vec2 destination; // with W = H = 100, w = h = 300, from (-50, -150)
        bool bothOnly;
    };
    // The scroll to the right passes false as its last argument where the others pass true, so
    // both kinds of timing are run.
    const Op ops[] = {
        {"bottom", [](ScrollView* v) { v->jumpToBottom(); }, [](ScrollView* v, float t) { v->scrollToBottom(t, true); },
         Vec2(-50, 0), false},
        {"top", [](ScrollView* v) { v->jumpToTop(); }, [](ScrollView* v, float t) { v->scrollToTop(t, true); },
         Vec2(-50, -200), false},
        {"left", [](ScrollView* v) { v->jumpToLeft(); }, [](ScrollView* v, float t) { v->scrollToLeft(t, true); },
         Vec2(0, -150), false},
        {"right", [](ScrollView* v) { v->jumpToRight(); }, [](ScrollView* v, float t) { v->scrollToRight(t, false); },
         Vec2(-200, -150), false},
        {"top left", [](ScrollView* v) { v->jumpToTopLeft(); },
         [](ScrollView* v, float t) { v->scrollToTopLeft(t, true); }, Vec2(0, -200), true},
        {"top right", [](ScrollView* v) { v->jumpToTopRight(); },
         [](ScrollView* v, float t) { v->scrollToTopRight(t, true); }, Vec2(-200, -200), true},
        {"bottom left", [](ScrollView* v) { v->jumpToBottomLeft(); },
         [](ScrollView* v, float t) { v->scrollToBottomLeft(t, true); }, Vec2(0, 0), true},
        {"bottom right", [](ScrollView* v) { v->jumpToBottomRight(); },
         [](ScrollView* v, float t) { v->scrollToBottomRight(t, true); }, Vec2(-200, 0), true},
        {"vertical 0%", [](ScrollView* v) { v->jumpToPercentVertical(0); },
         [](ScrollView* v, float t) { v->scrollToPercentVertical(0, t, true); }, Vec2(-50, -200), false},
        {"vertical 50%", [](ScrollView* v) { v->jumpToPercentVertical(50); },
         [](ScrollView* v, float t) { v->scrollToPercentVertical(50, t, true); }, Vec2(-50, -100), false},
        {"vertical 100%", [](ScrollView* v) { v->jumpToPercentVertical(100); },
         [](ScrollView* v, float t) { v->scrollToPercentVertical(100, t, true); }, Vec2(-50, 0), false},
        {"horizontal 0%", [](ScrollView* v) { v->jumpToPercentHorizontal(0); },
         [](ScrollView* v, float t) { v->scrollToPercentHorizontal(0, t, true); }, Vec2(0, -150), false},
        {"horizontal 50%", [](ScrollView* v) { v->jumpToPercentHorizontal(50); },
         [](ScrollView* v, float t) { v->scrollToPercentHorizontal(50, t, true); }, Vec2(-100, -150), false},
        {"horizontal 100%", [](ScrollView* v) { v->jumpToPercentHorizontal(100); },
         [](ScrollView* v, float t) { v->scrollToPercentHorizontal(100, t, true); }, Vec2(-200, -150), false},
        {"both 50%", [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(50, 50)); },
         [](ScrollView* v, float t) { v->scrollToPercentBothDirection(Vec2(50, 50), t, true); }, Vec2(-100, -100),
         true},
    };
    // Neither coordinate equals a destination of 0, -100 or -200, so an operation that fails to
    // move its axis is noticed.
    const Vec2 start(-50, -150);
    for (const Direction direction : {Direction::VERTICAL, Direction::HORIZONTAL, Direction::BOTH}) {
        for (const Op& op : ops) {
            SCOPED_TRACE(testing::Message() << op.name << " on direction " << static_cast<int>(direction));
            // Only the view's axes move; operations for BOTH do nothing on the others.
            Vec2 expected = start;
            // The expected place starts as "not moved" and takes the destination only on axes the
            // view scrolls. For example, "bottom left" gives (0, 0) on BOTH but leaves (-50, -150)
            // on VERTICAL, and "bottom" leaves a HORIZONTAL view where it was.
            if (!op.bothOnly || direction == Direction::BOTH) {
                if (direction != Direction::HORIZONTAL) {
                    expected.y = op.destination.y;
                }
                if (direction != Direction::VERTICAL) {
                    expected.x = op.destination.x;
                }
            }
            // This view joins no scene and gets no frame, so a jump has to take effect within the
            // call.
            ScrollView* jumped = makeView(direction, Size(300, 300), start);
            op.jump(jumped);
            EXPECT_EQ(jumped->getInnerContainerPosition(), expected);

            // Scrolled over 0.5 s, and over no time at all (done on the first frame).
            for (const float time : {0.5f, 0.0f}) {
                // A new view for each duration, so that the second scroll does not begin at the
                // first one's destination.
                ScrollView* scrolled = makeView(direction, Size(300, 300), start);
                scene->addChild(scrolled);
                int ended = 0;
                scrolled->addEventListener([&](Ref*, ScrollView::EventType e) {
                    ended += e == ScrollView::EventType::AUTOSCROLL_ENDED;
                });
                op.scroll(scrolled, time);
                // 0.6 s is 36 frames against the 30 that a scroll of 0.5 s needs, which leaves
                // room for rounding. A scroll of no time gets exactly one frame.
                run(time > 0 ? 0.6 : 1.0 / 60);
                EXPECT_EQ(scrolled->getInnerContainerPosition(), expected) << "over " << time << " s";
                EXPECT_FALSE(scrolled->isAutoScrolling());
                // Corner and two-axis operations on a one-axis view start nothing and so report no
                // end. A one-axis operation across the view's direction, such as "bottom" on
                // HORIZONTAL, moves nothing yet still reports its end once.
                EXPECT_EQ(ended, op.bothOnly && direction != Direction::BOTH ? 0 : 1);
                // The listener holds a reference to `ended`, which lives only for this pass of the
                // loop, so the view has to leave the scene before the next one.
                scrolled->removeFromParentAndCleanup(true);
            }
        }
        // Content no larger than the view has nowhere to go.
        ScrollView* small = makeView(direction, Size(100, 100));
        // The range is 100 - 100 = 0, so every percentage of it is 0 and the container stays at
        // the origin on each direction.
        small->jumpToPercentVertical(50);
        small->jumpToPercentHorizontal(100);
        small->jumpToBottomRight();
        EXPECT_EQ(small->getInnerContainerPosition(), Vec2());
    }
}

TEST_F(ScrollViewTest, AScrollThatStartsPastAnEdgeAndGoesFurtherBrakesFromWhereItIs)
{
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 300));
    v->setBounceEnabled(true);
    scene->addChild(v);
    // The range is -200 to 0, so this is 20 past the top. Minus 50 percent aims at -200 - 100 =
    // -300, further out on the same side, which is the case where braking begins outside the edge.
    v->setInnerContainerPosition(Vec2(0, -220));
    v->scrollToPercentVertical(-50, 1.0f, true);
    run(1.0 / 60);
    // One frame into a scroll of 1 s the container may have moved only a little. A braking
    // distance measured from the wrong place would show here as a leap.
    EXPECT_NEAR(v->getInnerContainerPosition().y, -220, 5) << "no jump towards the origin";
    run(2.0);
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -200)) << "then back to the edge";
}

TEST_F(ScrollViewTest, TheContainerIsNeverSmallerThanTheViewAndStartsAtTheTopLeft)
{
    // Content of 50 x 40 is raised to the view's 100 x 100 on both axes.
    ScrollView* v = makeView(Direction::VERTICAL, Size(50, 40));
    EXPECT_EQ(v->getInnerContainerSize(), Size(100, 100));
    v->setInnerContainerSize(Size(100, 400));
    // The top edge is what stays in view: 100 - 400 = -300.
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -300));
    v->setContentSize(Size(200, 200));
    // The width of 100 is now less than the view's and is raised to 200, while the height of 400
    // is still enough and stays. The top is then at 200 - 400 = -200.
    EXPECT_EQ(v->getInnerContainerSize(), Size(200, 400));
    EXPECT_EQ(v->getInnerContainerPosition(), Vec2(0, -200));
}

TEST_F(ScrollViewTest, TheBarsLengthAndPlaceFollowTheContent)
{
    // View 100 high, content 400: the track is 100 - 2 x 20 long, the bar 60 x 100 / 400.
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 400));
    scene->addChild(v);
    ScrollViewBar* bar = v->getVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(v->getHorizontalScrollBar(), nullptr);
    struct Row {
        const char* name;
        std::function<void()> move;
        float y;
    };
    // The 15 is the bar's length, 60 x 100 / 400, and the 40 is the two margins of 20. That leaves
    // 45 of travel above the lower margin, so the bar's y is 65 at the top, 42.5 half way and 20
    // at the bottom.
    const Row rows[] = {
        {"at the top", [v] { v->jumpToTop(); }, 20 + (100 - 15 - 40) * 1.0f},
        {"at the bottom", [v] { v->jumpToBottom(); }, 20},
        {"half way", [v] { v->jumpToPercentVertical(50); }, 20 + (100 - 15 - 40) * 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.move();
        EXPECT_FLOAT_EQ(bar->getPositionY(), row.y);
        EXPECT_FLOAT_EQ(bar->getPositionX(), 100 - 20);
    }
    // Pulled 10 past the top: the length over 400 + 10 x 20, the place over 300 + 10.
    v->setBounceEnabled(true);
    // The top is at 100 - 400 = -300, so -310 is 10 beyond it. The overshoot is then handed to the
    // bar directly. Its length shrinks to 60 x 100 / 600 = 10 and its place is the full (300 + 10)
    // / (300 + 10) of the travel, which puts it at 20 + 50 = 70.
    v->setInnerContainerPosition(Vec2(0, -310));
    bar->onScrolled(Vec2(0, 10));
    EXPECT_FLOAT_EQ(bar->getPositionY(), 20 + (100 - 60.0f * 100 / 600 - 40) * 1.0f);

    // Content as long as the view: the bar fills the track.
    ScrollView* exact = makeView(Direction::VERTICAL, Size(100, 100));
    scene->addChild(exact);
    // With nothing hidden, the fraction scrolled would be 0 over 0. The bar is 60 long on a track
    // of 60, so it has no travel and must sit at the lower margin. A NaN would fail this
    // comparison.
    exact->getVerticalScrollBar()->onScrolled(Vec2());
    EXPECT_FLOAT_EQ(exact->getVerticalScrollBar()->getPositionY(), 20);

    // An opacity alone does not show the bar; the next scroll shows it at that opacity.
    v->setScrollBarAutoHideEnabled(true);
    // Longer than the default auto-hide time of 0.2 s, which is checked at the end of this test,
    // so the bar has faded out completely.
    run(0.5);
    ASSERT_EQ(bar->getDisplayedOpacity(), 0);
    bar->setOpacity(200);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);
    v->jumpToPercentVertical(20);
    EXPECT_EQ(bar->getDisplayedOpacity(), 200);

    // Bars switched off and on come back with their defaults.
    v->setScrollBarWidth(9);
    v->setScrollBarColor(Color3B(1, 2, 3));
    v->setScrollBarAutoHideEnabled(false);
    EXPECT_FLOAT_EQ(v->getScrollBarWidth(), 9);
    v->setScrollBarEnabled(false);
    EXPECT_EQ(v->getVerticalScrollBar(), nullptr);
    v->setScrollBarEnabled(true);
    EXPECT_FLOAT_EQ(v->getScrollBarWidth(), 12);
    EXPECT_EQ(v->getScrollBarColor(), Color3B(52, 65, 87));
    EXPECT_TRUE(v->isScrollBarAutoHideEnabled());
    EXPECT_FLOAT_EQ(v->getScrollBarAutoHideTime(), 0.2f);
}

TEST_F(ScrollViewTest, AViewOfNoSizeGivesNoNaN)
{
    // View and container both have no size, so percentages and bar lengths are taken of 0. The
    // auto-hide time of 0 and the scroll of 0 s add two durations that an elapsed time could be
    // divided by. Any of these could put NaN into a position, where it would spread to later sums.
    ScrollView* empty = ScrollView::create();
    empty->setDirection(Direction::BOTH);
    scene->addChild(empty);
    empty->jumpToPercentVertical(50);
    empty->jumpToPercentHorizontal(50);
    empty->jumpToPercentBothDirection(Vec2(50, 50));
    empty->jumpToBottomRight();
    empty->setScrollBarAutoHideTime(0);
    empty->scrollToPercentBothDirection(Vec2(100, 100), 0.0f, true);
    run(0.1);
    EXPECT_TRUE(finite(empty->getInnerContainerPosition()));
    EXPECT_TRUE(barFinite(empty->getVerticalScrollBar()));
    EXPECT_TRUE(barFinite(empty->getHorizontalScrollBar()));
    EXPECT_EQ(empty->getVerticalScrollBar()->getDisplayedOpacity(), 0) << "a fade of no length hides at once";
    // A scroll with a real duration afterwards shows that the earlier ones left nothing behind
    // that upsets a normal one.
    empty->scrollToTopLeft(0.5f, true);
    run(0.6);
    EXPECT_TRUE(finite(empty->getInnerContainerPosition()));
}

TEST_F(ScrollViewTest, ACallbackMayTakeTheViewAwayDuringAnAutoScrollOrADrag)
{
    // `trigger` is the event on which the listener removes the view, and `start` is what brings
    // that event about. The second row ignores its view argument and works through touches
    // instead, which is why it captures the fixture.
    struct Row {
        const char* name;
        ScrollView::EventType trigger;
        std::function<void(ScrollView*)> start;
    };
    const Row rows[] = {
        {"auto-scroll ended", ScrollView::EventType::AUTOSCROLL_ENDED,
         [](ScrollView* v) { v->scrollToBottom(0.2f, true); }},
        // From 50 short of the bottom, moves of 20 up reach it on the third.
        {"scrolled to the bottom", ScrollView::EventType::SCROLL_TO_BOTTOM,
         [this](ScrollView*) { drag(Vec2(150, 110), Vec2(0, 20), 4, 0.02); }},
    };
    // Counts the touches that reach the screen behind the views, which is how the last check of
    // each row tells that the view no longer takes them.
    addScreenListener();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* root = Node::create();
        scene->addChild(root);
        // Content of 150 in a view of 100 starts at y = -50. The drag takes it to -30, then -10,
        // and the third move reaches the bottom at 0. The fourth move and the release then arrive
        // for a view that has already been removed.
        ScrollView* v = makeView(Direction::VERTICAL, Size(100, 150));
        v->setPosition(Vec2(100, 100));
        root->addChild(v);
        bool removed = false;
        v->addEventListener([&](Ref*, ScrollView::EventType e) {
            if (e == row.trigger && !removed) {
                // Set before the removal so that an event sent while the view is leaving cannot
                // remove it a second time.
                removed = true;
                v->removeFromParentAndCleanup(true);
            }
        });
        // The view gets a frame in the scene before the scroll or the touches begin.
        frames(1);
        row.start(v);
        run(0.5);
        EXPECT_TRUE(removed);
        frames(2);
        // The drag's own touches may have been counted, so the count restarts before the tap.
        // (150, 150) is the middle of where the view stood.
        screenTouches = 0;
        tapAt(150, 150);
        EXPECT_EQ(screenTouches, 1) << "the view is gone";
        root->removeFromParentAndCleanup(true);
    }
}

TEST_F(ScrollViewTest, NullChildrenAreIgnoredAndChildrenGoIntoTheContainer)
{
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 300));
    // One call for each overload of addChild. The count of 1 after the real child is added shows
    // that none of the null ones took a place.
    v->addChild(nullptr);
    v->addChild(nullptr, 1);
    v->addChild(nullptr, 1, 2);
    v->addChild(nullptr, 1, std::string("n"));
    Widget* child = Widget::create();
    child->setName("child");
    v->addChild(child);
    // The view answers for its container: the child is counted, found by name and removed through
    // the view although its parent is the inner container.
    EXPECT_EQ(v->getChildrenCount(), 1);
    EXPECT_EQ(child->getParent(), v->getInnerContainer());
    EXPECT_EQ(v->getChildByName("child"), child);
    v->removeChild(child);
    EXPECT_EQ(v->getInnerContainer()->getChildrenCount(), 0);
}

TEST_F(ScrollViewTest, AColumnOrRowContainerTakesOverFocusNavigation)
{
    // The layout type set on the view is passed on to the container, since that is the parent of
    // the children to be arranged.
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 300));
    v->setLayoutType(Layout::Type::VERTICAL);
    EXPECT_EQ(v->getInnerContainer()->getLayoutType(), Layout::Type::VERTICAL);
    scene->addChild(v);
    Widget* first = Widget::create();
    Widget* second = Widget::create();
    v->addChild(first);
    v->addChild(second);
    // The search starts from the widget that has the focus and is called directly, without key
    // input. In a column, DOWN from the first child leads to the second in the order they were
    // added.
    first->requestFocus();
    v->findNextFocusedWidget(Widget::FocusDirection::DOWN, first);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), second);
}

TEST_F(ScrollViewTest, TheOlderListenerGetsItsOwnCodesAndACloneKeepsTheSettings)
{
    // A local object that records the codes in the order they arrive. The older interface takes a
    // pointer to a member of Ref, so the cast below is valid only because the target passed with
    // it really is a Target.
    struct Target : Ref {
        void onEvent(Ref*, int code) { codes.push_back(code); }
        std::vector<int> codes;
    } target;
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 300));
    v->setPosition(Vec2(100, 100));
    scene->addChild(v);
    v->addEventListenerScrollView(&target, static_cast<ScrollView::SEL_ScrollViewEvent>(&Target::onEvent));
    // One move of 30 over 0.6 s is only 50 points a second, slow enough that the release starts no
    // inertia scroll. Such a scroll would add more codes after the 10.
    drag(Vec2(150, 150), Vec2(0, 30), 1, 0.6);
    run(0.1);
    // Began 9, scrolling 4, ended 10: the event types' 10, 4 and 11 differ.
    EXPECT_EQ(target.codes, (std::vector<int>{9, 4, 10}));

    // Each setting is given a value other than the one the view has, for instance a bar width of 7
    // against the default 12 and an auto-hide time of 0.5 against 0.2, so a copy left at the
    // defaults fails.
    v->setBounceEnabled(true);
    v->setInertiaScrollEnabled(false);
    v->setDirection(Direction::BOTH);
    v->setScrollBarWidth(7);
    v->setScrollBarAutoHideTime(0.5f);
    v->setLayoutType(Layout::Type::VERTICAL);
    auto* copy = dynamic_cast<ScrollView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDirection(), Direction::BOTH);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_FALSE(copy->isInertiaScrollEnabled());
    EXPECT_EQ(copy->getInnerContainerSize(), Size(100, 300));
    // The drag moved the container away from the top left, so an equal place means that it was
    // copied and not just set up anew.
    EXPECT_EQ(copy->getInnerContainerPosition(), v->getInnerContainerPosition());
    EXPECT_FLOAT_EQ(copy->getScrollBarWidth(), 7);
    EXPECT_FLOAT_EQ(copy->getScrollBarAutoHideTime(), 0.5f);
    EXPECT_TRUE(copy->isClippingEnabled());
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::VERTICAL) << "the container's, which the view stands for";
}

// A percentage child is sized and placed against the inner container, its parent: on entering,
// and after the view is resized without the container changing.
TEST_F(ScrollViewTest, APercentChildFollowsTheContainerNotTheView)
{
    ScrollView* v = makeView(Direction::VERTICAL, Size(100, 400));
    Widget* child = Widget::create();
    child->ignoreContentAdaptWithSize(false);
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(0.5f, 0.25f));
    child->setPositionType(Widget::PositionType::PERCENT);
    child->setPositionPercent(Vec2(0.5f, 0.5f));
    v->addChild(child);
    scene->addChild(v);
    // Half of 100 by a quarter of 400 gives 50 x 100, placed at half of each side, (50, 200).
    EXPECT_EQ(child->getContentSize(), Size(50, 100));
    EXPECT_EQ(child->getPosition(), Vec2(50, 200));

    // Both sides stay below the container's, so the container keeps its 100 x 400. Measured
    // against the view, the child would now be 40 x 30 at (40, 60).
    v->setContentSize(Size(80, 120));
    ASSERT_EQ(v->getInnerContainerSize(), Size(100, 400));
    EXPECT_EQ(child->getContentSize(), Size(50, 100));
    EXPECT_EQ(child->getPosition(), Vec2(50, 200));
}
