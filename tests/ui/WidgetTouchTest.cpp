// Touches reaching widgets through the GL view: which widget claims a touch before the screen's
// fixed-priority listener, the press look and the click, focus moved by clicks, the phases
// handed to ancestor widgets, and callbacks that remove what is being touched.

#include "ui/UITestSupport.h"

#include "foundation/events/EventFocus.h"
#include "foundation/events/EventListener.h"
#include "scene/actions/ActionTransform.h"
#include "scene/sprites/Sprite.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"

#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::Widget;

namespace {

// Counts focus events under the focus listener id.
class FocusListener : public EventListener {
public:
    // The vector is borrowed, not owned, so it must outlive the listener's time in the dispatcher.
    static FocusListener* create(std::vector<std::pair<Widget*, Widget*>>* seen)
    {
        auto* listener = new FocusListener();
        listener->init(Type::CUSTOM, "__kt_focus_event", [seen](Event* event) {
            // The unchecked cast relies on only focus events being sent under this id.
            auto* focus = static_cast<EventFocus*>(event);
            // Each entry is the widget losing the focus, then the one gaining it; the first is
            // null when nothing had the focus.
            seen->emplace_back(focus->getWidgetLosingFocus(), focus->getWidgetGainingFocus());
        });
        listener->autorelease();
        return listener;
    }
    bool checkAvailable() override { return true; }
    // This listener cannot be copied; a caller that asks for a clone gets null.
    EventListener* clone() override { return nullptr; }
};

// Records what its descendants hand it, as "phase:sender".
class InterceptProbe : public Layout {
public:
    static InterceptProbe* create()
    {
        auto* probe = new InterceptProbe();
        probe->init();
        probe->autorelease();
        return probe;
    }
    // Records first, then runs the hook, then lets the layout do its own work. The hook may take
    // this probe out of the scene, and the base call still uses the object afterwards, so
    // something must hold a reference to it for the length of the call.
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override
    {
        // The sender's name is read before the hook runs, since the hook may remove the sender.
        seen.push_back(std::to_string(static_cast<int>(event)) + ":" + sender->getName());
        if (onIntercept) {
            onIntercept(event, sender);
        }
        Layout::interceptTouchEvent(event, sender, touch);
    }
    // One entry per phase in order of arrival, for example "0:b" for a touch beginning on the
    // widget named b.
    std::vector<std::string> seen;
    // Optional; when empty, the probe only records and passes the event on.
    std::function<void(TouchEventType, Widget*)> onIntercept;
};

// Counts its destructions.
class CountedImageView : public ImageView {
public:
    static CountedImageView* create(const std::string& file)
    {
        auto* view = new CountedImageView();
        view->init(file, TextureResType::LOCAL);
        view->autorelease();
        return view;
    }
    ~CountedImageView() override { ++freed(); }
    // The count is shared by the whole process and is not reset, so tests compare it with a value
    // taken beforehand.
    static int& freed()
    {
        static int count = 0;
        return count;
    }
};

// Starts each test with the button picture on disk and the screen's listener in place. A touch
// then shows up in one of two counters: claimed when a button takes it, screenTouches when it
// falls through.
class WidgetTouchTest : public WidgetTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because adding the screen listener needs the director it
        // prepares.
        WidgetTest::SetUp();
        button100x60 = plainPicture("button.png", 100, 60);
        addScreenListener();
    }

    // A touch-enabled 100 x 60 button that counts the touches it claims.
    ImageView* button(const std::string& name = "button")
    {
        ImageView* view = ImageView::create(button100x60);
        view->setName(name);
        view->setTouchEnabled(true);
        view->addTouchEventListener([this](Ref*, Widget::TouchEventType type) {
            // Only the beginning counts, so a whole tap adds one whatever phases follow it.
            if (type == Widget::TouchEventType::BEGAN) {
                ++claimed;
            }
        });
        return view;
    }

    std::string button100x60;
    // Shared by the buttons made through button(), so a test with several of them sees their sum.
    int claimed = 0;
};

} // namespace

