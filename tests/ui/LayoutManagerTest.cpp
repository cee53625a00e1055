// The three layout managers on layouts without GL: positions from margins and gravity, scaled
// children reserving their bounding box, relative children placed against the parent and
// against named siblings, and the children a manager must leave alone.

#include "ui/UITestSupport.h"

#include "ui/Layout.h"
#include "ui/LayoutParameter.h"

#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::Layout;
using kite::ui::LinearLayoutParameter;
using kite::ui::Margin;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

namespace {

using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;

// The adaptation flag is cleared before the size is set, so that the widget measures w by h when a
// layout asks. Its anchor is its middle, so the positions expected below are the centres of boxes.
Widget* box(float w, float h)
{
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(w, h));
    return widget;
}

// The layout is not put in a scene, so no frame arranges it: the tests call forceDoLayout()
// themselves once the children and their parameters are in place.
Layout* layoutOf(Layout::Type type, float w, float h)
{
    Layout* layout = Layout::create();
    layout->setLayoutType(type);
    layout->setContentSize(Size(w, h));
    return layout;
}

// Changes the parameter the widget already holds instead of giving it a new one. box() sets none,
// so the callers add the widget to a row or column first. A failed ASSERT leaves only this helper,
// not the test that called it.
void linear(Widget* w, Gravity gravity, const Margin& margin = Margin())
{
    auto* p = dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
    ASSERT_NE(p, nullptr);
    p->setGravity(gravity);
    p->setMargin(margin);
}

// Gives the widget a fresh parameter in place of the one it had, so it is called after addChild().
// The name is what siblings find this widget by, and "to" names the sibling it is placed against;
// alignments to the parent need neither.
RelativeLayoutParameter* relative(Widget* w, Align align, const std::string& name = "", const std::string& to = "",
                                  const Margin& margin = Margin())
{
    RelativeLayoutParameter* p = RelativeLayoutParameter::create();
    p->setAlign(align);
    p->setRelativeName(name);
    p->setRelativeToWidgetName(to);
    p->setMargin(margin);
    w->setLayoutParameter(p);
    return p;
}

} // namespace

TEST(LayoutManagerTest, ARowPlacesChildrenFromTheLeftWithMarginsAndGravity)
{
    // Y grows upwards and Margin takes left, top, right, bottom. With half a height of 20, the top
    // gives 300 - 20 = 280, a top margin of 5 lowers that to 275, the bottom gives 20 and the
    // centre 300 / 2 = 150.
    struct Row {
        const char* name;
        Gravity gravity;
        Margin margin;
        float y0; // of the first child, 40 high, anchor 0.5, in a row 300 high
    };
    const Row rows[] = {
        {"top", Gravity::TOP, Margin(10, 0, 0, 0), 280},
        {"none takes the top", Gravity::NONE, Margin(10, 5, 0, 0), 275},
        {"bottom", Gravity::BOTTOM, Margin(10, 0, 0, 0), 20},
        {"centre", Gravity::CENTER_VERTICAL, Margin(10, 0, 0, 0), 150},
        {"a column gravity takes the top", Gravity::RIGHT, Margin(10, 0, 0, 0), 280},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout* layout = layoutOf(Layout::Type::HORIZONTAL, 900, 300);
        std::vector<Widget*> children;
        for (int i = 0; i < 3; ++i) {
            children.push_back(box(100, 40));
            layout->addChild(children.back());
            linear(children.back(), row.gravity, row.margin);
        }
        layout->forceDoLayout();
        // Each child begins with its left margin at the right edge of the one before: 0 + 10 + 50
        // = 60, then 110 + 10 + 50 = 170, then 220 + 10 + 50 = 280.
        EXPECT_EQ(children[0]->getPosition(), Vec2(60, row.y0));
        EXPECT_EQ(children[1]->getPosition().x, 170);
        EXPECT_EQ(children[2]->getPosition().x, 280);
    }
}

