// Layouts drawn by the director on Mesa into a target with a depth-stencil buffer, against
// pictures computed from rectangles: children placed by each layout type, each background,
// stencil and scissor clipping (nested, scaled, rotated, switched), and the draw calls that
// image views of one sheet cost.

#include "ui/gl/UIGolden.h"

#include "renderer/Renderer.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/LayoutParameter.h"

#include <cmath>
#include <functional>

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::LinearLayoutParameter;
using kite::ui::Margin;
using kite::ui::RelativeLayoutParameter;
using kite::ui::Widget;

namespace {

using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;

// Full or zero channels keep the colours far apart, so a pixel from the wrong box misses the
// default tolerance of 1 by a wide margin.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};

// Each test builds its tree with layout(), box() or clipped(), paints the expected picture with
// black() and fillGL(), and compares the two with same(). The arithmetic in the tests rests on a
// target of W = 160 by H = 120.
class LayoutGLTest : public GoldenFixture<160, 120> {
protected:
    // Set in the constructor, which runs before SetUp(). The stencil clipping tests need stencil
    // bits in the target.
    LayoutGLTest() { withDepthStencil = true; }

    // A solid w x h image view.
    ImageView* box(int w, int h, Rgba colour) { return boxes.make(w, h, colour); }

    // The expected pictures take (x, y) as the layout's bottom-left corner. Tests that set the
    // anchor to (0.5, 0.5) afterwards turn the same point into its centre.
    static Layout* layout(Layout::Type type, float x, float y, float w, float h)
    {
        Layout* l = Layout::create();
        l->setLayoutType(type);
        l->setContentSize(Size(w, h));
        l->setPosition(Vec2(x, y));
        return l;
    }

    // Fills a rectangle given in GL coordinates (origin bottom left).
    static void fillGL(Picture& p, int x, int y, int w, int h, Rgba colour)
    {
        // Clamping to the target lets callers pass rectangles that hang over its edges; an empty
        // or wholly outside one paints nothing.
        for (int j = std::max(y, 0); j < std::min(y + h, H); ++j) {
            for (int i = std::max(x, 0); i < std::min(x + w, W); ++i) {
                // Picture rows run from the top and GL rows from the bottom, so row j = 0 lands in
                // picture row 119.
                p.at(i, H - 1 - j) = colour;
            }
        }
    }
    static Picture black() { return Picture(W, H, Rgba{0, 0, 0, 255}); }

    ::testing::AssertionResult same(const Picture& actual, const Picture& expected, const std::string& name,
                                    int tolerance = 1)
    {
        // The predicate accepts all pixels, edges included, so an expected rectangle must be
        // exact. Tests with uncertain edges call comparePictures() themselves with a mask.
        return comparePictures(actual, expected, tolerance, name, "layout-" + name, 0, [](int, int) { return true; });
    }

    // A clipping layout (x, y, w, h) holding a red box that overhangs each edge by 20.
    Layout* clipped(Layout::ClippingType type, float x, float y, float w, float h)
    {
        Layout* l = layout(Layout::Type::ABSOLUTE, x, y, w, h);
        l->setClippingEnabled(true);
        l->setClippingType(type);
        // The overhang is what makes clipping visible. Even a 0 x 0 layout gets a 40 x 40 box, so
        // an empty layout that failed to clip would show a red square.
        ImageView* overhang = box(int(w) + 40, int(h) + 40, kRed);
        overhang->setPosition(Vec2(w / 2, h / 2));
        l->addChild(overhang);
        return l;
    }

    ScratchDir dir;
    SolidBoxes boxes;
};

} // namespace

TEST_F(LayoutGLTest, AnAbsoluteLayoutPlacesPercentPositionedChildren)
{
    // Percent positions count from the layout's own corner and place the child's centre. For a: 20
    // + 0.5 * 120 = 80 and 10 + 0.5 * 100 = 60, so its 10 x 10 box starts at (75, 55). For b: 20 +
    // 30 = 50 and 10 + 80 = 90, so its 20 x 10 box starts at (40, 85).
    Layout* l = layout(Layout::Type::ABSOLUTE, 20, 10, 120, 100);
    ImageView* a = box(10, 10, kRed);
    a->setPositionType(Widget::PositionType::PERCENT);
    a->setPositionPercent(Vec2(0.5f, 0.5f));
    ImageView* b = box(20, 10, kGreen);
    b->setPositionType(Widget::PositionType::PERCENT);
    b->setPositionPercent(Vec2(0.25f, 0.8f));
    l->addChild(a);
    l->addChild(b);
    Picture expected = black();
    fillGL(expected, 75, 55, 10, 10, kRed);
    fillGL(expected, 40, 85, 20, 10, kGreen);
    EXPECT_TRUE(same(draw(l), expected, "absolute"));
}

