// The layout component's refresh for each edge and flag, its margin refresh, and the helper's
// cap-inset restriction.

#include "ui/UITestSupport.h"

#include "ui/LayoutComponent.h"
#include "ui/UIHelper.h"

#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::Helper;
using kite::ui::LayoutComponent;
using kite::ui::Widget;

namespace {

using H = LayoutComponent::HorizontalEdge;
using V = LayoutComponent::VerticalEdge;

} // namespace

// An owner 100 x 50, anchor (0.5, 0.5), at (10, 20) in a parent 400 x 200.
TEST(LayoutComponentTest, ARefreshPlacesAndSizesTheOwnerByItsEdgesAndFlags)
{
    struct Row {
        const char* name;
        // Runs once the component is attached and before the refresh, so setters that read the
        // owner or its parent find both.
        std::function<void(LayoutComponent*)> set;
        Vec2 position;
        Size size;
    };
    const Row rows[] = {
        {"nothing set keeps the owner", [](LayoutComponent*) {}, Vec2(10, 20), Size(100, 50)},
        {"right edge with margin 10",
         [](LayoutComponent* c) {
             // The owner's right side goes to 400 - 10 = 390; its centre anchor lies half its
             // width further left, at 390 - 50 = 340.
             c->setHorizontalEdge(H::Right);
             c->setRightMargin(10);
         },
         Vec2(340, 20), Size(100, 50)},
        {"left edge with margin 10",
         [](LayoutComponent* c) {
             // The left side is at 10, so the centre is at 10 + 50 = 60.
             c->setHorizontalEdge(H::Left);
             c->setLeftMargin(10);
         },
         Vec2(60, 20), Size(100, 50)},
        {"top edge with margin 5",
         [](LayoutComponent* c) {
             // Y grows upwards: the top side is at 200 - 5 = 195 and the centre at 195 - 25 = 170.
             c->setVerticalEdge(V::Top);
             c->setTopMargin(5);
         },
         Vec2(10, 170), Size(100, 50)},
        {"bottom edge with a percent height",
         [](LayoutComponent* c) {
             // A percent size refreshes the margins, so the margin comes after it.
             c->setUsingPercentContentSize(true);
             // The size becomes 0.25 * 400 = 100 by 0.5 * 200 = 100. The bottom margin then puts
             // the centre at 5 + 100 / 2 = 55, using the new height and not the old 50.
             c->setPercentContentSize(Vec2(0.25f, 0.5f));
             c->setVerticalEdge(V::Bottom);
             c->setBottomMargin(5);
         },
         Vec2(10, 55), Size(100, 100)},
        {"centred by position percentages",
         [](LayoutComponent* c) {
             c->setHorizontalEdge(H::Center);
             c->setVerticalEdge(V::Center);
             // The percentages are fractions of the parent and place the anchor: 0.5 * 400 = 200
             // and 0.25 * 200 = 50.
             c->setPositionPercentX(0.5f);
             c->setPositionPercentY(0.25f);
         },
         Vec2(200, 50), Size(100, 50)},
        {"stretched between margins",
         [](LayoutComponent* c) {
             c->setHorizontalEdge(H::Center);
             // The width is what the margins leave, 400 - 30 - 70 = 300, and the centre lies at 30
             // + 150 = 180.
             c->setStretchWidthEnabled(true);
             c->setLeftMargin(30);
             c->setRightMargin(70);
         },
         Vec2(180, 20), Size(300, 50)},
        {"stretched between margins wider than the parent",
         [](LayoutComponent* c) {
             c->setHorizontalEdge(H::Center);
             c->setStretchWidthEnabled(true);
             // The margins leave 400 - 600 = -200, which is held at 0; the owner then sits at its
             // left margin.
             c->setLeftMargin(300);
             c->setRightMargin(300);
         },
         Vec2(300, 20), Size(0, 50)},
        {"percent only: edges change nothing",
         [](LayoutComponent* c) {
             // The right edge would otherwise move x to 340. Here x stays at 10, while the
             // vertical percentage still applies: 0.5 * 200 = 100.
             c->setPercentOnlyEnabled(true);
             c->setHorizontalEdge(H::Right);
             c->setRightMargin(10);
             c->setVerticalEdge(V::None);
             c->setPositionPercentY(0.5f);
         },
         Vec2(10, 100), Size(100, 50)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* parent = Node::create();
        parent->setContentSize(Size(400, 200));
        Node* owner = Node::create();
        owner->setAnchorPoint(Vec2(0.5f, 0.5f));
        owner->setContentSize(Size(100, 50));
        owner->setPosition(Vec2(10, 20));
        parent->addChild(owner);
        LayoutComponent* component = LayoutComponent::create();
        ASSERT_TRUE(owner->addComponent(component));
        row.set(component);
        // Some setters act on the owner at once, so its position is put back to make the one
        // checked below the work of the refresh.
        owner->setPosition(Vec2(10, 20));
        component->refreshLayout();
        EXPECT_EQ(owner->getPosition(), row.position);
        EXPECT_EQ(owner->getContentSize(), row.size);
    }
}

TEST(LayoutComponentTest, APercentWidthAppliesOnlyWhenSwitchedOnAndRefreshesTheMargins)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(400, 200));
    Node* owner = Node::create();
    owner->setAnchorPoint(Vec2(0.5f, 0.5f));
    owner->setContentSize(Size(100, 50));
    owner->setPosition(Vec2(200, 100));
    parent->addChild(owner);
    LayoutComponent* component = LayoutComponent::create();
    owner->addComponent(component);
    component->setPercentWidth(0.5f);
    EXPECT_EQ(owner->getContentSize(), Size(100, 50)) << "only stored";
    component->setUsingPercentContentSize(true);
    // The same call now resizes the owner to 0.5 * 400 = 200. Centred at x 200 it reaches from 100
    // to 300, which leaves 100 on each side for the margins.
    component->setPercentWidth(0.5f);
    EXPECT_EQ(owner->getContentSize(), Size(200, 50));
    EXPECT_EQ(component->getLeftMargin(), 100);
    EXPECT_EQ(component->getRightMargin(), 100);

    // Refreshing a parent reaches the children that carry a component; null does nothing.
    Helper::doLayout(nullptr);
    Node* noParent = Node::create();
    LayoutComponent* lonely = LayoutComponent::create();
    noParent->addComponent(lonely);
    // With no parent there is nothing to measure against, so the refresh leaves the owner at the
    // origin.
    lonely->refreshLayout();
    EXPECT_EQ(noParent->getPosition(), Vec2());
}