TEST(LayoutManagerTest, ARowReservesAScaledChildsBoundingBoxAndSkipsChildrenWithoutALinearParameter)
{
    Layout* layout = layoutOf(Layout::Type::HORIZONTAL, 900, 300);
    // linear() is not called for this child. It is placed with the parameter it has after
    // addChild(), and the x of 50 expected below shows that its margins are zero.
    Widget* scaled = box(50, 40);
    scaled->setScale(2);
    Node* plain = Node::create();
    plain->setPosition(Vec2(7, 7));
    Widget* relativeOne = box(100, 40);
    Widget* last = box(100, 40);
    layout->addChild(scaled);
    layout->addChild(plain);
    layout->addChild(relativeOne);
    relative(relativeOne, Align::NONE);
    // Set once the child is in the row, to a spot the row would not choose, so that any move
    // shows.
    relativeOne->setPosition(Vec2(9, 9));
    layout->addChild(last);
    linear(last, Gravity::NONE, Margin(0, 0, 0, 0));
    layout->forceDoLayout();
    EXPECT_EQ(scaled->getPosition(), Vec2(50, 260)) << "100 x 80 in the parent's space";
    EXPECT_EQ(plain->getPosition(), Vec2(7, 7));
    EXPECT_EQ(relativeOne->getPosition(), Vec2(9, 9));
    // The scaled child takes 100 and half of this box is 50, which gives 150. Had the relative
    // child been given room as well, this would be 250.
    EXPECT_EQ(last->getPosition(), Vec2(150, 280)) << "right after the scaled child";
}

TEST(LayoutManagerTest, AColumnPlacesChildrenFromTheTopWithMarginsAndGravity)
{
    // The left margin is added whichever gravity applies: 3 + 25 = 28 at the left, 100 + 3 = 103
    // in the centre and 200 - 25 + 3 = 178 at the right.
    struct Row {
        const char* name;
        Gravity gravity;
        float x; // of a child 50 wide, anchor 0.5, in a column 200 wide, left margin 3
    };
    const Row rows[] = {
        {"left", Gravity::LEFT, 28},
        {"none takes the left", Gravity::NONE, 28},
        {"centre", Gravity::CENTER_HORIZONTAL, 103},
        {"right", Gravity::RIGHT, 178},
        {"a row gravity takes the left", Gravity::BOTTOM, 28},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout* layout = layoutOf(Layout::Type::VERTICAL, 200, 400);
        Widget* first = box(50, 40);
        Widget* second = box(50, 20);
        layout->addChild(first);
        layout->addChild(second);
        linear(first, row.gravity, Margin(3, 10, 0, 5));
        linear(second, row.gravity, Margin(3, 2, 0, 0));
        layout->forceDoLayout();
        // The centre is at 370, so the box ends at 370 - 20 = 350, where the next sum begins.
        // Margins that meet add up, 5 + 2 = 7, rather than the larger one winning.
        EXPECT_EQ(first->getPosition(), Vec2(row.x, 400 - 20 - 10));
        // Below the first child and its bottom margin, then the second's top margin.
        EXPECT_EQ(second->getPosition(), Vec2(row.x, 350 - 5 - 2 - 10));
    }
}

TEST(LayoutManagerTest, RelativeChildrenAreAlignedToTheParentWithTheirMargins)
{
    // A child 40 x 20, anchor 0.5, in a layout 200 x 100, margins 1, 2, 3, 4.
    struct Row {
        Align align;
        Vec2 expected;
    };
    // Only the margin on an aligned side counts, and a centred axis ignores both of its margins:
    // PARENT_TOP_CENTER_HORIZONTAL keeps x at 100 although left is 1 and right is 3. Four
    // different margins make a mix-up of sides show.
    const Row rows[] = {
        {Align::PARENT_TOP_LEFT, Vec2(20 + 1, 90 - 2)},
        {Align::PARENT_TOP_CENTER_HORIZONTAL, Vec2(100, 90 - 2)},
        {Align::PARENT_TOP_RIGHT, Vec2(180 - 3, 90 - 2)},
        {Align::PARENT_LEFT_CENTER_VERTICAL, Vec2(20 + 1, 50)},
        {Align::CENTER_IN_PARENT, Vec2(100, 50)},
        {Align::PARENT_RIGHT_CENTER_VERTICAL, Vec2(180 - 3, 50)},
        {Align::PARENT_LEFT_BOTTOM, Vec2(20 + 1, 10 + 4)},
        {Align::PARENT_BOTTOM_CENTER_HORIZONTAL, Vec2(100, 10 + 4)},
        {Align::PARENT_RIGHT_BOTTOM, Vec2(180 - 3, 10 + 4)},
    };
    for (const Row& row : rows) {
        // The rows carry no name, so the number of the enum value tells which one failed.
        SCOPED_TRACE(static_cast<int>(row.align));
        Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
        Widget* child = box(40, 20);
        layout->addChild(child);
        relative(child, row.align, "", "", Margin(1, 2, 3, 4));
        layout->forceDoLayout();
        EXPECT_EQ(child->getPosition(), row.expected);
    }
}

