// List views without GL: items stacked with margins, padding and gravity, the container's size,
// selection by touch and its index kept across removals, callbacks that remove items, magnetic
// settling with and without room past the ends, null and out-of-range input, and clones.

#include "ui/ScrollTestSupport.h"

#include "ui/LayoutParameter.h"
#include "ui/ListView.h"

#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::LinearLayoutParameter;
using kite::ui::ListView;
using kite::ui::Margin;
using kite::ui::ScrollView;
using kite::ui::Widget;

namespace {

// Touch is enabled because the selection tests tap the items themselves. The name lets a test tell
// which item it got, for instance after a clone.
Widget* item(float w, float h, const std::string& name = "")
{
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(w, h));
    widget->setName(name);
    widget->setTouchEnabled(true);
    return widget;
}

// A vertical list 100 x 100 at (100, 100) with three items 40 wide and 50 high.
ListView* list(ListView::Gravity gravity = ListView::Gravity::CENTER_VERTICAL)
{
    ListView* l = ListView::create();
    l->setContentSize(Size(100, 100));
    l->setPosition(Vec2(100, 100));
    l->setGravity(gravity);
    // Margin and padding are set before any item is pushed. They reach the items as layout
    // margins, which is where the tests read them back.
    l->setItemsMargin(10);
    l->setPadding(5, 5, 5, 5);
    for (const char* name : {"a", "b", "c"}) {
        l->pushBackCustomItem(item(40, 50, name));
    }
    return l;
}

// Meant for widgets that already hold a linear parameter, as items do once the list has been laid
// out: the result of the cast is used directly.
Margin marginOf(Widget* w)
{
    return dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter())->getMargin();
}

using ListViewTest = ScrollTest;

} // namespace

TEST_F(ListViewTest, ItemsStackWithMarginsAndPaddingAndTheContainerFitsThem)
{
    ListView* l = list();
    l->doLayout();
    // The height is 5 + 3 * 50 + 2 * 10 + 5 = 180. The width stays that of the list.
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, 180));
    // The first item carries the top padding and the last one the bottom padding. The gap of 10 is
    // the top margin of each later item, so it is not counted twice.
    EXPECT_TRUE(marginOf(l->getItem(0)).equals(Margin(5, 5, 5, 0)));
    EXPECT_TRUE(marginOf(l->getItem(1)).equals(Margin(5, 10, 5, 0)));
    EXPECT_TRUE(marginOf(l->getItem(2)).equals(Margin(5, 10, 5, 5)));
    // From the top of 180: 180 - 5 - 25 = 150, and each next centre is 50 + 10 lower. Across, 5 of
    // padding and half a width of 20 give 25.
    EXPECT_EQ(l->getItem(0)->getPosition(), Vec2(25, 150));
    EXPECT_EQ(l->getItem(1)->getPosition(), Vec2(25, 90));
    EXPECT_EQ(l->getItem(2)->getPosition(), Vec2(25, 30));

    // A row: the last item takes the right padding.
    ListView* row = ListView::create();
    row->setDirection(ScrollView::Direction::HORIZONTAL);
    row->setContentSize(Size(100, 100));
    row->setItemsMargin(10);
    row->setPadding(5, 5, 5, 5);
    row->pushBackCustomItem(item(50, 40));
    row->pushBackCustomItem(item(50, 40));
    row->doLayout();
    // The same sum along the row: 5 + 50 + 10 + 50 + 5 = 120.
    EXPECT_EQ(row->getInnerContainerSize(), Size(120, 100));
    EXPECT_TRUE(marginOf(row->getItem(0)).equals(Margin(5, 5, 0, 5)));
    EXPECT_TRUE(marginOf(row->getItem(1)).equals(Margin(10, 5, 5, 5)));
}

TEST_F(ListViewTest, TheGravityAlignsItemsAcrossTheList)
{
    struct Row {
        ListView::Gravity gravity;
        float x;
    };
    // The left padding is added for each gravity: 5 + 20 = 25, 50 + 5 = 55 and 100 - 20 + 5 = 85.
    // TOP has no meaning across a vertical list, so it falls back to the left.
    for (const Row& row : {Row{ListView::Gravity::LEFT, 25}, Row{ListView::Gravity::CENTER_HORIZONTAL, 55},
                           Row{ListView::Gravity::RIGHT, 85}, Row{ListView::Gravity::TOP, 25}}) {
        SCOPED_TRACE(static_cast<int>(row.gravity));
        ListView* l = list(row.gravity);
        l->doLayout();
        EXPECT_EQ(l->getItem(1)->getPositionX(), row.x);
    }
}

