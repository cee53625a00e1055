// Image views and nine-slice sprites drawn by the director on Mesa, against pictures the test
// computes: one picture from a file and from plain, rotated and trimmed sheet frames; tinted,
// faded and flipped; sliced at three sizes from a file, a trimmed frame and a nine-patch file.

#include "ui/gl/UIGolden.h"

#include "renderer/Texture2D.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "ui/ImageView.h"
#include "ui/Scale9Sprite.h"

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Scale9Sprite;
using kite::ui::Widget;

namespace {

// A picture scaled up by a whole factor, texel by texel.
Picture enlarged(const Picture& p, int factor)
{
    Picture out(p.width * factor, p.height * factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.at(x, y) = p.at(x / factor, y / factor);
        }
    }
    return out;
}

// 90 x 60 in thirds.
const Regions kThirds{{30, 30, 30}, {20, 20, 20}};

class ImageViewGLTest : public GoldenFixture<160, 120> {
protected:
    void SetUp() override
    {
        GoldenFixture::SetUp();
        markedPath = dir.file("marked.png");
        writePng(markedPath, markedPicture());
        panelPath = dir.file("panel.png");
        writePng(panelPath, ninePanel(kThirds));
    }

    // Centred on the target, nearest filtering (each pixel shows one texel).
    template <class T>
    T* centred(T* node)
    {
        node->setPosition(Vec2(W / 2, H / 2));
        return node;
    }
    static void nearest(Sprite* sprite) { sprite->getTexture()->setAliasTexParameters(); }

    ::testing::AssertionResult matchesSliced(const Picture& actual, int w, int h, const std::string& name)
    {
        const SlicedPicture expected = slicedPanel(W, H, kThirds, W / 2 - w / 2, H / 2 - h / 2, w, h);
        // Tolerance 1 away from the region edges; the edge pixels may mix two regions.
        return comparePictures(actual, expected.picture, 1, name, name, 0,
                               [&](int x, int y) { return expected.compared(x, y); });
    }

    ScratchDir dir;
    std::string markedPath;
    std::string panelPath;
};

} // namespace

TEST_F(ImageViewGLTest, OnePictureFromAFileAndFromPlainRotatedAndTrimmedFramesDrawsTheSame)
{
    ASSERT_TRUE(packSheet(dir.file("plain"), {markedPath}, "--format 2"));
    ASSERT_TRUE(packSheet(dir.file("turned"), {markedPath}, "--format 2 --rotate --max-size 16x40"));
    ASSERT_TRUE(packSheet(dir.file("trimmed"), {markedPath}, "--format 3 --trim"));
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();

    const Picture fromFile = draw(centred(ImageView::create(markedPath)));
    // Tolerance 1: the reference is exact, the GL may round a channel.
    EXPECT_TRUE(comparePictures(fromFile, placed(markedPicture(), W / 2 - 10, H / 2 - 7, W, H), 1, "file",
                                "imageview-file", 0, [](int, int) { return true; }));
    for (const char* sheet : {"plain", "turned", "trimmed"}) {
        SCOPED_TRACE(sheet);
        cache->addSpriteFramesWithFile(dir.file(std::string(sheet) + ".plist"),
                                       dir.file(std::string(sheet) + ".png"));
        ImageView* view = ImageView::create("marked.png", Widget::TextureResType::PLIST);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getContentSize(), Size(20, 14));
        // Tolerance 0: the same texels through other texture coordinates.
        EXPECT_TRUE(comparePictures(draw(centred(view)), fromFile, 0, sheet, std::string("imageview-") + sheet, 0,
                                    [](int, int) { return true; }));
        cache->removeSpriteFramesFromFile(dir.file(std::string(sheet) + ".plist"));
    }
}