TEST(LayoutManagerTest, RelativeChildrenAreAlignedToNamedSiblings)
{
    // The reference: 40 x 20 at the parent's centre, so its edges are 80, 120, 40 and 60.
    struct Row {
        Align align;
        Vec2 expected; // of a child 10 x 10, anchor 0.5, margins 1, 2, 3, 4
    };
    // The margin facing the reference pushes the child away from it, and the margin on a flush
    // side pushes it inwards. LOCATION_ABOVE_LEFTALIGN gives x = 80 + 5 + 1 = 86 and y = 60 + 5 +
    // 4 = 69; LOCATION_LEFT_OF_BOTTOMALIGN gives x = 80 - 5 - 3 = 72 and y = 40 + 5 + 4 = 49.
    const Row rows[] = {
        {Align::LOCATION_ABOVE_LEFTALIGN, Vec2(85 + 1, 65 + 4)},
        {Align::LOCATION_ABOVE_CENTER, Vec2(100, 65 + 4)},
        {Align::LOCATION_ABOVE_RIGHTALIGN, Vec2(115 - 3, 65 + 4)},
        {Align::LOCATION_LEFT_OF_TOPALIGN, Vec2(75 - 3, 55 - 2)},
        {Align::LOCATION_LEFT_OF_CENTER, Vec2(75 - 3, 50)},
        {Align::LOCATION_LEFT_OF_BOTTOMALIGN, Vec2(75 - 3, 45 + 4)},
        {Align::LOCATION_RIGHT_OF_TOPALIGN, Vec2(125 + 1, 55 - 2)},
        {Align::LOCATION_RIGHT_OF_CENTER, Vec2(125 + 1, 50)},
        {Align::LOCATION_RIGHT_OF_BOTTOMALIGN, Vec2(125 + 1, 45 + 4)},
        {Align::LOCATION_BELOW_LEFTALIGN, Vec2(85 + 1, 35 - 2)},
        {Align::LOCATION_BELOW_CENTER, Vec2(100, 35 - 2)},
        {Align::LOCATION_BELOW_RIGHTALIGN, Vec2(115 - 3, 35 - 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.align));
        Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
        // The child is listed before the sibling it refers to: it waits for a second pass.
        Widget* child = box(10, 10);
        Widget* reference = box(40, 20);
        layout->addChild(child);
        layout->addChild(reference);
        relative(child, row.align, "child", "reference", Margin(1, 2, 3, 4));
        // This name must match the one the child asks for. It belongs to the layout parameter; the
        // widget's own name is not set here.
        relative(reference, Align::CENTER_IN_PARENT, "reference");
        layout->forceDoLayout();
        // The child's expected position is worked out from these edges, so a wrong reference would
        // explain a wrong child.
        EXPECT_EQ(reference->getPosition(), Vec2(100, 50));
        EXPECT_EQ(child->getPosition(), row.expected);
    }
}

// The layout must also come to an end: a and b name each other, so no number of passes can place
// either, and forceDoLayout() has to return all the same.
TEST(LayoutManagerTest, RelativeChildrenThatCannotBePlacedAreLeftAlone)
{
    Layout* layout = layoutOf(Layout::Type::RELATIVE, 200, 100);
    Widget* a = box(10, 10);
    Widget* b = box(10, 10);
    Widget* orphan = box(10, 10);
    Widget* linearOne = box(10, 10);
    for (Widget* w : {a, b, orphan, linearOne}) {
        layout->addChild(w);
        // A starting point other than (0, 0) keeps an untouched child apart from one that was
        // placed at the origin.
        w->setPosition(Vec2(-1, -1));
    }
    relative(a, Align::LOCATION_BELOW_CENTER, "a", "b");
    relative(b, Align::LOCATION_ABOVE_CENTER, "b", "a");
    relative(orphan, Align::LOCATION_RIGHT_OF_CENTER, "orphan", "nobody", Margin(7, 0, 0, 0));
    // A child whose current parameter is linear has no name to be found by.
    linearOne->setLayoutParameter(LinearLayoutParameter::create());
    relative(b, Align::LOCATION_ABOVE_CENTER, "b", "a");
    layout->forceDoLayout();
    EXPECT_EQ(a->getPosition(), Vec2(-1, -1)) << "each waits for the other";
    EXPECT_EQ(b->getPosition(), Vec2(-1, -1));
    // Unlike the pair above, this child does not wait: it is moved. The (0, 0) stands for its
    // position and not for an edge, since adding half its width would make x 12.
    EXPECT_EQ(orphan->getPosition(), Vec2(7, 0)) << "an unknown name gives (0, 0) and the margin";
    EXPECT_EQ(linearOne->getPosition(), Vec2(-1, -1));
}
