// Widget size and position: the ignore-size rule, percent size and position taken from the
// parent on entering and on a parent resize, flips, layout parameters and clones.

#include "ui/UITestSupport.h"

#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/LayoutParameter.h"

#include <cmath>

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::LinearLayoutParameter;
using kite::ui::Margin;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

namespace {

// Puts widgets through size, position, scale and parameter changes and checks the stored values,
// the fractions of the parent, and the scale handed to the node underneath. sizedWidget makes the
// widgets whose size must hold: it turns the ignore-size flag off before setting the size, so the
// request becomes the content size. Tests about fractions attach the parent to the fixture's
// running scene, because nothing is taken from a parent before it runs. The remaining tests work
// on detached widgets, except that the clone is added to the scene at the end to be tapped.
Widget* sizedWidget(const Size& size)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(size);
    return w;
}

// Dividing by a parent dimension of 0 would give NaN or infinity in one of the coordinates; this
// catches both.
bool finite(const Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

using WidgetSizeTest = WidgetTest;

} // namespace

TEST_F(WidgetSizeTest, AnImageViewKeepsItsPictureSizeButRecordsTheRequestedOne)
{
    ImageView* view = ImageView::create(plainPicture("p.png", 100, 60));
    ASSERT_TRUE(view->isIgnoreContentAdaptWithSize());
    // With the ignore-size flag on, the request is only remembered as the custom size, and the
    // picture's 100 x 60 stays in force.
    view->setContentSize(Size(200, 80));
    EXPECT_EQ(view->getContentSize(), Size(100, 60));
    EXPECT_EQ(view->getCustomSize(), Size(200, 80));

    view->setScale9Enabled(true);
    EXPECT_EQ(view->getContentSize(), Size(200, 80)) << "scale-9 stretches to the request";
    view->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize()) << "refused while scale-9 is on";
    // The flag was true before scale-9 went on, so it comes back as true and the size drops from
    // the requested 200 x 80 to the picture's own.
    view->setScale9Enabled(false);
    EXPECT_TRUE(view->isIgnoreContentAdaptWithSize()) << "restored from before scale-9";
    EXPECT_EQ(view->getContentSize(), Size(100, 60));
}

TEST_F(WidgetSizeTest, PercentSizeAndPositionFollowTheParentOnEnteringAndOnResize)
{
    struct Row {
        const char* name;
        bool widgetParent;
    };
    // Both kinds of parent must hand over their size on entering; only the widget parent is also
    // checked for passing on a later resize.
    for (const Row row : {Row{"widget parent", true}, Row{"plain parent", false}}) {
        SCOPED_TRACE(row.name);
        Node* parent = row.widgetParent ? static_cast<Node*>(sizedWidget(Size(400, 200))) : Node::create();
        parent->setContentSize(Size(400, 200));
        Widget* child = sizedWidget(Size(10, 10));
        child->setSizeType(Widget::SizeType::PERCENT);
        child->setSizePercent(Vec2(0.5f, 0.25f));
        child->setPositionType(Widget::PositionType::PERCENT);
        child->setPositionPercent(Vec2(0.5f, 0.5f));
        parent->addChild(child);
        EXPECT_EQ(child->getContentSize(), Size(10, 10)) << "nothing happens before the parent runs";

        scene->addChild(parent);
        // 0.5 x 400 and 0.25 x 200 for the size; the position is 0.5 of each dimension, (200,
        // 100).
        EXPECT_EQ(child->getContentSize(), Size(200, 50));
        EXPECT_EQ(child->getPosition(), Vec2(200, 100));

        // The same fractions now give 0.5 x 600 by 0.25 x 400, so 300 x 100, without touching the
        // child.
        parent->setContentSize(Size(600, 400));
        if (row.widgetParent) {
            EXPECT_EQ(child->getContentSize(), Size(300, 100));
            EXPECT_EQ(child->getPosition(), Vec2(300, 200));
        }
        // Setting an absolute position works the fraction out backwards: 150 / 600 and 100 / 400
        // are both 0.25.
        child->setPosition(Vec2(150, 100));
        if (row.widgetParent) {
            EXPECT_EQ(child->getPositionPercent(), Vec2(0.25f, 0.25f));
        }
        parent->removeFromParentAndCleanup(true);
    }
}

TEST_F(WidgetSizeTest, AParentOfNoSizeGivesZeroFractionsNotNaN)
{
    Widget* parent = sizedWidget(Size(0, 50));
    Widget* child = sizedWidget(Size(20, 20));
    child->setPosition(Vec2(10, 10));
    parent->addChild(child);
    scene->addChild(parent);
    // The size fraction is guarded per dimension: 0 for the zero width, but still 20 / 50 = 0.4
    // for the height.
    EXPECT_EQ(child->getSizePercent(), Vec2(0, 0.4f));
    // The position is stricter than the size: y alone would be 10 / 50 = 0.2, yet the zero width
    // clears both.
    EXPECT_EQ(child->getPositionPercent(), Vec2()) << "either dimension at 0 gives (0, 0)";
    child->setSizePercent(Vec2(0.5f, 0.5f));
    child->setPosition(Vec2(5, 5));
    EXPECT_TRUE(finite(child->getPositionPercent()));
    // The size fraction applies at once in a running tree, with no setSizeType call: 0.5 x 0 by
    // 0.5 x 50.
    EXPECT_EQ(child->getContentSize(), Size(0, 25));
}

