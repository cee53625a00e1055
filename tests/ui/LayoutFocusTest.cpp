// Focus navigation between layout children (the platform has no keys, so the tests ask for the
// next widget directly): one table of tree, start, direction and the widget that ends up with
// the focus, including trees in which nothing can take it.

#include "ui/UITestSupport.h"

#include "ui/Layout.h"

#include <functional>
#include <map>

using namespace kite;
using namespace kite_test;
using kite::ui::Layout;
using kite::ui::Widget;
using Direction = kite::ui::Widget::FocusDirection;

namespace {

// Named widgets of one tree; "start" gets the focus before the move.
struct Tree {
    // The pointers are not owned: the widgets live as long as the root that holds them. Names must
    // be unique within a tree, as a second widget of the same name would replace the first here,
    // and looking up an unknown name gives null.
    std::map<std::string, Widget*> w;
    Widget* start = nullptr;
    Widget* searchFrom = nullptr; // the widget asked, when not the start
};

Widget* leaf(Tree& t, const std::string& name, Layout* parent)
{
    Widget* widget = Widget::create();
    // Without this the widget would size itself by its content, and it has none; the 50 x 50 gives
    // the layouts something to place side by side.
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(50, 50));
    widget->setName(name);
    parent->addChild(widget);
    t.w[name] = widget;
    return widget;
}

// The parent may be a plain node, so the outermost layout can hang under the root, while a leaf
// needs a layout around it.
Layout* box(Tree& t, const std::string& name, Layout::Type type, Node* parent)
{
    Layout* layout = Layout::create();
    layout->setLayoutType(type);
    // A row is as high as one leaf and has room for four; a column has room for four such rows.
    layout->setContentSize(type == Layout::Type::HORIZONTAL ? Size(200, 50) : Size(200, 200));
    layout->setName(name);
    parent->addChild(layout);
    t.w[name] = layout;
    return layout;
}

// A row A B C.
void row(Tree& t, Node* root, bool loop)
{
    Layout* h = box(t, "H", Layout::Type::HORIZONTAL, root);
    h->setLoopFocus(loop);
    for (const char* name : {"A", "B", "C"}) {
        leaf(t, name, h);
    }
}

// Rows A B over C D in a column.
void grid(Tree& t, Node* root, bool loop)
{
    Layout* v = box(t, "V", Layout::Type::VERTICAL, root);
    // Looping is switched on for the column alone; the two rows inside keep their default.
    v->setLoopFocus(loop);
    Layout* top = box(t, "H1", Layout::Type::HORIZONTAL, v);
    leaf(t, "A", top);
    leaf(t, "B", top);
    Layout* bottom = box(t, "H2", Layout::Type::HORIZONTAL, v);
    leaf(t, "C", bottom);
    leaf(t, "D", bottom);
}

using LayoutFocusTest = WidgetTest;

} // namespace

