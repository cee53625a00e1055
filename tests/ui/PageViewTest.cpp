// Page views without GL: the defaults, pages resized to the view, the page dots following pages
// added, removed and turned, pages removed under a turn or before a fling, and clones.

#include "ui/ScrollTestSupport.h"

#include "scene/sprites/Sprite.h"
#include "ui/PageIndicator.h"
#include "ui/PageView.h"

using namespace kite;
using namespace kite_test;
using kite::ui::PageIndicator;
using kite::ui::PageView;
using kite::ui::ScrollView;
using kite::ui::Widget;

namespace {

Widget* page(const Size& size)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(size);
    return w;
}

// 200 x 100 at (100, 100) with `count` pages of assorted sizes.
PageView* pages(int count)
{
    // The pages come out 30, 40, 50... wide and 70 high, so none starts at the view's own 200 x
    // 100, and a page found at that size must have been resized by the view.
    PageView* p = PageView::create();
    p->setContentSize(Size(200, 100));
    p->setPosition(Vec2(100, 100));
    for (int i = 0; i < count; ++i) {
        p->pushBackCustomItem(page(Size(30.0f + 10 * i, 70)));
    }
    return p;
}

using PageViewTest = ScrollTest;

} // namespace

TEST_F(PageViewTest, ANewPageViewScrollsSidewaysWithoutBarsAndMakesEveryPageItsSize)
{
    PageView* p = pages(3);
    EXPECT_EQ(p->getDirection(), ScrollView::Direction::HORIZONTAL);
    EXPECT_EQ(p->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(p->getHorizontalScrollBar(), nullptr);
    EXPECT_EQ(p->getMagneticType(), kite::ui::ListView::MagneticType::CENTER);
    // The view is in no scene and no frame runs here, so the layout has to be asked for by hand
    // before sizes and places can be read.
    p->doLayout();
    for (Widget* w : p->getItems()) {
        EXPECT_EQ(w->getContentSize(), Size(200, 100));
    }
    // Three pages of 200 make 600. The third takes 400 to 600 across, so its middle is at (500,
    // 50).
    EXPECT_EQ(p->getInnerContainerSize(), Size(600, 100));
    EXPECT_EQ(p->getItem(2)->getPosition(), Vec2(500, 50));
}

TEST_F(PageViewTest, ThePageDotsFollowPagesAddedRemovedAndTurned)
{
    PageView* p = pages(3);
    scene->addChild(p);
    p->setIndicatorEnabled(true);
    PageIndicator* dots = p->getIndicator();
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->getPosition(), Vec2(100, 10)) << "at (0.5, 0.1) of the view";
    run(1.0 / 60);
    ASSERT_EQ(dots->getIndexNodes().size(), 3);
    EXPECT_EQ(p->getCurrentPageIndex(), 0);
    EXPECT_FALSE(dots->getIndexNodes().at(0)->isVisible()) << "under the marker";
    EXPECT_EQ(dots->getCurrentIndexNode()->getPosition(), dots->getIndexNodes().at(0)->getPosition());

    p->scrollToItem(2);
    run(1.0);
    EXPECT_EQ(p->getCurrentPageIndex(), 2);
    EXPECT_EQ(dots->getCurrentIndexNode()->getPosition(), dots->getIndexNodes().at(2)->getPosition());

    // From here on no frame runs between a change and its check, so the dots must be updated
    // inside the calls that add and remove pages.
    p->pushBackCustomItem(page(Size(1, 1)));
    EXPECT_EQ(dots->getIndexNodes().size(), 4);
    p->removeChild(p->getItem(0));
    // Index 0 again, because the first removal moved the remaining pages down by one. Four pages
    // less two leave two dots.
    p->removeChild(p->getItem(0));
    EXPECT_EQ(dots->getIndexNodes().size(), 2);
    // Two dots of 32 x 0.15 = 4.8 points: a row centred on the indicator's origin.
    EXPECT_FLOAT_EQ(dots->getIndexNodes().at(0)->getPositionX(), -dots->getIndexNodes().at(1)->getPositionX());
    p->setIndicatorEnabled(false);
    EXPECT_EQ(p->getIndicator(), nullptr);
}

TEST_F(PageViewTest, PagesRemovedUnderATurnOrBeforeAFlingLeaveAWorkingView)
{
    PageView* p = pages(3);
    scene->addChild(p);
    run(1.0 / 60);
    // The page being turned to goes while the turn runs.
    bool removed = false;
    p->addEventListener([&](Ref*, ScrollView::EventType e) {
        if (e == ScrollView::EventType::CONTAINER_MOVED && !removed && p->getItems().size() == 3) {
            // Set before the removal, so that a move event raised by the removal itself cannot
            // take a second page.
            removed = true;
            p->removeChild(p->getItem(1));
        }
    });
    p->scrollToItem(1);
    run(1.2);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(finite(p->getInnerContainerPosition()));

    // The current page removed, then a fling.
    p->removeChild(p->getItem(p->getCurrentPageIndex()));
    // Three moves of -10 in 0.03 s are about 1000 points a second to the left, released while
    // moving, with only one page left to settle on.
    drag(Vec2(250, 150), Vec2(-10, 0), 3, 0.01);
    run(1.2);
    EXPECT_TRUE(finite(p->getInnerContainerPosition()));
    ASSERT_EQ(p->getItems().size(), 1);
    EXPECT_EQ(p->getInnerContainerPosition(), Vec2(0, 0)) << "one page left, centred";

    // Every page gone: a release and jumps do nothing wrong.
    p->removeAllChildren();
    // The release has no page to settle on, and index 0 names no item, so the check is only that
    // the container's place stays finite.
    drag(Vec2(250, 150), Vec2(-10, 0), 3, 0.01);
    p->jumpToRight();
    p->scrollToItem(0);
    run(0.5);
    EXPECT_TRUE(finite(p->getInnerContainerPosition()));
}

TEST_F(PageViewTest, ACloneKeepsTheCurrentPageAndThePageSettings)
{
    PageView* p = pages(3);
    scene->addChild(p);
    run(1.0 / 60);
    // The turn is finished before cloning, so that the index to copy is 1. A copy that merely
    // started afresh at page 0 would fail.
    p->scrollToItem(1);
    run(1.0);
    // Away from the (0.5, 0.1) that the dots use by default, so the copy has to carry the value
    // over.
    p->setIndicatorPositionAsAnchorPoint(Vec2(0.5f, 0.9f));
    auto* copy = dynamic_cast<PageView*>(p->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "PageView");
    EXPECT_EQ(copy->getItems().size(), 3);
    EXPECT_EQ(copy->getCurrentPageIndex(), 1);
    EXPECT_EQ(copy->getIndicatorPositionAsAnchorPoint(), Vec2(0.5f, 0.9f));
}
