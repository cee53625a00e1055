// Cap insets from the marker pixels of nine-patch images, including frames that reach or pass
// the image's edge (downloaded packs are untrusted).

#include "platform/Image.h"
#include "platform/ImageFixtures.h"
#include "renderer/NinePatchImageParser.h"
#include "renderer/RendererHooks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kite;

namespace {

// A W x H RGBA8888 picture, transparent except for the opaque pixels listed.
class MarkedImage {
public:
    MarkedImage(int width, int height) : _width(width), _height(height), _rgba(static_cast<size_t>(width * height * 4), 0) {}

    MarkedImage& opaque(int x, int y)
    {
        _rgba[static_cast<size_t>((y * _width + x) * 4 + 3)] = 255;
        return *this;
    }
    MarkedImage& rowRun(int y, int from, int to)
    {
        for (int x = from; x <= to; ++x) {
            opaque(x, y);
        }
        return *this;
    }
    MarkedImage& columnRun(int x, int from, int to)
    {
        for (int y = from; y <= to; ++y) {
            opaque(x, y);
        }
        return *this;
    }
    Image* image()
    {
        auto* image = new Image();
        image->autorelease();
        EXPECT_TRUE(image->initWithRawData(_rgba.data(), static_cast<ssize_t>(_rgba.size()), _width, _height, 8));
        return image;
    }

private:
    int _width;
    int _height;
    std::vector<unsigned char> _rgba;
};

void expectRect(const Rect& actual, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(actual.origin.x, x);
    EXPECT_FLOAT_EQ(actual.origin.y, y);
    EXPECT_FLOAT_EQ(actual.size.width, w);
    EXPECT_FLOAT_EQ(actual.size.height, h);
}

class NinePatchImageParserTest : public ::testing::Test {
protected:
    void TearDown() override { rendererHooks() = RendererHooks(); }
};

} // namespace

TEST_F(NinePatchImageParserTest, NamesEndingInDotNinePngAreNinePatchImages)
{
    const struct {
        const char* name;
        bool ninePatch;
    } cases[] = {
        {".9.png", false}, {"a.9.png", true}, {"dir/button.9.png", true}, {"a.9.PNG", false},
        {"a.png", false},  {"a.9.png.bak", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NinePatchImageParser::isNinePatchImage(c.name), c.ninePatch) << c.name;
    }
}

TEST_F(NinePatchImageParserTest, RunsInTheTopRowAndLeftColumnGiveTheInsets)
{
    MarkedImage marked(12, 10);
    marked.rowRun(0, 3, 6).columnRun(0, 2, 4);
    Image* image = marked.image();
    NinePatchImageParser parser(image, Rect(0, 0, 12, 10), false);
    expectRect(parser.parseCapInset(), 3, 2, 4, 3);

    // The content scale factor turns pixels into points.
    rendererHooks().contentScaleFactor = [] { return 2.5f; };
    MarkedImage scaled(60, 60);
    scaled.rowRun(0, 10, 39).columnRun(0, 20, 49);
    NinePatchImageParser scaledParser(scaled.image(), Rect(0, 0, 60, 50), false);
    // The vertical run reaches the frame's last row; the pixel after the frame ends it.
    expectRect(scaledParser.parseCapInset(), 4, 8, 12, 12);
}

TEST_F(NinePatchImageParserTest, ARunThatNeverEndsGivesANegativeWidth)
{
    MarkedImage marked(8, 8);
    marked.rowRun(0, 2, 7); // runs to the right edge of the image
    NinePatchImageParser parser(marked.image(), Rect(0, 0, 8, 8), false);
    const Rect insets = parser.parseCapInset();
    EXPECT_FLOAT_EQ(insets.origin.x, 2);
    EXPECT_FLOAT_EQ(insets.size.width, -2);
}

TEST_F(NinePatchImageParserTest, FramesOutsideTheImageAreClippedAndNeverReadPastIt)
{
    MarkedImage marked(8, 8);
    marked.rowRun(5, 5, 6).columnRun(5, 6, 7);
    Image* image = marked.image();
    // Reaches far past the right and bottom edges, rotated and not: reads stay inside.
    const struct {
        Rect frame;
        bool rotated;
    } frames[] = {
        {Rect(5, 5, 100, 100), false}, {Rect(5, 5, 100, 3), true}, {Rect(7, 7, 1, 1), false},
        {Rect(-20, -20, 4, 4), false}, {Rect(50, 50, 4, 4), true}, {Rect(0, 0, 0, 0), false},
    };
    for (const auto& f : frames) {
        NinePatchImageParser parser(image, f.frame, f.rotated);
        parser.parseCapInset(); // must stay inside the pixels (ASan)
    }
    NinePatchImageParser clipped(image, Rect(5, 5, 100, 100), false);
    expectRect(clipped.parseCapInset(), 0, 0, 2, 0);
    NinePatchImageParser outside(image, Rect(50, 50, 4, 4), false);
    expectRect(outside.parseCapInset(), 0, 0, 0, 0);
}

TEST_F(NinePatchImageParserTest, RotatedFramesSwapTheMargins)
{
    // A rotated frame of 4 x 6 occupies 6 x 4 pixels of the sheet.
    MarkedImage marked(10, 10);
    marked.rowRun(0, 1, 2).columnRun(3, 1, 2);
    NinePatchImageParser parser(marked.image(), Rect(0, 0, 4, 6), true);
    // (ve, height - he, ve - vs, he - hs) with (hs, he) = (1, 3) and (vs, ve) = (1, 3)
    expectRect(parser.parseCapInset(), 3, 3, 2, 2);
}

TEST_F(NinePatchImageParserTest, ImagesWithoutAnAlphaChannelGiveNoInsets)
{
    Image empty;
    NinePatchImageParser parser(&empty, Rect(0, 0, 4, 4), false);
    expectRect(parser.parseCapInset(), 0, 0, 0, 0);

    // A grey picture whose top row and left column are white: no alpha, so no markers.
    const fixtures::Bytes rows(16, 255);
    const fixtures::Bytes png = fixtures::encodePng(4, 4, PNG_COLOR_TYPE_GRAY, 8, rows);
    Image grey;
    ASSERT_TRUE(grey.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    ASSERT_EQ(grey.getRenderFormat(), PixelFormat::I8);
    NinePatchImageParser greyParser(&grey, Rect(0, 0, 4, 4), false);
    expectRect(greyParser.parseCapInset(), 0, 0, 0, 0);
    NinePatchImageParser none;
    expectRect(none.parseCapInset(), 0, 0, 0, 0);
}