TEST(LayoutComponentTest, AWidgetsPercentSizeGoesThroughItsComponentWhenSwitchedOn)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(400, 200));
    Widget* widget = Widget::create();
    // A widget that adapts to its content would ignore the size given to it.
    widget->ignoreContentAdaptWithSize(false);
    parent->addChild(widget);
    // The parent and this switch both come before the percent size, which is worked out when it is
    // set: 0.5 * 400 = 200 and 0.25 * 200 = 50.
    widget->setLayoutComponentEnabled(true);
    widget->setSizePercent(Vec2(0.5f, 0.25f));
    EXPECT_EQ(widget->getContentSize(), Size(200, 50));
    // The test adds no component itself, so the one found here was made by the widget.
    EXPECT_NE(widget->getComponent(LayoutComponent::COMPONENT_NAME), nullptr);
}

TEST(LayoutComponentTest, CapInsetsWiderThanTheTextureMoveToItsMiddle)
{
    struct Row {
        Rect insets;
        Size texture;
        Rect expected;
    };
    // Each axis is judged alone. An inset longer than its side moves to half that side with length
    // 1 (300 over 100 gives 50, 80 over 50 gives 25), or length 0 when the side is 0. Insets that
    // fit come back unchanged.
    const Row rows[] = {
        {Rect(10, 10, 300, 20), Size(100, 50), Rect(50, 10, 1, 20)},
        {Rect(10, 10, 300, 20), Size(0, 50), Rect(0, 10, 0, 20)},
        {Rect(10, 10, 20, 80), Size(100, 50), Rect(10, 25, 20, 1)},
        {Rect(10, 10, 20, 20), Size(100, 50), Rect(10, 10, 20, 20)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Helper::restrictCapInsetRect(row.insets, row.texture), row.expected);
    }
}