TEST_F(ImageViewGLTest, ATintedFadedOrFlippedViewDrawsItsPictureSoChanged)
{
    const struct {
        const char* name;
        Color3B tint;
        uint8_t opacity;
        bool flipX;
        int scale;
    } cases[] = {
        {"tint", Color3B(255, 128, 0), 255, false, 1},
        {"fade", Color3B::WHITE, 128, false, 1},
        {"flip-x-at-scale-2", Color3B::WHITE, 255, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageView* view = centred(ImageView::create(markedPath));
        nearest(static_cast<Sprite*>(view->getVirtualRenderer()));
        view->setColor(c.tint);
        view->setOpacity(c.opacity);
        view->setScale(float(c.scale));
        view->setFlippedX(c.flipX);
        EXPECT_EQ(view->getScaleX(), float(c.scale));
        const Picture look = enlarged(tinted(flipped(markedPicture(), c.flipX, false), c.tint, c.opacity), c.scale);
        const Picture expected = placed(look, W / 2 - look.width / 2, H / 2 - look.height / 2, W, H);
        // Tolerance 2: the GL multiplies colours in its own precision.
        EXPECT_TRUE(comparePictures(draw(view), expected, 2, c.name, std::string("imageview-") + c.name, 0,
                                    [](int, int) { return true; }));
    }
}

TEST_F(ImageViewGLTest, AScale9ViewKeepsItsBordersAtThreeSizes)
{
    for (const Size& size : {Size(90, 60), Size(140, 100), Size(40, 30)}) {
        const std::string name =
            "imageview-9-" + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
        SCOPED_TRACE(name);
        ImageView* view = centred(ImageView::create(panelPath));
        nearest(static_cast<Sprite*>(view->getVirtualRenderer()));
        view->setScale9Enabled(true);
        view->setCapInsets(Rect(30, 20, 30, 20));
        view->setContentSize(size);
        EXPECT_TRUE(matchesSliced(draw(view), int(size.width), int(size.height), name));
    }
}

TEST_F(ImageViewGLTest, ANineSliceSpriteFromAFileAFrameOrANinePatchKeepsItsBorders)
{
    // The same nine regions inside an uneven transparent margin, packed trimmed: the insets,
    // given on the untrimmed picture, still fall on the region edges.
    const std::string margined = dir.file("margined.png");
    writePng(margined, ninePanel(kThirds, 4, 3, 6, 7));
    ASSERT_TRUE(packSheet(dir.file("trimmed"), {margined}, "--format 3 --trim"));
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("trimmed.plist"), dir.file("trimmed.png"));
    // One-pixel marker border: columns 31..60 and rows 21..40 of the file mark the centre.
    Picture patch(92, 62);
    const Picture inner = ninePanel(kThirds);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            patch.at(x + 1, y + 1) = inner.at(x, y);
        }
    }
    patch.fill(31, 0, 30, 1, Rgba{0, 0, 0, 255});
    patch.fill(0, 21, 1, 20, Rgba{0, 0, 0, 255});
    const std::string ninePatch = dir.file("panel.9.png");
    writePng(ninePatch, patch);

    for (const Size& size : {Size(90, 60), Size(140, 100), Size(40, 30), Size(120, 62)}) {
        const int w = int(size.width), h = int(size.height);
        const std::string suffix = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(suffix);

        Scale9Sprite* file = Scale9Sprite::create();
        ASSERT_TRUE(file->initWithFile(panelPath, Rect(), Rect()));
        nearest(file);
        file->setPreferredSize(size);
        EXPECT_TRUE(matchesSliced(draw(centred(file)), w, h, "scale9-file-" + suffix));

        Scale9Sprite* patched = Scale9Sprite::create();
        ASSERT_TRUE(patched->initWithFile(ninePatch, Rect(), Rect(5, 5, 5, 5)));
        nearest(patched);
        patched->setPreferredSize(size);
        EXPECT_TRUE(matchesSliced(draw(centred(patched)), w, h, "scale9-ninepatch-" + suffix));

        // The untrimmed picture of the frame, sliced at the size plus its margins (borders
        // squeezed below their size lose the trimmed margins, so the frame skips that size).
        if (w < 60) {
            continue;
        }
        const Size withMargins(size.width + 10, size.height + 10);
        Scale9Sprite* framed = Scale9Sprite::create();
        ASSERT_TRUE(framed->initWithSpriteFrameName("margined.png", Rect(34, 23, 30, 20)));
        nearest(framed);
        framed->setPreferredSize(withMargins);
        // Margins of 4 left, 6 right, 3 top and 7 bottom around the regions.
        framed->setPosition(Vec2(W / 2 + 1, H / 2 - 2));
        EXPECT_TRUE(matchesSliced(draw(framed), w, h, "scale9-trimmed-" + suffix));
    }
}