// A 100 x 60 button centred at (320, 480) covers x 270..370 and y 450..510.
TEST_F(WidgetTouchTest, AWidgetClaimsTheTouchesThatBeginOverItBeforeTheScreensListener)
{
    struct Row {
        const char* name;
        // Places the button under the root; returns the touch point.
        std::function<Vec2(Node* root, ImageView* b)> arrange;
        // True means the button takes the touch and the screen's listener sees nothing; false
        // means the reverse.
        bool claims;
    };
    const Row rows[] = {
        {"inside", [](Node* root, ImageView* b) { root->addChild(b); return Vec2(320, 480); }, true},
        // The camera's unprojection carries float noise of about 1e-4 units at the edges.
        {"on the left edge", [](Node* root, ImageView* b) { root->addChild(b); return Vec2(270.01f, 480); }, true},
        {"on the top edge", [](Node* root, ImageView* b) { root->addChild(b); return Vec2(320, 509.99f); }, true},
        {"just outside on the left", [](Node* root, ImageView* b) { root->addChild(b); return Vec2(269.9f, 480); },
         false},
        {"just outside at the top", [](Node* root, ImageView* b) { root->addChild(b); return Vec2(320, 510.1f); },
         false},
        {"width 0",
         [](Node* root, ImageView* b) {
             // Without scale-9 the image view would keep its picture's width of 100 and ignore the
             // request for 0.
             b->setScale9Enabled(true);
             b->setContentSize(Size(0, 60));
             root->addChild(b);
             return Vec2(320, 480);
         },
         false},
        {"disabled",
         [](Node* root, ImageView* b) {
             b->setEnabled(false);
             root->addChild(b);
             return Vec2(320, 480);
         },
         false},
        {"disabled widget ancestor",
         [](Node* root, ImageView* b) {
             Layout* panel = Layout::create();
             // The button itself stays enabled; the disabled panel above it is enough to make it
             // refuse the touch.
             panel->setEnabled(false);
             root->addChild(panel);
             panel->addChild(b);
             return Vec2(320, 480);
         },
         false},
        {"invisible plain ancestor",
         [](Node* root, ImageView* b) {
             Node* holder = Node::create();
             Node* inner = Node::create();
             // The hidden node is the button's grandparent, so looking at the direct parent alone
             // would not find it.
             holder->setVisible(false);
             root->addChild(holder);
             holder->addChild(inner);
             inner->addChild(b);
             return Vec2(320, 480);
         },
         false},
        {"outside its clipping layout",
         [](Node* root, ImageView* b) {
             Layout* clip = Layout::create();
             // The layout covers x 0..320, so the touch at 340 is over the button, which reaches
             // 370, but in the part that is clipped away.
             clip->setContentSize(Size(320, 960));
             clip->setClippingEnabled(true);
             root->addChild(clip);
             clip->addChild(b);
             return Vec2(340, 480);
         },
         false},
        {"inside its clipping layout",
         [](Node* root, ImageView* b) {
             Layout* clip = Layout::create();
             clip->setContentSize(Size(320, 960));
             clip->setClippingEnabled(true);
             // The touch at 300 lies within both the layout and the button. The scissor type is
             // chosen here, while the row above keeps the default type.
             clip->setClippingType(Layout::ClippingType::SCISSOR);
             root->addChild(clip);
             clip->addChild(b);
             return Vec2(300, 480);
         },
         true},
        {"scale 0 before its pop-in",
         [](Node* root, ImageView* b) {
             // A scale of 0 has no inverse, so the touch cannot be mapped into the button's space;
             // even one exactly on its position must fall through.
             b->setScale(0);
             root->addChild(b);
             return Vec2(320, 480);
         },
         false},
        {"squeezed to nothing on x only",
         [](Node* root, ImageView* b) {
             // Only x collapses. The touch is 280 units to the right at the button's own height,
             // and must not be mapped onto it.
             b->setScaleX(0);
             root->addChild(b);
             return Vec2(600, 480);
         },
         false},
        {"scale 1.45 mid pop-in, beyond its unscaled edge",
         [](Node* root, ImageView* b) {
             // Half the width is now 50 x 1.45 = 72.5, which puts the right edge at 392.5;
             // unscaled it would end at 370 and miss the touch at 390.
             b->setScale(1.45f);
             root->addChild(b);
             return Vec2(390, 480);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Whatever a row builds hangs under this root, so a single removal clears it before the
        // next row.
        Node* root = Node::create();
        scene->addChild(root);
        ImageView* b = button();
        // The rows' parents stay at the origin unscaled, so this local position is also the place
        // on screen.
        b->setPosition(Vec2(320, 480));
        const Vec2 at = row.arrange(root, b);
        // A frame passes so that the arranged tree has been visited before the touch is tested
        // against it.
        frames(1);
        claimed = screenTouches = 0;
        tapAt(at.x, at.y);
        // Both counters are checked, since a touch claimed twice or lost altogether would
        // otherwise go unnoticed.
        EXPECT_EQ(claimed, row.claims ? 1 : 0);
        EXPECT_EQ(screenTouches, row.claims ? 0 : 1);
        root->removeFromParentAndCleanup(true);
    }
}

// The side menu: buttons at scale 0.4, anchor (0, 0.5), in a sprite scaled 2.1 sliding in.
TEST_F(WidgetTouchTest, AButtonInAScaledPanelHalfwayThroughItsSlideIsHitWhereItIsDrawn)
{
    Sprite* panel = Sprite::create(plainPicture("panel.png", 100, 100));
    panel->setScale(2.1f);
    // The slide runs from x -200 to 400.
    panel->setPosition(Vec2(-200, 480));
    scene->addChild(panel);
    ImageView* b = button();
    b->setScale(0.4f);
    b->setAnchorPoint(Vec2(0, 0.5f));
    b->setPosition(Vec2(10, 50));
    panel->addChild(b);
    panel->runAction(MoveBy::create(1.0f, Vec2(600, 0)));
    frames(31);
    // Confirms that the panel is caught between the two ends; at rest the test would not show that
    // hits follow the movement.
    ASSERT_GT(panel->getPositionX(), 0);
    ASSERT_LT(panel->getPositionX(), 400);
    // The button's centre in world space: 40 x 24 of the panel's points, times 2.1.
    const Vec2 centre = b->convertToWorldSpace(Vec2(50, 30));
    // The button's scale on screen is 0.4 x 2.1 = 0.84, so dividing by it makes the offset 61
    // units there. That clears the button's half height of 25.2 but is still over the panel, which
    // reaches 105 above its middle.
    const Vec2 offPanel = b->convertToWorldSpace(Vec2(50, 30 + 61 / 0.84f));

    tapAt(centre.x, centre.y);
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(screenTouches, 0);
    tapAt(offPanel.x, offPanel.y);
    EXPECT_EQ(claimed, 1) << "above the button, where it was not drawn";
    EXPECT_EQ(screenTouches, 1);
}

TEST_F(WidgetTouchTest, SlidingOffCancelsWithoutAClickAndSlidingBackOnClicks)
{
    auto* probe = LookProbe<ImageView>::create();
    // The probe is created without a picture, so it has no 100 x 60 area to hit until this is
    // loaded.
    probe->loadTexture(button100x60);
    probe->setTouchEnabled(true);
    probe->setPosition(Vec2(320, 480));
    scene->addChild(probe);
    std::vector<std::string> events;
    probe->addTouchEventListener(
        [&](Ref*, Widget::TouchEventType type) { events.push_back(std::to_string(static_cast<int>(type))); });
    int clicks = 0;
    probe->addClickEventListener([&](Ref* sender) {
        EXPECT_EQ(sender, probe);
        ++clicks;
    });
    // One "normal" is recorded before any touch; it is the first entry of the full list checked
    // below.
    ASSERT_EQ(probe->looks, std::vector<std::string>{"normal"});

    down(320, 480);
    EXPECT_TRUE(probe->isHighlighted());
    // x 500 is well past the right edge at 370. The press look goes, but the widget keeps the
    // touch and still hears how it ends.
    move(500, 480);
    EXPECT_FALSE(probe->isHighlighted());
    up(500, 480);
    EXPECT_EQ(clicks, 0);
    // Began, moved, cancelled: a release off the widget arrives as 3 instead of 2, and so makes no
    // click.
    EXPECT_EQ(events, (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(probe->getBrightStyle(), Widget::BrightStyle::NORMAL);

    events.clear();
    down(320, 480);
    move(500, 480);
    // Back inside 270..370 by 450..510, so the press look returns and the release counts as a
    // click.
    move(330, 470);
    up(330, 470);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"0", "1", "1", "2"}));
    // After the initial entry, the first touch adds pressed and normal, its release off the widget
    // adding nothing. The second adds pressed, normal on leaving, pressed on returning and normal
    // on release.
    EXPECT_EQ(probe->looks,
              (std::vector<std::string>{"normal", "pressed", "normal", "pressed", "normal", "pressed", "normal"}));

    probe->setEnabled(false);
    EXPECT_EQ(probe->looks.back(), "disabled");
}

TEST_F(WidgetTouchTest, TheOlderTargetAndSelectorHearTheFourPhases)
{
    // Derives from Ref because the older callback form takes a Ref and a member function of Ref,
    // which is what the cast below produces.
    struct Target : Ref {
        void onTouch(Ref*, int code) { codes.push_back(code); }
        std::vector<int> codes;
    } target;
    ImageView* b = button();
    b->setPosition(Vec2(320, 480));
    b->addTouchEventListener(&target, static_cast<Widget::SEL_TouchEvent>(&Target::onTouch));
    scene->addChild(b);
    down(320, 480);
    move(321, 480);
    up(321, 480);
    down(320, 480);
    touch(3, 320, 480);
    // The first touch ends normally with 2; the second goes from its beginning straight to the
    // cancel, 3.
    EXPECT_EQ(target.codes, (std::vector<int>{0, 1, 2, 0, 3}));
}

TEST_F(WidgetTouchTest, AClickMovesTheFocusWithOneFocusEvent)
{
    std::vector<std::pair<Widget*, Widget*>> seen;
    director->getEventDispatcher()->addEventListenerWithFixedPriority(FocusListener::create(&seen), 1);
    ImageView* first = button("first");
    // The buttons cover x 50..150 and 250..350, so a tap can reach only one of them.
    first->setPosition(Vec2(100, 100));
    ImageView* second = button("second");
    second->setPosition(Vec2(300, 100));
    scene->addChild(first);
    scene->addChild(second);

    tapAt(100, 100);
    ASSERT_EQ(seen.size(), 1u);
    // Nothing had the focus before the first click, so the losing side is null.
    EXPECT_EQ(seen[0], std::make_pair(static_cast<Widget*>(nullptr), static_cast<Widget*>(first)));
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), first);
    tapAt(100, 100);
    EXPECT_EQ(seen.size(), 1u) << "a second click on the focused widget";
    tapAt(300, 100);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(static_cast<Widget*>(first), static_cast<Widget*>(second)));
    EXPECT_FALSE(first->isFocused());
    EXPECT_TRUE(second->isFocused());

    // A focus change that finds a cleared callback skips it.
    first->onFocusChanged = nullptr;
    // The focus goes back from second to first, and the event is still sent although first has no
    // callback.
    tapAt(100, 100);
    EXPECT_EQ(seen.size(), 3u);

    // The focused widget, first, goes away here too, and the shared focus pointer must be cleared
    // rather than left pointing at it.
    second->removeFromParentAndCleanup(true);
    first->removeFromParentAndCleanup(true);
    frames(1);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
}