TEST_F(WidgetSizeTest, AnEqualSizeChangesNothing)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(100, 100));
    // Setting the first size leaves the layout dirty, so it is laid out here to give the later
    // checks a clean flag to start from.
    layout->doLayout();
    ASSERT_FALSE(layout->isLayoutDirty());
    layout->setContentSize(Size(100, 100));
    EXPECT_FALSE(layout->isLayoutDirty()) << "no size-changed hook";
    layout->setContentSize(Size(100, 101));
    EXPECT_TRUE(layout->isLayoutDirty());
}

TEST_F(WidgetSizeTest, AFlippedWidgetReportsItsUnflippedScale)
{
    ImageView* view = ImageView::create(plainPicture("p.png", 10, 10));
    view->setScale(2);
    view->setFlippedX(true);
    EXPECT_EQ(view->getScaleX(), 2);
    EXPECT_EQ(view->getScale(), 2);
    // The qualified call bypasses the widget's own getter and reads the signed scale the node
    // holds.
    EXPECT_EQ(static_cast<Node*>(view)->Node::getScaleX(), -2) << "drawn mirrored";
    // A scale set while flipped is still given unsigned; the node receives it negated.
    view->setScaleX(3);
    EXPECT_EQ(static_cast<Node*>(view)->Node::getScaleX(), -3);
    view->setFlippedY(true);
    EXPECT_EQ(view->getScaleY(), 2);
    EXPECT_EQ(static_cast<Node*>(view)->Node::getScaleY(), -2);
    view->setFlippedX(false);
    // Unflipping gives the 3 set during the flip, not the 2 from before it.
    EXPECT_EQ(static_cast<Node*>(view)->Node::getScaleX(), 3);
}

TEST_F(WidgetSizeTest, OneLayoutParameterIsKeptPerTypeAndTheLatestIsCurrent)
{
    Widget* w = Widget::create();
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), nullptr);

    LinearLayoutParameter* first = LinearLayoutParameter::create();
    // The test keeps its own reference so that the count can still be read after the widget lets
    // go.
    first->retain();
    w->setLayoutParameter(first);
    // One reference from creation, still waiting in the autorelease pool, one from the test and
    // one from the widget.
    EXPECT_EQ(first->getReferenceCount(), 3u);
    LinearLayoutParameter* second = LinearLayoutParameter::create();
    w->setLayoutParameter(second);
    EXPECT_EQ(first->getReferenceCount(), 2u) << "the replaced one is released";
    EXPECT_EQ(w->getLayoutParameter(), second);
    first->release();

    RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
    // A parameter of another type becomes current without the linear one being cleared first.
    w->setLayoutParameter(relative);
    EXPECT_EQ(w->getLayoutParameter(), relative);
}

TEST_F(WidgetSizeTest, AClonedWidgetCopiesItsWidgetChildrenParametersAndCallbacks)
{
    Widget* model = sizedWidget(Size(120, 40));
    // The values differ from one another, as in the margin 1, 2, 3, 4, so a property that is lost
    // or swapped in the copy fails its own check.
    model->setName("model");
    model->setTag(7);
    model->setPosition(Vec2(30, 40));
    model->setAnchorPoint(Vec2(0.25f, 0.75f));
    model->setScale(1.5f);
    model->setFlippedX(true);
    model->setColor(Color3B(10, 20, 30));
    model->setOpacity(99);
    model->setTouchEnabled(true);
    model->setFocusEnabled(false);
    model->setPropagateTouchEvents(false);
    int clicks = 0;
    model->addClickEventListener([&](Ref*) { ++clicks; });
    LinearLayoutParameter* parameter = LinearLayoutParameter::create();
    parameter->setMargin(Margin(1, 2, 3, 4));
    parameter->setGravity(LinearLayoutParameter::LinearGravity::RIGHT);
    model->setLayoutParameter(parameter);
    Widget* child = sizedWidget(Size(5, 5));
    child->setName("child");
    model->addChild(child);
    Node* plain = Node::create();
    plain->setName("plain");
    model->addChild(plain);

    Widget* copy = model->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "model");
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getContentSize(), Size(120, 40));
    EXPECT_EQ(copy->getPosition(), Vec2(30, 40));
    EXPECT_EQ(copy->getAnchorPoint(), Vec2(0.25f, 0.75f));
    EXPECT_EQ(copy->getScaleX(), 1.5f);
    EXPECT_TRUE(copy->isFlippedX());
    EXPECT_EQ(copy->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(copy->getOpacity(), 99);
    EXPECT_TRUE(copy->isTouchEnabled());
    EXPECT_FALSE(copy->isFocusEnabled());
    EXPECT_FALSE(copy->isPropagateTouchEvents());
    // The model has two children, but only the widget is cloned; the plain node is left behind.
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildren().at(0)->getName(), "child");
    EXPECT_NE(copy->getChildren().at(0), child);

    auto* copied = dynamic_cast<LinearLayoutParameter*>(copy->getLayoutParameter());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, parameter);
    EXPECT_TRUE(copied->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_EQ(copied->getGravity(), LinearLayoutParameter::LinearGravity::RIGHT);

    // The click callback came along: a tap on the copy reaches it.
    copy->setPosition(Vec2(320, 480));
    // With the anchor in the middle and the scale at 1, the 120 x 40 copy covers x 260..380 and y
    // 460..500, flipped or not, so the tap lands on it.
    copy->setAnchorPoint(Vec2(0.5f, 0.5f));
    copy->setScale(1);
    scene->addChild(copy);
    tapAt(320, 480);
    EXPECT_EQ(clicks, 1);
}