TEST_F(ListViewTest, ATapSelectsAnItemAndADragThatScrollsOnlyStartsIt)
{
    ListView* l = list();
    scene->addChild(l);
    // A frame has to pass first, so that the items are laid out where the touches below expect
    // them.
    run(1.0 / 60);
    std::vector<std::string> events;
    // The index is read inside the callback, which shows that it is already up to date when the
    // start event arrives.
    l->addEventListener([&](Ref*, ListView::EventType e) {
        events.push_back((e == ListView::EventType::ON_SELECTED_ITEM_START ? "start:" : "end:")
                         + std::to_string(l->getCurSelectedIndex()));
    });
    // The first item spans y 125..175 of the container, 180 high from 20: 145..195 on screen.
    tapAt(125, 155);
    EXPECT_EQ(events, (std::vector<std::string>{"start:0", "end:0"}));
    events.clear();
    // Begins on the same item as the tap. Once the drag scrolls the list, letting go no longer
    // counts as a selection, so no end event comes.
    drag(Vec2(125, 155), Vec2(0, 15), 3, 0.02);
    EXPECT_EQ(events, (std::vector<std::string>{"start:0"}));
}

TEST_F(ListViewTest, TheSelectedIndexFollowsRemovalsAndIgnoresWidgetsThatAreNotItems)
{
    ListView* l = list();
    l->pushBackCustomItem(item(40, 50, "d"));
    scene->addChild(l);
    run(1.0 / 60);
    l->jumpToBottom();
    // At the bottom the container starts at y 100 on screen. The last item is centred at 105 + 25
    // = 130 and the one before it 60 higher, at 190, so the tap hits index 2.
    tapAt(125, 105 + 25 + 60);
    ASSERT_EQ(l->getCurSelectedIndex(), 2);
    l->removeChild(l->getItem(0));
    EXPECT_EQ(l->getCurSelectedIndex(), 1) << "an item before it went";
    Widget* stranger = item(10, 10);
    // Added straight to the container, so the list never takes it up as an item.
    l->getInnerContainer()->addChild(stranger);
    // Its index is -1, which is below the selected index. Taken for an earlier item, it would
    // wrongly move the selection to 0.
    l->removeChild(stranger);
    EXPECT_EQ(l->getCurSelectedIndex(), 1) << "not an item";
    l->removeChild(l->getItem(2));
    EXPECT_EQ(l->getCurSelectedIndex(), 1) << "an item after it went";
    // This is the selected item itself, so nothing stays selected.
    l->removeChild(l->getItem(1));
    EXPECT_EQ(l->getCurSelectedIndex(), -1);
}

TEST_F(ListViewTest, NullsAndIndicesOutsideTheListChangeNothing)
{
    ListView* l = list();
    l->pushBackCustomItem(nullptr);
    l->addChild(nullptr);
    l->addChild(nullptr, 1, std::string("x"));
    EXPECT_EQ(l->getItems().size(), 3);
    EXPECT_EQ(l->getItem(-1), nullptr);
    EXPECT_EQ(l->getItem(3), nullptr);
    EXPECT_EQ(l->getIndex(nullptr), -1);
    // Any layout still due is done before the position is noted, so that a later difference could
    // only come from the calls under test.
    l->doLayout();
    const Vec2 before = l->getInnerContainerPosition();
    l->scrollToItem(-1, Vec2(), Vec2());
    l->scrollToItem(3, Vec2(), Vec2());
    EXPECT_FALSE(l->isAutoScrolling());
    // A plain node goes into the container without becoming an item.
    l->addChild(Node::create());
    EXPECT_EQ(l->getItems().size(), 3);
    EXPECT_EQ(l->getInnerContainerPosition(), before);

    ListView* empty = ListView::create();
    empty->setContentSize(Size(100, 100));
    // With magnetism on and no items, the jumps have no item to settle on and nothing to scroll.
    // The position must still not become NaN or infinite.
    empty->setMagneticType(ListView::MagneticType::CENTER);
    empty->jumpToBottom();
    empty->jumpToPercentVertical(50);
    EXPECT_TRUE(finite(empty->getInnerContainerPosition()));
    EXPECT_EQ(empty->getCenterItemInCurrentView(), nullptr);
}