TEST_F(LayoutGLTest, LinearLayoutsStackChildrenWithGravityAndMargins)
{
    struct Child {
        int w, h;
        Rgba colour;
        Gravity gravity;
        Margin margin;
        int x, y; // bottom-left corner expected, GL coordinates
    };
    struct Case {
        const char* name;
        Layout::Type type;
        std::vector<Child> children;
    };
    // Margins are given as left, top, right, bottom, and neighbouring margins add up. Vertical:
    // red starts at 120 - 4 - 10 = 106; green at 106 - 2 - 3 - 10 = 91, using red's bottom and its
    // own top margin; blue at 91 - 1 - 10 = 80. Horizontal: green starts at 3 + 10 + 1 + 2 = 16
    // and blue at 16 + 10 + 4 = 30. Gravity decides only the other axis, as in (160 - 30) / 2 = 65
    // for the centred green box.
    const Case cases[] = {
        {"vertical",
         Layout::Type::VERTICAL,
         {{20, 10, kRed, Gravity::LEFT, Margin(5, 4, 0, 2), 5, 106},
          {30, 10, kGreen, Gravity::CENTER_HORIZONTAL, Margin(0, 3, 0, 0), 65, 91},
          {40, 10, kBlue, Gravity::RIGHT, Margin(0, 1, 0, 0), 120, 80}}},
        {"horizontal",
         Layout::Type::HORIZONTAL,
         {{10, 20, kRed, Gravity::TOP, Margin(3, 2, 1, 0), 3, 98},
          {10, 30, kGreen, Gravity::CENTER_VERTICAL, Margin(2, 0, 0, 0), 16, 45},
          {10, 40, kBlue, Gravity::BOTTOM, Margin(4, 0, 0, 0), 30, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout* l = layout(c.type, 0, 0, 160, 120);
        Picture expected = black();
        for (const Child& child : c.children) {
            ImageView* view = box(child.w, child.h, child.colour);
            // The view must be added before its parameter is fetched: the test sets none itself
            // and expects one of the linear kind once the view is in the layout. Gravity and
            // margin are then changed in place and must still count when the layout is drawn.
            l->addChild(view);
            auto* parameter = dynamic_cast<LinearLayoutParameter*>(view->getLayoutParameter());
            ASSERT_NE(parameter, nullptr);
            parameter->setGravity(child.gravity);
            parameter->setMargin(child.margin);
            fillGL(expected, child.x, child.y, child.w, child.h, child.colour);
        }
        EXPECT_TRUE(same(draw(l), expected, c.name));
    }
}

TEST_F(LayoutGLTest, ARelativeLayoutPlacesChildrenAgainstTheParentAndNamedSiblings)
{
    Layout* l = layout(Layout::Type::RELATIVE, 0, 0, 160, 120);
    // `name` is what siblings refer to and `to` is the sibling this child is placed against;
    // children aligned to the parent pass an empty `to`.
    auto add = [&](int w, int h, Rgba colour, Align align, const std::string& name, const std::string& to,
                   const Margin& margin) {
        ImageView* view = box(w, h, colour);
        l->addChild(view);
        auto* parameter = dynamic_cast<RelativeLayoutParameter*>(view->getLayoutParameter());
        parameter->setAlign(align);
        parameter->setRelativeName(name);
        parameter->setRelativeToWidgetName(to);
        parameter->setMargin(margin);
    };
    // Q is listed before P, which it is placed below; R after Q, left of which it goes.
    add(20, 10, kGreen, Align::LOCATION_BELOW_CENTER, "Q", "P", Margin(0, 2, 0, 0));
    add(20, 20, kRed, Align::PARENT_TOP_RIGHT, "P", "", Margin(0, 5, 5, 0));
    add(10, 10, kBlue, Align::LOCATION_LEFT_OF_CENTER, "R", "Q", Margin(0, 0, 3, 0));
    add(30, 10, kWhite, Align::CENTER_IN_PARENT, "S", "", Margin());
    add(10, 10, kYellow, Align::PARENT_LEFT_BOTTOM, "T", "", Margin(2, 0, 0, 3));
    Picture expected = black();
    // P fixes the chain: 160 - 5 - 20 = 135 across and 120 - 5 - 20 = 95 up. Q hangs below it at
    // 95 - 2 - 10 = 83 with the same centre, and R ends 3 left of Q, at 135 - 3 - 10 = 122. A
    // wrong place for P would therefore shift all three.
    fillGL(expected, 135, 95, 20, 20, kRed);
    fillGL(expected, 135, 83, 20, 10, kGreen);
    fillGL(expected, 122, 83, 10, 10, kBlue);
    fillGL(expected, 65, 55, 30, 10, kWhite);
    fillGL(expected, 2, 3, 10, 10, kYellow);
    EXPECT_TRUE(same(draw(l), expected, "relative"));
}

TEST_F(LayoutGLTest, EachBackgroundKindFillsTheLayout)
{
    // A solid fill.
    Layout* solid = layout(Layout::Type::ABSOLUTE, 30, 30, 100, 60);
    solid->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
    solid->setBackgroundColor(Color3B(10, 200, 30));
    Picture expected = black();
    fillGL(expected, 30, 30, 100, 60, Rgba{10, 200, 30, 255});
    EXPECT_TRUE(same(draw(solid), expected, "solid"));

    // A plain image keeps its own size, centred.
    Layout* plain = layout(Layout::Type::ABSOLUTE, 30, 30, 100, 60);
    writePng(dir.file("bg.png"), Picture(30, 20, Rgba{90, 40, 160, 255}));
    plain->setBackgroundImage(dir.file("bg.png"));
    expected = black();
    // Centred in the layout: 30 + (100 - 30) / 2 = 65 and 30 + (60 - 20) / 2 = 50.
    fillGL(expected, 65, 50, 30, 20, Rgba{90, 40, 160, 255});
    EXPECT_TRUE(same(draw(plain), expected, "image-plain"));

    // A sliced image fills the layout, its borders kept.
    const Regions thirds{{30, 30, 30}, {20, 20, 20}};
    writePng(dir.file("panel.png"), ninePanel(thirds));
    Layout* sliced = layout(Layout::Type::ABSOLUTE, 10, 10, 140, 100);
    sliced->setBackgroundImageScale9Enabled(true);
    sliced->setBackgroundImage(dir.file("panel.png"));
    // The insets name the centre region as x, y, width and height, not four border widths. On the
    // 90 x 60 panel they leave borders of 30 at the sides and 20 at top and bottom, so at 140 x
    // 100 the centre stretches to 80 x 60.
    sliced->setBackgroundImageCapInsets(Rect(30, 20, 30, 20));
    // The layout leaves 10 pixels free on all four sides, so its offset is the same counted from
    // the top or the bottom. Pixels where two regions may mix are left out through compared().
    const SlicedPicture slicedLook = slicedPanel(W, H, thirds, 10, 10, 140, 100);
    EXPECT_TRUE(comparePictures(draw(sliced), slicedLook.picture, 2, "image-sliced", "layout-image-sliced", 0,
                                [&](int x, int y) { return slicedLook.compared(x, y); }));

    // A gradient along (1, 0): the start colour where the vector points, the end colour behind.
    Layout* gradient = layout(Layout::Type::ABSOLUTE, 0, 0, 160, 120);
    gradient->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    gradient->setBackgroundColor(Color3B(255, 0, 0), Color3B(0, 0, 255));
    gradient->setBackgroundColorVector(Vec2(1, 0));
    expected = black();
    for (int x = 0; x < W; ++x) {
        // Sampled at pixel centres, so neither end reaches a pure colour: column 0 has t = 0.003
        // and gives red 1, blue 254; column 159 gives red 254, blue 1.
        const float t = (x + 0.5f) / W;
        fillGL(expected, x, 0, 1, H, Rgba{uint8_t(std::lround(255 * t)), 0, uint8_t(std::lround(255 * (1 - t))), 255});
    }
    // Tolerance 3: the GL interpolates the vertex colours in its own precision.
    EXPECT_TRUE(same(draw(gradient), expected, "gradient", 3));
}

TEST_F(LayoutGLTest, ClippingLayoutsCutTheirOverhangingChildrenToTheirRectangle)
{
    // Both clipping types must give the same pictures as long as nothing is rotated.
    for (const auto type : {Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR}) {
        const std::string name = type == Layout::ClippingType::STENCIL ? "stencil" : "scissor";
        SCOPED_TRACE(name);
        Picture expected = black();
        fillGL(expected, 40, 30, 80, 60, kRed);
        EXPECT_TRUE(same(draw(clipped(type, 40, 30, 80, 60)), expected, name));

        // Nested: the inner one is cut to the overlap; one wholly outside draws nothing.
        Layout* outer = layout(Layout::Type::ABSOLUTE, 20, 20, 80, 60);
        outer->setClippingEnabled(true);
        outer->setClippingType(type);
        // Children are placed from the outer corner (20, 20), so this one covers x 60 to 140 and y
        // 50 to 110. The outer layout ends at (100, 80), which leaves 40 x 30 at (60, 50).
        outer->addChild(clipped(type, 40, 30, 80, 60));
        // Starts at (110, 85), beyond the outer layout's top right corner. A clip that replaced
        // the outer one instead of being cut by it would paint red here.
        outer->addChild(clipped(type, 90, 65, 30, 20));
        expected = black();
        fillGL(expected, 60, 50, 40, 30, kRed);
        EXPECT_TRUE(same(draw(outer), expected, name + "-nested"));

        // A clipping layout of no size draws nothing of its children.
        EXPECT_TRUE(same(draw(clipped(type, 40, 30, 0, 0)), black(), name + "-empty"));
    }
}

TEST_F(LayoutGLTest, AScaledScissorLayoutClipsToItsScaledRectangleFromTheContentOrigin)
{
    Layout* l = clipped(Layout::ClippingType::SCISSOR, 80, 60, 40, 30);
    // Moves the centre to (80, 60), so at scale 2 the 40 x 30 layout covers 80 x 60 from (40, 30).
    // Its child grows to 160 x 140 and would fill the whole target without the clip, while an
    // unscaled clip would leave only 40 x 30 red.
    l->setAnchorPoint(Vec2(0.5f, 0.5f));
    l->setScale(2);
    Picture expected = black();
    fillGL(expected, 40, 30, 80, 60, kRed);
    EXPECT_TRUE(same(draw(l), expected, "scissor-scaled"));
}

TEST_F(LayoutGLTest, ARotatedStencilLayoutClipsToTheTurnedRectangleWhereScissorIgnoresTheTurn)
{
    // 60 x 40 about its centre at (80, 60), turned 30 degrees clockwise.
    Layout* l = clipped(Layout::ClippingType::STENCIL, 80, 60, 60, 40);
    l->setAnchorPoint(Vec2(0.5f, 0.5f));
    l->setRotation(30);
    const float c = std::cos(float(M_PI) / 6), s = std::sin(float(M_PI) / 6);
    Picture expected = black();
    // Indexed row by row from the top, like the pictures, and used by both halves of the test.
    std::vector<bool> nearEdge(size_t(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Pixel centre in GL coordinates, turned back into the layout's frame.
            const float px = x + 0.5f - 80, py = (H - 1 - y) + 0.5f - 60;
            // The inverse of a clockwise turn with y pointing up. The middle of the right edge,
            // (30, 0), is drawn at about (26, -15) from the centre; put in here it gives (30, 0)
            // again.
            const float lx = px * c - py * s, ly = px * s + py * c;
            // The smaller of the distances to the side edges and to the top and bottom edges: 20
            // at the centre, 0 on an edge, negative outside.
            const float inside = std::min(30 - std::fabs(lx), 20 - std::fabs(ly));
            if (inside > 0) {
                expected.at(x, y) = kRed;
            }
            // On a slanted edge the pixel could fall either way, so a band of one pixel on both
            // sides is not compared.
            nearEdge[size_t(y * W + x)] = std::fabs(inside) < 1.0f;
        }
    }
    EXPECT_TRUE(comparePictures(draw(l), expected, 1, "stencil-rotated", "layout-stencil-rotated", 0,
                                [&](int x, int y) { return !nearEdge[size_t(y * W + x)]; }));

    // Scissor: the rectangle from the turned content origin, width and height times cos 30.
    l->setClippingType(Layout::ClippingType::SCISSOR);
    // The name hides the fixture's box() for the rest of the test. Only the size is asserted
    // directly, about 51.96 x 34.64; the pixel counts below take the origin from this rectangle.
    const Rect box = l->getClippingRect();
    EXPECT_NEAR(box.size.width, 60 * c, 1e-3);
    EXPECT_NEAR(box.size.height, 40 * c, 1e-3);
    const Picture scissored = draw(l);
    // There is no exact picture for this half, so wrong pixels are counted instead, each count
    // adding a bool as 0 or 1.
    int missing = 0, beyondBox = 0, beyondTurn = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Only red and black are drawn here, so half brightness tells them apart.
            const bool red = scissored.at(x, y).r > 128;
            const float gx = x + 0.5f, gy = (H - 1 - y) + 0.5f;
            // `within` and `beyond` each keep one pixel away from the box's edges. Pixels in
            // between belong to neither, because the box has fractional edges and their rounding
            // is not tested.
            const bool within = gx > box.origin.x + 1 && gx < box.getMaxX() - 1 && gy > box.origin.y + 1
                                && gy < box.getMaxY() - 1;
            const bool beyond = gx < box.origin.x - 1 || gx > box.getMaxX() + 1 || gy < box.origin.y - 1
                                || gy > box.getMaxY() + 1;
            missing += within && !red;
            beyondBox += beyond && red;
            // Uses the turned rectangle worked out for the stencil half. Red well outside it shows
            // that the scissor box stays upright, hence the later check for more than 0.
            beyondTurn += red && expected.at(x, y).r == 0 && !nearEdge[size_t(y * W + x)];
        }
    }
    EXPECT_EQ(missing, 0) << "the overhanging child fills the scissor box";
    EXPECT_EQ(beyondBox, 0) << "nothing drawn outside the scissor box";
    EXPECT_GT(beyondTurn, 0) << "the scissor box reaches past the turned rectangle";
}

TEST_F(LayoutGLTest, SwitchingTheClippingTypeKeepsClipping)
{
    Layout* l = clipped(Layout::ClippingType::STENCIL, 40, 30, 80, 60);
    Picture expected = black();
    fillGL(expected, 40, 30, 80, 60, kRed);
    EXPECT_TRUE(same(draw(l), expected, "switched-stencil"));
    // The same layout is switched in place, not built anew, so whatever one clipping type set up
    // must not disturb the other. Frames are run before each capture so that the picture shows the
    // new type.
    l->setClippingType(Layout::ClippingType::SCISSOR);
    frames(2);
    EXPECT_TRUE(same(capture(), expected, "switched-scissor"));
    // Going back checks that stencil clipping can be taken up again after it was left.
    l->setClippingType(Layout::ClippingType::STENCIL);
    frames(2);
    EXPECT_TRUE(same(capture(), expected, "switched-back"));
}

TEST_F(LayoutGLTest, ImageViewsOfOneSheetInALayoutDrawInOneCall)
{
    writePng(dir.file("a.png"), Picture(10, 10, kRed));
    writePng(dir.file("b.png"), Picture(10, 10, kBlue));
    // Packing puts both pictures into one texture, without which neighbouring views could not
    // share a draw call.
    ASSERT_TRUE(packSheet(dir.file("sheet"), {dir.file("a.png"), dir.file("b.png")}, "--format 2"));
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("sheet.plist"), dir.file("sheet.png"));
    Renderer* renderer = director->getRenderer();
    size_t batches[2] = {};
    // One view gives the base count and six views, alternating between the two frames, must match
    // it. Six views of width 10 take 60 of the 160 pixels, so all are on the target.
    for (int count : {1, 6}) {
        Layout* row = layout(Layout::Type::HORIZONTAL, 0, 0, 160, 120);
        for (int i = 0; i < count; ++i) {
            row->addChild(ImageView::create(i % 2 ? "b.png" : "a.png", Widget::TextureResType::PLIST));
        }
        draw(row);
        // Read straight after draw(), before a further frame can change the count.
        batches[count == 1 ? 0 : 1] = renderer->getDrawnBatches();
    }
    // Exactly one also means that the layout, which has no background or clipping here, costs no
    // draw call of its own.
    EXPECT_EQ(batches[0], 1u);
    EXPECT_EQ(batches[1], 1u) << "more views of the sheet add no draw call";
}
