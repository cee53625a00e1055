// Layouts without GL: scissor rectangles of nested, scaled and outside layouts, the clipping
// switches, backgrounds switched around, null and zero-size input, clones, and layout managers
// that run only when something changed.

#include "ui/UITestSupport.h"

#include "scene/nodes/LayerColor.h"
#include "scene/sprites/DrawNode.h"
#include "ui/Layout.h"
#include "ui/LayoutParameter.h"
#include "ui/Scale9Sprite.h"

#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::Layout;
using kite::ui::LayoutManager;
using kite::ui::Widget;

namespace {

// A layout's anchor is its bottom left corner unless a test changes it, so the position given here
// is also the corner its scissor rectangle starts from.
Layout* sized(float w, float h, const Vec2& position = Vec2())
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(w, h));
    layout->setPosition(position);
    return layout;
}

// Counts how often a layout manager is asked for.
class CountingLayout : public Layout {
public:
    // Hides Layout::create(), which would build a plain Layout that counts nothing. The object is
    // initialised before it is handed to the autorelease pool, so a test has to add it to a parent
    // to keep it.
    static CountingLayout* create()
    {
        auto* layout = new CountingLayout();
        layout->init();
        layout->autorelease();
        return layout;
    }
    // Counts the request and leaves the choice of manager to the base class, so that the layout
    // still arranges its children as usual.
    LayoutManager* createLayoutManager() override
    {
        ++managers;
        return Layout::createLayoutManager();
    }
    // One counter per layout. It stands for the number of layout runs, as long as each run asks
    // for a manager once.
    int managers = 0;
};

using LayoutTest = WidgetTest;

} // namespace