TEST_F(WidgetTouchTest, TouchPhasesReachTheAncestorWidgetWithTheSenderUnlessPropagationIsOff)
{
    InterceptProbe* outer = InterceptProbe::create();
    outer->setContentSize(Size(640, 960));
    scene->addChild(outer);
    // A plain node stands between the two, so the search for the ancestor widget has to pass over
    // nodes that are not widgets.
    Node* plain = Node::create();
    outer->addChild(plain);
    ImageView* b = button("b");
    b->setPosition(Vec2(320, 480));
    plain->addChild(b);

    down(320, 480);
    move(330, 480);
    up(330, 480);
    down(320, 480);
    touch(3, 320, 480);
    EXPECT_EQ(outer->seen, (std::vector<std::string>{"0:b", "1:b", "2:b", "0:b", "3:b"}));

    outer->seen.clear();
    // The button still takes the tap; only the handing on to the ancestor stops.
    b->setPropagateTouchEvents(false);
    tapAt(320, 480);
    EXPECT_TRUE(outer->seen.empty());
}

TEST_F(WidgetTouchTest, AnAncestorThatRemovesTheTouchedChildLeavesItsHandlerSafe)
{
    // Removal is tried at both ends of a touch: before the release has been handled, and during
    // the release itself.
    for (const auto phase : {Widget::TouchEventType::BEGAN, Widget::TouchEventType::ENDED}) {
        SCOPED_TRACE(static_cast<int>(phase));
        InterceptProbe* list = InterceptProbe::create();
        list->setContentSize(Size(640, 960));
        scene->addChild(list);
        CountedImageView* item = CountedImageView::create(button100x60);
        item->setTouchEnabled(true);
        item->setPosition(Vec2(320, 480));
        list->addChild(item);
        int clicks = 0;
        item->addClickEventListener([&](Ref*) { ++clicks; });
        // This closure belongs to the probe it removes, so the probe must outlive the call that
        // runs it.
        list->onIntercept = [&](Widget::TouchEventType type, Widget* sender) {
            if (type == phase) {
                sender->removeFromParentAndCleanup(true);
                // The container goes as well.
                list->removeFromParentAndCleanup(true);
            }
        };
        // Lets the references left from creation go, so that the tree alone keeps the item alive
        // before the count is taken.
        frames(1);
        const int freedBefore = CountedImageView::freed();
        tapAt(320, 480);
        frames(1);
        EXPECT_EQ(CountedImageView::freed(), freedBefore + 1);
        // Removed at the beginning, the item never sees the release. Removed at the end, it still
        // gets its click, because the release happened over it.
        EXPECT_EQ(clicks, phase == Widget::TouchEventType::ENDED ? 1 : 0);
        screenTouches = 0;
        tapAt(320, 480);
        EXPECT_EQ(screenTouches, 1) << "the next tap reaches the screen";
    }
}