TEST_F(LayoutFocusTest, TheFocusMovesToTheWidgetTheDirectionAndTheRulesGive)
{
    struct Case {
        const char* name;
        std::function<void(Tree&, Node*)> build;
        const char* start;
        Direction direction;
        // A case in which the focus should stay names its start here again.
        const char* expected;
    };
    const Case cases[] = {
        {"next in a row", [](Tree& t, Node* r) { row(t, r, false); }, "A", Direction::RIGHT, "B"},
        {"previous in a row", [](Tree& t, Node* r) { row(t, r, false); }, "B", Direction::LEFT, "A"},
        {"past the end of a row stays", [](Tree& t, Node* r) { row(t, r, false); }, "C", Direction::RIGHT, "C"},
        {"before the start of a row stays", [](Tree& t, Node* r) { row(t, r, false); }, "A", Direction::LEFT, "A"},
        {"across a row stays", [](Tree& t, Node* r) { row(t, r, false); }, "B", Direction::UP, "B"},
        {"a looping row wraps at the end", [](Tree& t, Node* r) { row(t, r, true); }, "C", Direction::RIGHT, "A"},
        {"a looping row wraps at the start", [](Tree& t, Node* r) { row(t, r, true); }, "A", Direction::LEFT, "C"},
        {"a child with focus disabled is skipped",
         [](Tree& t, Node* r) {
             row(t, r, false);
             // Disabled only after the row is built, so B still takes its place between A and C
             // and the search has to step over it.
             t.w["B"]->setFocusEnabled(false);
         },
         "A", Direction::RIGHT, "C"},
        {"next in a column",
         [](Tree& t, Node* r) {
             Layout* v = box(t, "V", Layout::Type::VERTICAL, r);
             leaf(t, "A", v);
             leaf(t, "B", v);
         },
         "A", Direction::DOWN, "B"},
        {"previous in a column",
         [](Tree& t, Node* r) {
             Layout* v = box(t, "V", Layout::Type::VERTICAL, r);
             leaf(t, "A", v);
             leaf(t, "B", v);
         },
         "B", Direction::UP, "A"},
        {"down out of a row into the next, nearest first", [](Tree& t, Node* r) { grid(t, r, false); }, "B",
         Direction::DOWN, "D"},
        {"up out of the last row, nearest first", [](Tree& t, Node* r) { grid(t, r, false); }, "C", Direction::UP,
         "A"},
        {"down out of the last row stays", [](Tree& t, Node* r) { grid(t, r, false); }, "C", Direction::DOWN, "C"},
        {"a looping column wraps up into the last row, farthest first", [](Tree& t, Node* r) { grid(t, r, true); },
         "A", Direction::UP, "D"},
        {"the widget's own choice overrides the search",
         [](Tree& t, Node* r) {
             row(t, r, false);
             Widget* c = t.w["C"];
             // The search itself would give B, so C shows that the widget's own choice was taken.
             // The pointer is captured by value because the hook runs after this lambda has
             // returned.
             t.w["A"]->onNextFocusedWidget = [c](Direction d) { return d == Direction::RIGHT ? c : nullptr; };
         },
         "A", Direction::RIGHT, "C"},
        {"a focused widget whose focus was then disabled, beside a plain node",
         [](Tree& t, Node* r) {
             Layout* h = box(t, "H", Layout::Type::HORIZONTAL, r);
             leaf(t, "A", h);
             // A plain node is no widget and cannot take the focus. With A disabled as well,
             // nothing in the row can, and the focus stays where it was.
             h->addChild(Node::create());
         },
         "A", Direction::RIGHT, "A"},
        {"nested layouts with nothing to focus inside",
         [](Tree& t, Node* r) {
             Layout* h = box(t, "H", Layout::Type::HORIZONTAL, r);
             leaf(t, "A", h);
             // L1 is next to A, but it holds only two empty layouts, so the search has to come
             // back from both levels without losing the focus.
             Layout* outer = box(t, "L1", Layout::Type::HORIZONTAL, h);
             box(t, "L2", Layout::Type::HORIZONTAL, outer);
             box(t, "L3", Layout::Type::VERTICAL, outer);
         },
         "A", Direction::RIGHT, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* root = Node::create();
        scene->addChild(root);
        Tree tree;
        c.build(tree, root);
        for (auto& entry : tree.w) {
            if (auto* layout = dynamic_cast<Layout*>(entry.second)) {
                // New children all start at the same point. Laying them out now gives them the
                // positions by which the nearest and farthest ones are told apart, without waiting
                // for a frame.
                layout->forceDoLayout();
            }
        }
        Widget* start = tree.w[c.start];
        start->requestFocus();
        ASSERT_EQ(Widget::getCurrentFocusedWidget(), start);
        // This step is tied to the words in the case's name, so renaming that case means changing
        // this string too. The focus is taken and checked first and only then disabled.
        if (std::string(c.name).find("then disabled") != std::string::npos) {
            start->setFocusEnabled(false);
        }
        start->findNextFocusedWidget(c.direction, start);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), tree.w[c.expected]);
        // The focused widget is shared by all trees, so each one is taken down before the next
        // asks for the focus.
        root->removeFromParentAndCleanup(true);
        frames(1);
    }
}

TEST_F(LayoutFocusTest, AnIndexOutsideTheChildrenFromACustomRuleStaysInsideThem)
{
    // One index lies past the end and one before the start. The inner layout has a single child,
    // so both have to come out as X.
    for (const int index : {99, -5}) {
        SCOPED_TRACE(index);
        Node* root = Node::create();
        scene->addChild(root);
        Tree tree;
        Layout* h = box(tree, "H", Layout::Type::HORIZONTAL, root);
        Layout* inner = box(tree, "L", Layout::Type::HORIZONTAL, h);
        leaf(tree, "X", inner);
        // The rule sits on the inner layout: the search starts at H, goes into L and only there
        // meets the odd index.
        inner->onPassFocusToChild = [index](Direction, Widget*) { return index; };
        ASSERT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
        // With nothing focused the layout's own rule is kept.
        h->findNextFocusedWidget(Direction::RIGHT, h);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), tree.w["X"]);
        root->removeFromParentAndCleanup(true);
        frames(1);
        // Removing the tree also gave up the focus, which the next pass needs for its own first
        // check.
        ASSERT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    }
}