TEST_F(LayoutTest, TheScissorRectangleIsTheScaledContentCutByTheClippingLayoutsAbove)
{
    struct Row {
        const char* name;
        // Builds the layouts under the root; returns the one asked.
        std::function<Layout*(Node* root)> build;
        Rect expected;
    };
    // Covers 50 to 150 on both axes. Clipping is switched on and set to SCISSOR, so this rectangle
    // cuts those of the layouts inside it.
    auto outer = [](Node* root) {
        Layout* o = sized(100, 100, Vec2(50, 50));
        o->setClippingEnabled(true);
        o->setClippingType(Layout::ClippingType::SCISSOR);
        root->addChild(o);
        return o;
    };
    // Returns a builder that runs later, in the loop below. Both captures are copies because "at"
    // refers to a temporary that is gone by then.
    auto inner = [outer](const Vec2& at) {
        return [outer, at](Node* root) {
            Layout* i = sized(100, 100, at);
            i->setClippingEnabled(true);
            i->setClippingType(Layout::ClippingType::SCISSOR);
            outer(root)->addChild(i);
            return i;
        };
    };
    // Doubled, 100 x 50 is 200 x 100 about (200, 100), so it starts at (100, 50). The inner
    // layouts' positions are relative to the outer one at 50: (60, 60) covers 110 to 210, of which
    // 110 to 150 is left, and (-30, -20) covers 20 to 120 by 30 to 130, cut to 70 x 80. With no
    // overlap the layout's own corner stays and the size becomes 0, not negative.
    const Row rows[] = {
        {"alone", [](Node* root) {
             // Clipping is not enabled in this row or the next, and getClippingRect() answers all
             // the same.
             Layout* l = sized(100, 50, Vec2(10, 20));
             root->addChild(l);
             return l;
         }, Rect(10, 20, 100, 50)},
        {"scaled by 2 about its centre, from its content origin", [](Node* root) {
             Layout* l = sized(100, 50, Vec2(200, 100));
             l->setAnchorPoint(Vec2(0.5f, 0.5f));
             l->setScale(2);
             root->addChild(l);
             return l;
         }, Rect(100, 50, 200, 100)},
        {"inside another, overlapping its top right", inner(Vec2(60, 60)), Rect(110, 110, 40, 40)},
        {"inside another, overlapping its bottom left", inner(Vec2(-30, -20)), Rect(50, 50, 70, 80)},
        {"wholly outside another", inner(Vec2(200, 200)), Rect(250, 250, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* root = Node::create();
        scene->addChild(root);
        // No frame runs between building and asking, so the rectangle has to be worked out by the
        // call itself.
        EXPECT_EQ(row.build(root)->getClippingRect(), row.expected);
        root->removeFromParentAndCleanup(true);
    }
}

TEST_F(LayoutTest, AScissorLayoutThatMovesItselfGetsANewRectangle)
{
    Layout* layout = sized(100, 50, Vec2(10, 20));
    layout->setClippingEnabled(true);
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    scene->addChild(layout);
    frames(1);
    // Asking once after a frame matters: a rectangle remembered from here would come back as (10,
    // 20, 100, 50) below if the move did not make it stale.
    EXPECT_EQ(layout->getClippingRect(), Rect(10, 20, 100, 50));
    layout->setPosition(Vec2(30, 40));
    frames(1);
    EXPECT_EQ(layout->getClippingRect(), Rect(30, 40, 100, 50));
}

TEST_F(LayoutTest, StencilClippingKeepsAStencilShapeThatFollowsTheTypeAndTheSize)
{
    Layout* layout = sized(100, 50);
    scene->addChild(layout);
    // The type is set before clipping is enabled, so that no stencil shape is ever needed up to
    // the first check.
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    layout->setClippingEnabled(true);
    EXPECT_EQ(layout->getClippingStencil(), nullptr) << "scissor clipping needs no shape";
    // Switched while clipping is on: the shape has to appear at once, without clipping being
    // turned off and on again.
    layout->setClippingType(Layout::ClippingType::STENCIL);
    ASSERT_NE(layout->getClippingStencil(), nullptr);
    EXPECT_TRUE(layout->isClippingEnabled());
    // Having a stencil node is not enough. Without triangles for the 100 x 50 area it would let
    // nothing through.
    EXPECT_GT(layout->getClippingStencil()->getTriangleVertexCount(), 0);
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_EQ(layout->getClippingStencil(), nullptr);
    EXPECT_TRUE(layout->isClippingEnabled());

    // A clipping layout of no size keeps an empty rectangle and draws nothing through it.
    Layout* empty = sized(0, 0);
    empty->setClippingEnabled(true);
    scene->addChild(empty);
    // Gives the empty layout something to clip, so that the frame goes through its clipping with a
    // child inside.
    empty->addChild(sized(10, 10));
    frames(1);
    EXPECT_EQ(empty->getClippingRect().size, Size(0, 0));
}

TEST_F(LayoutTest, ChildrenTakeTheLayoutsGlobalZOrderAndNullChildrenAreIgnored)
{
    Layout* layout = sized(100, 100);
    layout->setGlobalZOrder(3);
    Node* plain = Node::create();
    layout->addChild(plain);
    EXPECT_EQ(plain->getGlobalZOrder(), 3);
    // Each way of calling addChild() gets a null: alone, with an order, with a number after that
    // and with a name. The count of 1 below is the plain node.
    layout->addChild(nullptr);
    layout->addChild(nullptr, 1);
    layout->addChild(nullptr, 1, 2);
    layout->addChild(nullptr, 1, std::string("name"));
    EXPECT_EQ(layout->getChildrenCount(), 1);
    // The order is passed on to children already present, not just taken over when a child is
    // added.
    layout->setGlobalZOrder(5);
    EXPECT_EQ(plain->getGlobalZOrder(), 5);
}

TEST_F(LayoutTest, BackgroundFillsAreMadeAndDroppedByTypeAndSettersOnlyStoreWithoutOne)
{
    Layout* layout = sized(100, 50);
    scene->addChild(layout);
    layout->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
    ASSERT_NE(layout->getBackgroundColorLayer(), nullptr);
    EXPECT_EQ(layout->getBackgroundColorLayer()->getContentSize(), Size(100, 50));
    layout->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    // One fill at a time: choosing a gradient drops the solid layer instead of hiding it.
    EXPECT_EQ(layout->getBackgroundColorLayer(), nullptr);
    ASSERT_NE(layout->getBackgroundGradientLayer(), nullptr);
    layout->setBackgroundColorType(Layout::BackgroundColorType::NONE);
    EXPECT_EQ(layout->getBackgroundGradientLayer(), nullptr);
    // Lets a frame pass after the layers were dropped, so that a setter still holding one of them
    // would touch a node that is gone.
    frames(1);
    // Only stored: no removed layer is touched (the sanitizer build would see it).
    layout->setBackgroundColor(Color3B(1, 2, 3));
    // The pair is kept apart from the single colour set above, which is why the solid layer made
    // later shows (1, 2, 3) and not (4, 5, 6).
    layout->setBackgroundColor(Color3B(4, 5, 6), Color3B(7, 8, 9));
    layout->setBackgroundColorOpacity(10);
    layout->setBackgroundColorVector(Vec2(1, 0));
    // A setter that made a layer of its own accord would show up here.
    EXPECT_EQ(layout->getProtectedChildren().size(), 0);
    layout->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
    EXPECT_EQ(layout->getBackgroundColorLayer()->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(layout->getBackgroundColorLayer()->getOpacity(), 10);
    layout->setContentSize(Size(60, 40));
    EXPECT_EQ(layout->getBackgroundColorLayer()->getContentSize(), Size(60, 40));
}

TEST_F(LayoutTest, ABackgroundImageNeedsANameAndAMissingOneLeavesAnEmptyImage)
{
    Layout* layout = sized(100, 50);
    layout->setBackgroundImage("");
    EXPECT_EQ(layout->getBackgroundImage(), nullptr);
    layout->setBackgroundImage(dir.file("missing.png"));
    ASSERT_NE(layout->getBackgroundImage(), nullptr);
    EXPECT_EQ(layout->getBackgroundImageTextureSize(), Size());
    // PLIST makes the string the name of a sprite frame and not of a file. An unknown frame ends
    // like a missing file: the image exists and its texture size is zero.
    layout->setBackgroundImage("no-such-frame", Widget::TextureResType::PLIST);
    EXPECT_EQ(layout->getBackgroundImageTextureSize(), Size());

    layout->setBackgroundImage(plainPicture("bg.png", 30, 20));
    EXPECT_EQ(layout->getBackgroundImageTextureSize(), Size(30, 20));
    EXPECT_EQ(layout->getBackgroundImage()->getContentSize(), Size(30, 20));
    // Without nine-slice scaling the picture keeps its 30 x 20 and sits in the middle of the
    // layout, at 100 / 2 and 50 / 2.
    EXPECT_EQ(layout->getBackgroundImage()->getPosition(), Vec2(50, 25));
    layout->setBackgroundImageScale9Enabled(true);
    EXPECT_EQ(layout->getBackgroundImage()->getContentSize(), Size(100, 50));
    EXPECT_EQ(layout->getBackgroundImage()->getRenderingType(), ui::Scale9Sprite::RenderingType::SLICE);
    // The insets give the stretched middle part: 5 + 20 leaves 5 of the width of 30, and 5 + 10
    // leaves 5 of the height of 20, a border of 5 all round.
    layout->setBackgroundImageCapInsets(Rect(5, 5, 20, 10));
    EXPECT_EQ(layout->getBackgroundImage()->getCapInsets(), Rect(5, 5, 20, 10));
}

TEST_F(LayoutTest, ACloneCopiesTheLayoutsOwnSettingsButNotTheImagesTint)
{
    Layout* model = sized(100, 50);
    // Enabled before there is an image, the reverse of the order in the test above, so the setting
    // has to be remembered until the image is made.
    model->setBackgroundImageScale9Enabled(true);
    model->setBackgroundImage(plainPicture("bg.png", 30, 20));
    model->setBackgroundImageCapInsets(Rect(5, 5, 20, 10));
    model->setBackgroundImageColor(Color3B(9, 9, 9));
    model->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    // Three separate values follow: the single colour here and the start and end of the gradient.
    // Different numbers show if clone() mixes them up.
    model->setBackgroundColor(Color3B(1, 2, 3));
    model->setBackgroundColor(Color3B(4, 5, 6), Color3B(7, 8, 9));
    model->setBackgroundColorOpacity(77);
    model->setBackgroundColorVector(Vec2(1, 0));
    model->setLayoutType(Layout::Type::HORIZONTAL);
    model->setClippingEnabled(true);
    model->setClippingType(Layout::ClippingType::SCISSOR);
    model->setLoopFocus(true);
    model->setPassFocusToChild(false);

    auto* copy = dynamic_cast<Layout*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isBackgroundImageScale9Enabled());
    ASSERT_NE(copy->getBackgroundImage(), nullptr);
    EXPECT_EQ(copy->getBackgroundImageTextureSize(), Size(30, 20));
    EXPECT_EQ(copy->getBackgroundImageCapInsets(), Rect(5, 5, 20, 10));
    EXPECT_EQ(copy->getBackgroundImage()->getColor(), Color3B::WHITE) << "the image's tint is not copied";
    EXPECT_EQ(copy->getBackgroundColorType(), Layout::BackgroundColorType::GRADIENT);
    EXPECT_EQ(copy->getBackgroundColor(), Color3B(1, 2, 3));
    EXPECT_EQ(copy->getBackgroundStartColor(), Color3B(4, 5, 6));
    EXPECT_EQ(copy->getBackgroundEndColor(), Color3B(7, 8, 9));
    EXPECT_EQ(copy->getBackgroundColorOpacity(), 77);
    EXPECT_EQ(copy->getBackgroundColorVector(), Vec2(1, 0));
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::HORIZONTAL);
    EXPECT_TRUE(copy->isClippingEnabled());
    EXPECT_EQ(copy->getClippingType(), Layout::ClippingType::SCISSOR);
    // The copy clips by scissor, so it must not end up with a stencil shape from an earlier step
    // of the cloning.
    EXPECT_EQ(copy->getClippingStencil(), nullptr);
    EXPECT_TRUE(copy->isLoopFocus());
    EXPECT_FALSE(copy->isPassFocusToChild());
}

TEST_F(LayoutTest, ALayoutManagerRunsOnlyInFramesAfterAChange)
{
    CountingLayout* layout = CountingLayout::create();
    layout->setLayoutType(Layout::Type::VERTICAL);
    layout->setContentSize(Size(100, 100));
    scene->addChild(layout);
    frames(1);
    // Setting the type, the size and the parent all came before the first frame, and together they
    // cost one run.
    EXPECT_EQ(layout->managers, 1);
    frames(3);
    EXPECT_EQ(layout->managers, 1) << "nothing changed";
    layout->addChild(Widget::create());
    frames(2);
    // Two frames pass but only one run is added: the first frame deals with the new child and the
    // second finds nothing to do.
    EXPECT_EQ(layout->managers, 2);
    layout->setContentSize(Size(100, 120));
    frames(1);
    EXPECT_EQ(layout->managers, 3);
}