TEST_F(WidgetTouchTest, AClickMayRemoveItsWidgetItsParentOrEveryChildOfItsLayer)
{
    struct Row {
        const char* name;
        std::function<void(CountedImageView* self, Node* layer)> onClick;
        // Whether the click is expected to destroy the widget; the row that only swaps the picture
        // keeps it.
        bool freed;
        bool nextTapReachesScreen;
    };
    const Row rows[] = {
        {"itself with cleanup", [](CountedImageView* self, Node*) { self->removeFromParentAndCleanup(true); }, true,
         true},
        {"its parent layer", [](CountedImageView*, Node* layer) { layer->removeFromParentAndCleanup(true); }, true,
         true},
        {"every child of its layer, replaced",
         [this](CountedImageView*, Node* layer) {
             // The widget is removed from inside its own click, and a plain button takes its
             // place. That button claims the next tap, so the screen sees none, and it does not
             // touch the destruction count.
             layer->removeAllChildrenWithCleanup(true);
             ImageView* replacement = button("replacement");
             replacement->setPosition(Vec2(320, 480));
             layer->addChild(replacement);
         },
         true, false},
        {"a new picture for itself",
         [this](CountedImageView* self, Node*) { self->loadTexture(plainPicture("wide.png", 200, 60)); }, false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scene keeps its camera: each row works under a root of its own.
        Node* root = Node::create();
        scene->addChild(root);
        Node* layer = Node::create();
        root->addChild(layer);
        CountedImageView* self = CountedImageView::create(button100x60);
        self->setTouchEnabled(true);
        self->setPosition(Vec2(320, 480));
        layer->addChild(self);
        // After this frame only the layer holds the widget, so its destruction can be seen as soon
        // as the tap returns.
        frames(1);
        const int freedBefore = CountedImageView::freed();
        bool aliveInCallback = false;
        self->addClickEventListener([&, self, layer](Ref*) {
            row.onClick(self, layer);
            // Read after the action has run: the widget, and this closure handed to it, must last
            // until the callback is done.
            aliveInCallback = CountedImageView::freed() == freedBefore;
            EXPECT_EQ(self->getDescription(), "ImageView");
        });
        tapAt(320, 480);
        EXPECT_TRUE(aliveInCallback);
        // Checked before another frame runs, so the widget has to be gone by the end of the tap
        // itself.
        EXPECT_EQ(CountedImageView::freed(), freedBefore + (row.freed ? 1 : 0));
        frames(1);
        screenTouches = 0;
        tapAt(320, 480);
        EXPECT_EQ(screenTouches, row.nextTapReachesScreen ? 1 : 0);
        if (!row.freed) {
            // The surviving widget has taken the size of its new picture, up from 100 x 60.
            EXPECT_EQ(self->getContentSize(), Size(200, 60));
        }
        root->removeFromParentAndCleanup(true);
        frames(1);
    }
}
