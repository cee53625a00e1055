// Scrolling widgets drawn by the director on Mesa into a target with a depth-stencil buffer, at
// fixed times of their animations, against pictures computed from rectangles: a scroll view in
// mid-bounce with its bar, a row list clipped by its stencil inside a scissor-clipped layout,
// and a page view halfway through a turn with its page dots.

#include "ui/gl/UIGolden.h"

#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/PageIndicator.h"
#include "ui/PageView.h"
#include "ui/ScrollView.h"

#include <cmath>

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::ListView;
using kite::ui::PageView;
using kite::ui::ScrollView;
using kite::ui::Widget;

namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};
constexpr Rgba kCyan{0, 255, 255, 255};

class ScrollViewGLTest : public GoldenFixture<160, 120> {
protected:
    ScrollViewGLTest() { withDepthStencil = true; }

    ImageView* box(int w, int h, Rgba colour) { return boxes.make(w, h, colour); }

    // Fills a rectangle given in GL coordinates (origin bottom left); `mask` marks the pixels
    // within a pixel of its edges as not compared.
    void fillGL(Picture& p, float x, float y, float w, float h, Rgba colour, std::vector<bool>* mask = nullptr)
    {
        for (int j = 0; j < H; ++j) {
            for (int i = 0; i < W; ++i) {
                const float cx = i + 0.5f, cy = j + 0.5f;
                if (cx > x && cx < x + w && cy > y && cy < y + h) {
                    p.at(i, H - 1 - j) = colour;
                }
                const bool nearX = std::fabs(cx - x) < 1 || std::fabs(cx - x - w) < 1;
                const bool nearY = std::fabs(cy - y) < 1 || std::fabs(cy - y - h) < 1;
                if (mask && ((nearX && cy > y - 1 && cy < y + h + 1) || (nearY && cx > x - 1 && cx < x + w + 1))) {
                    (*mask)[size_t((H - 1 - j) * W + i)] = true;
                }
            }
        }
    }

    ::testing::AssertionResult matchesMasked(const Picture& actual, const Picture& expected,
                                             const std::vector<bool>& mask, const std::string& name, int tolerance)
    {
        return comparePictures(actual, expected, tolerance, name, "scroll-" + name, 0,
                               [&](int x, int y) { return !mask[size_t(y * W + x)]; });
    }

    ScratchDir dir;
    SolidBoxes boxes;
};

} // namespace

TEST_F(ScrollViewGLTest, AScrollViewSpringingBackShowsItsContentAndBarWhereTheEasingPutsThem)
{
    // 100 x 100 at (30, 10) over three bands of 100, red at the bottom, blue at the top.
    ScrollView* v = ScrollView::create();
    v->setContentSize(Size(100, 100));
    v->setPosition(Vec2(30, 10));
    v->setBounceEnabled(true);
    v->setScrollBarAutoHideEnabled(false);
    const Rgba bands[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        ImageView* band = box(100, 100, bands[i]);
        band->setPosition(Vec2(50, 50 + 100.0f * i));
        v->addChild(band);
    }
    v->setInnerContainerSize(Size(100, 300));
    present(v);
    frames(1);
    // Pulled 40 past the top, then let go: the spring back starts.
    v->setInnerContainerPosition(Vec2(0, -240));
    v->jumpToPercentHorizontal(0);
    ASSERT_TRUE(v->isAutoScrolling());
    frames(15);

    const float progress = 1 - std::pow(1 - 15.0f / 60, 5.0f);
    const float containerY = -240 + 40 * progress;
    const float gap = -200 - containerY;
    Picture expected(W, H, Rgba{0, 0, 0, 255});
    std::vector<bool> mask(size_t(W * H));
    for (int i = 0; i < 3; ++i) {
        const float bottom = std::max(0.0f, containerY + 100 * i);
        const float top = std::min(100.0f, containerY + 100 * (i + 1));
        if (top > bottom) {
            fillGL(expected, 30, 10 + bottom, 100, top - bottom, bands[i], &mask);
        }
    }
    // The bar: 12 wide about x = 80 of the view, (60 x 100 / (300 + 20 x gap)) long, at the top
    // end of its track, its colour at 40 % over the blue band. Its rounded ends are left out.
    const float length = 60 * 100 / (300 + 20 * gap);
    const float along = 100 - length - 20;
    const Rgba bar{uint8_t(std::lround(52 * 0.4)), uint8_t(std::lround(65 * 0.4)),
                   uint8_t(std::lround(87 * 0.4 + 255 * 0.6)), 255};
    fillGL(expected, 30 + 80 - 6, 10 + along, 12, length, bar, &mask);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float cx = x + 0.5f, cy = (H - 1 - y) + 0.5f;
            if (cx > 30 + 80 - 7 && cx < 30 + 80 + 7
                && ((cy > 10 + along - 7 && cy < 10 + along + 1)
                    || (cy > 10 + along + length - 1 && cy < 10 + along + length + 7))) {
                mask[size_t(y * W + x)] = true;
            }
        }
    }
    // Tolerance 3: the bar's colour is blended by the GL.
    EXPECT_TRUE(matchesMasked(capture(), expected, mask, "bounce", 3));
}