TEST_F(ListViewTest, CallbacksMayRemoveTheTouchedItemOrEveryItem)
{
    struct Row {
        const char* name;
        bool onStart;
        bool whileScrolling;
    };
    for (const Row& row : {Row{"touched item at start", true, false}, Row{"touched item at end", false, false},
                           Row{"every item while scrolling", false, true}}) {
        SCOPED_TRACE(row.name);
        Node* root = Node::create();
        scene->addChild(root);
        ListView* l = list();
        root->addChild(l);
        run(1.0 / 60);
        // Removes the item while the list is still reporting on it. The index is read at that
        // moment, as it is different for each touch.
        l->addEventListener([&](Ref*, ListView::EventType e) {
            const bool start = e == ListView::EventType::ON_SELECTED_ITEM_START;
            if (!row.whileScrolling && start == row.onStart) {
                l->removeChild(l->getItem(l->getCurSelectedIndex()));
            }
        });
        // The event type in the lambda's parameter makes this the scroll listener, beside the
        // selection listener above. In each row only one of the two does anything.
        l->addEventListener([&](Ref*, ScrollView::EventType e) {
            if (row.whileScrolling && e == ScrollView::EventType::SCROLLING) {
                // May run again for later scroll events of the same drag, when the list is already
                // empty.
                l->removeAllChildren();
            }
        });
        if (row.whileScrolling) {
            drag(Vec2(125, 155), Vec2(0, 15), 3, 0.02);
            EXPECT_EQ(l->getItems().size(), 0);
        } else {
            tapAt(125, 155);
            EXPECT_EQ(l->getItems().size(), 2);
        }
        run(0.5);
        // Later touches behave: another item is selected by a tap.
        tapAt(125, 105);
        // The listeners are still attached, so the tap before this may have removed yet another
        // item and the drag has to cope with what is left.
        drag(Vec2(125, 120), Vec2(0, 20), 3, 0.02);
        run(1.2);
        EXPECT_TRUE(finite(l->getInnerContainerPosition()));
        // The listeners refer to l and row, which last only for this turn of the loop, so the list
        // leaves the scene before the next one begins.
        root->removeFromParentAndCleanup(true);
        run(1.0 / 60);
    }
}

TEST_F(ListViewTest, MagneticSettlingMayLeaveAGapPastTheFirstItemOnlyWhenAllowed)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        ListView* l = list();
        l->setMagneticAllowedOutOfBoundary(allowed);
        scene->addChild(l);
        run(1.0 / 60);
        l->setMagneticType(ListView::MagneticType::CENTER);
        run(1.1);
        // Asks for the middle of the first item to meet the middle of the view, which the list can
        // only do by leaving room above the item.
        l->scrollToItem(0, Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
        run(1.1);
        // The first item's centre is 5 + 25 below the container's top.
        const float centre = l->getInnerContainerPosition().y + 180 - 30;
        // Allowed, the item's centre reaches the view's middle at 50, and the container's top is
        // at 80, a gap of 20. Not allowed, the top stays at 100 and the centre at 100 - 30 = 70.
        EXPECT_NEAR(centre, allowed ? 50 : 70, 1e-3);
        l->removeFromParentAndCleanup(true);
    }
}

TEST_F(ListViewTest, ACloneCopiesTheItemsTheirModelMarginAndGravity)
{
    ListView* l = list(ListView::Gravity::RIGHT);
    Widget* model = item(1, 1, "model");
    l->setItemModel(model);
    l->setMagneticType(ListView::MagneticType::CENTER);
    int selections = 0;
    // Captured by reference, so the count also rises when the copy calls its own copy of this
    // listener.
    l->addEventListener([&](Ref*, ListView::EventType) { ++selections; });
    auto* copy = dynamic_cast<ListView*>(l->clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getItems().size(), 3);
    EXPECT_EQ(copy->getItem(2)->getName(), "c");
    // The items are clones themselves, while the model checked next is the same object in both
    // lists.
    EXPECT_NE(copy->getItem(2), l->getItem(2));
    EXPECT_EQ(copy->getItemModel(), model);
    EXPECT_EQ(copy->getItemsMargin(), 10);
    EXPECT_EQ(copy->getGravity(), ListView::Gravity::RIGHT);
    EXPECT_EQ(copy->getMagneticType(), ListView::MagneticType::NONE) << "magnetism is not copied";
    EXPECT_EQ(copy->getLeftPadding(), 0) << "nor the padding";
    copy->setPosition(Vec2(100, 100));
    scene->addChild(copy);
    run(1.0 / 60);
    // Without padding and with gravity RIGHT, the copy's first item covers 160 to 200 across and
    // 150 to 200 up. At the left it would end at 140 and the tap would miss it.
    tapAt(180, 185);
    // One tap gives two events, the start and the end of the selection.
    EXPECT_EQ(selections, 2) << "the selection callback came along";
}
