// Labels of the other font kinds drawn on Mesa: a bitmap font from a description and image the
// test writes, a label atlas and the director's statistics over the built-in digit image, and
// a system-font label; each compared with a picture the test composes from the same images.

#include "LabelGolden.h"

#include "platform/Device.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/director/FpsImage.h"
#include "scene/text/Label.h"
#include "scene/text/LabelAtlas.h"

#include <png.h>

#include <string>

using namespace kite;
using namespace labelgl;

namespace {

// The built-in digit image as straight RGBA, top row first.
Picture digitImage()
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p(0, 0);
    if (!png_image_begin_read_from_memory(&image, getFpsImagesData(), getFpsImagesLength())) {
        return p;
    }
    image.format = PNG_FORMAT_RGBA;
    p = Picture(int(image.width), int(image.height));
    png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr);
    return p;
}

// Cell-grid text over black: each character's 12 x 32 cell of the digit image, from '.'.
void drawCells(Picture& out, const Picture& cells, const std::string& text, int left, int top)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const int cell = static_cast<unsigned char>(text[i] - '.');
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 12; ++x) {
                const int sx = (cell % 83) * 12 + x;
                const int sy = (cell / 83) * 32 + y;
                const Rgba s = sy < cells.height ? cells.at(sx, sy) : Rgba{0, 0, 0, 0};
                out.at(left + int(i) * 12 + x, top + y) =
                    Rgba{uint8_t(s.r * s.a / 255), uint8_t(s.g * s.a / 255), uint8_t(s.b * s.a / 255), 255};
            }
        }
    }
}

class LabelFontsGLTest : public LabelGoldenTest {
protected:
    kite_test::ScratchDir dir;
};

} // namespace

TEST_F(LabelFontsGLTest, BitmapFontLabelPlacesItsGlyphImages)
{
    // Two glyphs in one image: A a red 8 x 10 block, B a green 6 x 12 block with a blue row.
    Picture glyphs(32, 16);
    glyphs.fill(0, 0, 8, 10, Rgba{255, 0, 0, 255});
    glyphs.fill(10, 2, 6, 12, Rgba{0, 255, 0, 255});
    glyphs.fill(10, 2, 6, 1, Rgba{0, 0, 255, 255});
    kite_test::writePng(dir.file("glyphs.png"), glyphs);
    const std::string fnt = dir.write("font.fnt", "info face=\"blocks\" size=16 padding=0,0,0,0\n"
                                                  "common lineHeight=16\npage id=0 file=\"glyphs.png\"\n"
                                                  "char id=65 x=0 y=0 width=8 height=10 xoffset=1 yoffset=2 "
                                                  "xadvance=10\n"
                                                  "char id=66 x=10 y=2 width=6 height=12 xoffset=0 yoffset=3 "
                                                  "xadvance=7\n"
                                                  "kerning first=65 second=66 amount=-2\n");
    Label* label = Label::create();
    ASSERT_TRUE(label->setBMFontFilePath(fnt));
    label->setString("ABA");
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(20, 20);
    EXPECT_EQ(label->getContentSize(), Size(10 + 7 - 2 + 10, 16));

    // Pens at 0, 10 - 2 and 15; each image at its pen plus offsets, from the line's top.
    Picture expected = black();
    const int top = H - 20 - 16;
    expected.fill(20 + 0 + 1, top + 2, 8, 10, Rgba{255, 0, 0, 255});
    expected.fill(20 + 8 + 0, top + 3, 6, 12, Rgba{0, 255, 0, 255});
    expected.fill(20 + 8 + 0, top + 3, 6, 1, Rgba{0, 0, 255, 255});
    expected.fill(20 + 15 + 1, top + 2, 8, 10, Rgba{255, 0, 0, 255});
    // Tolerance 1: whole texels at whole pixels.
    EXPECT_TRUE(matches(draw(label), expected, 1, "bmfont"));
}

TEST_F(LabelFontsGLTest, LabelAtlasShowsTheCellsOfItsCharacters)
{
    const Picture cells = digitImage();
    ASSERT_EQ(cells.width, 999);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(getFpsImagesData(), getFpsImagesLength()));
    Texture2D* texture = director->getTextureCache()->addImage(image, "/test_digits");
    image->release();
    LabelAtlas* label = LabelAtlas::create();
    label->setIgnoreContentScaleFactor(true);
    ASSERT_TRUE(label->initWithString("12.5/60", texture, 12, 32, '.'));
    label->setPosition(10, 40);

    Picture expected = black();
    drawCells(expected, cells, "12.5/60", 10, H - 40 - 32);
    EXPECT_TRUE(matches(draw(label), expected, 1, "label-atlas"));
}

TEST_F(LabelFontsGLTest, StatisticsShowInTheLowerLeftCorner)
{
    const Picture cells = digitImage();
    director->setDisplayStats(true);
    Picture actual = draw(Node::create());
    // The frame-rate label keeps "00.0" for the first half second; the lines above it change.
    Picture expected = black();
    drawCells(expected, cells, "00.0", 0, H - 32);
    Picture bottom = black();
    Picture wanted = black();
    for (int y = H - 22; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bottom.at(x, y) = actual.at(x, y);
            wanted.at(x, y) = expected.at(x, y);
        }
    }
    // Tolerance 1 over the bottom 22 rows, below the draw-call line.
    EXPECT_TRUE(matches(bottom, wanted, 1, "statistics"));
    EXPECT_GT(lit(actual, [](const Rgba& c) { return c.r > 200; }), lit(expected, [](const Rgba& c) { return c.r > 200; }))
        << "the draw-call and vertex lines are there too";

    // A restart releases the labels; the next frames build them again.
    director->restart();
    director->mainLoop(0.0f);
    director->setProjection(Director::Projection::_2D);
    const Picture again = draw(Node::create());
    Picture againBottom = black();
    for (int y = H - 22; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            againBottom.at(x, y) = again.at(x, y);
        }
    }
    EXPECT_TRUE(matches(againBottom, wanted, 1, "statistics-restarted"));
}

TEST_F(LabelFontsGLTest, SystemFontLabelShowsThePlatformsBitmap)
{
    Label* label = Label::create();
    label->setSystemFontName("DejaVu Sans");
    label->setSystemFontSize(22);
    label->setString("System");
    label->setTextColor(Color4B(255, 200, 0, 255));
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(20, 20);

    int w = 0, h = 0;
    bool premultiplied = false;
    const FontDefinition definition = label->buildFontDefinition();
    const Data bitmap = Device::getTextureDataForText("System", definition, 0x11, w, h, premultiplied);
    ASSERT_FALSE(bitmap.isNull());
    ASSERT_TRUE(premultiplied);
    EXPECT_EQ(label->getContentSize(), Size(float(w), float(h)));

    Picture expected = black();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* s = bitmap.getBytes() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            expected.at(20 + x, H - 20 - h + y) = Rgba{s[0], s[1], s[2], 255};
        }
    }
    EXPECT_TRUE(matches(draw(label), expected, 1, "system-font"));
}