TEST_F(ScrollViewGLTest, ARowListClippedByItsStencilInsideAScissorLayout)
{
    // The scissor layout covers (10, 10) to (150, 110); the list, at (40, 20) of it and 120 x
    // 80, reaches past its right edge.
    Layout* outer = Layout::create();
    outer->setContentSize(Size(140, 100));
    outer->setPosition(Vec2(10, 10));
    outer->setClippingEnabled(true);
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    ListView* list = ListView::create();
    list->setDirection(ScrollView::Direction::HORIZONTAL);
    list->setContentSize(Size(120, 80));
    list->setPosition(Vec2(40, 20));
    list->setGravity(ListView::Gravity::TOP);
    list->setItemsMargin(8);
    list->setPadding(4, 6, 4, 6);
    list->setScrollBarEnabled(false);
    const int heights[5] = {20, 40, 60, 30, 50};
    const Rgba colours[5] = {kRed, kGreen, kBlue, kYellow, kCyan};
    for (int i = 0; i < 5; ++i) {
        list->pushBackCustomItem(box(30, heights[i], colours[i]));
    }
    outer->addChild(list);

    Picture expected(W, H, Rgba{0, 0, 0, 255});
    std::vector<bool> mask(size_t(W * H));
    // Items 30 wide from x = 4, 8 apart, their tops 6 below the list's top; seen through the
    // list (50..170, 30..110) cut to the layout (10..150, 10..110).
    for (int i = 0; i < 5; ++i) {
        const float left = 50 + 4 + 38.0f * i;
        const float right = std::min(left + 30, 150.0f);
        if (right > left) {
            fillGL(expected, left, 30 + 74 - heights[i], right - left, float(heights[i]), colours[i], &mask);
        }
    }
    EXPECT_TRUE(matchesMasked(draw(outer), expected, mask, "list", 1));
}

TEST_F(ScrollViewGLTest, APageViewHalfwayThroughATurnWithItsPageDots)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(120, 80));
    pages->setPosition(Vec2(20, 20));
    const Color3B colours[3] = {Color3B(200, 30, 30), Color3B(30, 200, 30), Color3B(30, 30, 200)};
    for (const Color3B& c : colours) {
        Layout* page = Layout::create();
        page->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
        page->setBackgroundColor(c);
        pages->pushBackCustomItem(page);
    }
    pages->setIndicatorEnabled(true);
    present(pages);
    frames(1);
    pages->scrollToItem(1);
    frames(8);

    const float progress = 1 - std::pow(1 - 8.0f / 60, 5.0f);
    const float split = 20 + 120 * (1 - progress);
    Picture expected(W, H, Rgba{0, 0, 0, 255});
    std::vector<bool> mask(size_t(W * H));
    fillGL(expected, 20, 20, split - 20, 80, Rgba{200, 30, 30, 255}, &mask);
    fillGL(expected, split, 20, 140 - split, 80, Rgba{30, 200, 30, 255}, &mask);
    // The dots, 4.8 wide, at x = -55, 0 and 55 about the view's centre and 24 up; the middle
    // one hidden under the marker once the second page is nearest the centre.
    EXPECT_EQ(pages->getCurrentPageIndex(), 1);
    const float dotX[3] = {20 + 60 - 55, 20 + 60, 20 + 60 + 55};
    for (float x : dotX) {
        for (int y = 0; y < H; ++y) {
            for (int i = 0; i < W; ++i) {
                const float cx = i + 0.5f, cy = (H - 1 - y) + 0.5f;
                if (std::fabs(cx - x) < 4 && std::fabs(cy - 44) < 4) {
                    mask[size_t(y * W + i)] = true;
                }
            }
        }
    }
    const Picture actual = capture();
    EXPECT_TRUE(matchesMasked(actual, expected, mask, "pages", 1));
    // At the dots' centres: white, the marker's blue, white.
    const Rgba left = actual.at(int(dotX[0]), H - 1 - 44);
    const Rgba middle = actual.at(int(dotX[1]), H - 1 - 44);
    const Rgba right = actual.at(int(dotX[2]), H - 1 - 44);
    EXPECT_GT(left.r + left.g + left.b, 600);
    EXPECT_GT(right.r + right.g + right.b, 600);
    EXPECT_GT(middle.b, 200);
    EXPECT_LT(middle.r, 160);
}
