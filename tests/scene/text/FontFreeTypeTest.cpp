/*
 * Drives FontFreeType with installed system fonts and with small fonts that fixture::Font builds
 * in memory. The make helper leaves the test with its own reference after the autorelease pool is
 * drained, so a reset gives the font up at a known moment; the tests on shared file bytes and on
 * shutdown depend on that. The glyphOf helper copies a rendered glyph into a vector, so that
 * glyphs of several fonts can be compared after later calls.
 */
#include "scene/text/FontFreeType.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/StringUtils.h"
#include "scene/director/Director.h"
#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include FT_GLYPH_H

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>

using namespace kite;

namespace {

// The tests need this font installed at this path; those that delete the font file work on a copy.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Release {
    // Fonts are reference counted, so the smart pointer gives up one reference instead of deleting
    // the object.
    void operator()(Ref* r) const { r->release(); }
};
using FontPtr = std::unique_ptr<FontFreeType, Release>;

// Fonts come autoreleased; the tests keep their own reference and drain the pool.
FontPtr make(const std::string& path, float size, float outline = 0, bool distanceField = false,
             GlyphCollection glyphs = GlyphCollection::DYNAMIC)
{
    FontFreeType* font = FontFreeType::create(path, size, glyphs, nullptr, distanceField, outline);
    if (font) {
        // This has to come before the pool is cleared, or the pool would release the only
        // reference and leave the pointer dangling.
        font->retain();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return FontPtr(font);
}

// The advance of -1 and the null flag are starting values that a successful call replaces, so a
// test can tell a written 0 from an untouched field.
struct Glyph {
    std::vector<unsigned char> pixels;
    long width = 0;
    long height = 0;
    Rect rect;
    int advance = -1;
    bool null = true;
};

// Renders one glyph and takes a copy of its pixels. An outlined font returns a malloc'ed buffer
// with two bytes per pixel, which the caller must free; the buffer of any other font has one byte
// per pixel and is not the caller's to free.
Glyph glyphOf(FontFreeType& font, uint64_t code)
{
    Glyph g;
    unsigned char* bytes = font.getGlyphBitmap(code, g.width, g.height, g.rect, g.advance);
    g.null = bytes == nullptr;
    if (bytes) {
        const long perPixel = font.getOutlineSize() > 0 ? 2 : 1;
        g.pixels.assign(bytes, bytes + g.width * g.height * perPixel);
        if (font.getOutlineSize() > 0) {
            free(bytes);
        }
    }
    return g;
}

class FontFreeTypeTest : public ::testing::Test {
protected:
    // One test raises the factor to 2 and the director outlives it, so each test starts by putting
    // it back to 1.
    void SetUp() override { Director::getInstance()->setContentScaleFactor(1.0f); }
    fixture::ScratchFiles files;
};

} // namespace

// A failed load must not be remembered: once the file exists, the same path has to work.
TEST_F(FontFreeTypeTest, UnreadableFileFailsAndIsReadAgainLater)
{
    const std::string path = files.dir() + "/late.ttf";
    EXPECT_EQ(make(path, 20), nullptr);
    std::filesystem::copy_file(kDejaVu, path);
    EXPECT_NE(make(path, 20), nullptr);
}

TEST_F(FontFreeTypeTest, FacesOfOneFileShareItsBytesWhileAnyLives)
{
    const std::string path = files.dir() + "/shared.ttf";
    std::filesystem::copy_file(kDejaVu, path);
    FontPtr small = make(path, 12);
    ASSERT_NE(small, nullptr);
    // With the file gone, a second font of this path can only be built from bytes kept in memory.
    std::filesystem::remove(path);
    FontPtr large = make(path, 40);
    ASSERT_NE(large, nullptr) << "the second size must come from the cached bytes";
    EXPECT_GT(large->getFontMaxHeight(), small->getFontMaxHeight());
    EXPECT_FALSE(glyphOf(*large, 'A').null);
    // Both faces must go before the last check, since either one alone keeps the bytes alive.
    small.reset();
    large.reset();
    EXPECT_EQ(make(path, 12), nullptr) << "the bytes go with the last face";
}

TEST_F(FontFreeTypeTest, SizeFollowsTheContentScaleFactor)
{
    FontPtr one = make(kDejaVu, 20);
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontPtr two = make(kDejaVu, 20, 1);
    ASSERT_TRUE(one && two);
    // At factor 2 the 20 point font is opened at 40 pixels. Metrics are rounded to whole pixels,
    // so doubling can be off by one; the outline of 1 is simply scaled to 2.
    EXPECT_NEAR(two->getFontMaxHeight(), 2 * one->getFontMaxHeight(), 1);
    EXPECT_FLOAT_EQ(two->getOutlineSize(), 2.0f);
    EXPECT_NEAR(two->getFontAscender(), 2 * one->getFontAscender(), 1);
}

TEST_F(FontFreeTypeTest, KerningArraysHoldEachLetterAgainstThePreviousOne)
{
    FontPtr font = make(kDejaVu, 40);
    ASSERT_NE(font, nullptr);
    int n = -1;
    EXPECT_EQ(font->getHorizontalKerningForTextUTF32(U"", n), nullptr);
    EXPECT_EQ(n, 0);

    std::unique_ptr<int[]> one(font->getHorizontalKerningForTextUTF32(U"A", n));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(one[0], 0);

    std::unique_ptr<int[]> pairs(font->getHorizontalKerningForTextUTF32(U"xAVx", n));
    ASSERT_EQ(n, 4);
    EXPECT_EQ(pairs[0], 0);
    // In xAVx the V has index 2, and its entry holds the pair with the A before it.
    EXPECT_EQ(pairs[2], font->getKerningForPair('A', 'V'));
    EXPECT_LT(pairs[2], 0) << "DejaVu kerns A against V";

    // A face without a kerning table: zeros.
    fixture::Font plain;
    // Glyph 0 is the font's missing-glyph slot, so A and V are mapped to glyphs 1 and 2.
    plain.glyphs.resize(3);
    plain.glyphs[1].contours = {fixture::box(0, 0, 400, 600)};
    plain.glyphs[2].contours = {fixture::box(0, 0, 400, 600)};
    plain.charToGlyph = {{'A', 1}, {'V', 2}};
    FontPtr unkerned = make(files.write("plain.ttf", plain.bytes()), 40);
    ASSERT_NE(unkerned, nullptr);
    std::unique_ptr<int[]> zeros(unkerned->getHorizontalKerningForTextUTF32(U"AVAV", n));
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::accumulate(zeros.get(), zeros.get() + 4, 0), 0);

    // The kerning pair names glyph indices, not characters. The font goes to a new file name
    // because the unkerned font still lives, and faces of one path share the bytes already loaded.
    plain.kerning = {{1, 2, -128}};
    FontPtr kerned = make(files.write("kerned.ttf", plain.bytes()), 32);
    EXPECT_EQ(kerned->getKerningForPair('A', 'V'), -4); // -128 units at 32 px per 1024
    EXPECT_EQ(kerned->getKerningForPair('A', 'Q'), 0) << "a missing glyph has no kerning";
}

TEST_F(FontFreeTypeTest, FaceWithoutUnicodeMapTakesItsFirstOtherMap)
{
    fixture::Font gb;
    gb.glyphs.resize(2);
    gb.glyphs[1].contours = {fixture::box(0, 0, 400, 600)};
    gb.cmapEncoding = 3; // PRC
    // The code is given in the font's own encoding and must reach glyph 1 without passing through
    // Unicode.
    gb.charToGlyph = {{0xB0A1, 1}};
    FontPtr font = make(files.write("gb.ttf", gb.bytes()), 20);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getEncoding(), FT_ENCODING_GB2312);
    EXPECT_FALSE(glyphOf(*font, 0xB0A1).null);
}

TEST_F(FontFreeTypeTest, SpaceIsAnEmptyGlyphWithAnAdvance)
{
    FontPtr font = make(kDejaVu, 30);
    const Glyph space = glyphOf(*font, ' ');
    EXPECT_TRUE(space.null);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.rect.size.width, 0);
    // The advance is still reported although nothing is drawn, or spaces would collapse in a line
    // of text.
    EXPECT_GT(space.advance, 0);
}

TEST_F(FontFreeTypeTest, GlyphRectComesFromTheMetricsInWholePixels)
{
    FontPtr font = make(kDejaVu, 30);
    const Glyph h = glyphOf(*font, 'H');
    ASSERT_FALSE(h.null);
    EXPECT_EQ(h.rect.size.width, h.width);
    EXPECT_EQ(h.rect.size.height, h.height);
    // The rectangle's y runs downwards from the baseline, so a glyph standing on it has its top at
    // minus its height.
    EXPECT_EQ(h.rect.origin.y, -h.height) << "H stands on the baseline";
    EXPECT_GT(h.rect.origin.x, 0);
    EXPECT_EQ(*std::max_element(h.pixels.begin(), h.pixels.end()), 255);
}

TEST_F(FontFreeTypeTest, OutlinedGlyphBlendsStrokeUnderGlyph)
{
    FontPtr plain = make(kDejaVu, 30);
    FontPtr outlined = make(kDejaVu, 30, 2);
    const Glyph g = glyphOf(*plain, 'O');
    const Glyph o = glyphOf(*outlined, 'O');
    ASSERT_FALSE(o.null);
    // The stroke's box is in 26.6 fixed point, 64 units to the pixel, hence the shifts by 6 below.
    FT_BBox box;
    unsigned char* stroke = outlined->getGlyphOutlineBitmap('O', box);
    ASSERT_NE(stroke, nullptr);
    free(stroke);
    EXPECT_GE(o.width, (box.xMax - box.xMin) >> 6);
    EXPECT_GE(o.height, (box.yMax - box.yMin) >> 6);
    EXPECT_EQ(o.rect.size.width, o.width);
    // With a yMax of 1600, for example, the top lies 25 pixels above the baseline and the origin
    // becomes -25 + 2 = -23.
    EXPECT_EQ(o.rect.origin.y, -(box.yMax >> 6) + 2.0f) << "raised by the outline size";
    EXPECT_EQ(o.advance, g.advance);
    // The second byte of each pixel carries exactly the plain glyph's coverage.
    long glyphSum = std::accumulate(g.pixels.begin(), g.pixels.end(), 0L);
    long secondSum = 0;
    long firstSum = 0;
    // Pixels are byte pairs, stroke first and glyph second. Equal sums for the second byte show
    // that merging neither clipped nor doubled any of the glyph.
    for (size_t i = 0; i < o.pixels.size(); i += 2) {
        firstSum += o.pixels[i];
        secondSum += o.pixels[i + 1];
    }
    EXPECT_EQ(secondSum, glyphSum);
    EXPECT_GT(firstSum, secondSum) << "the stroke covers more than the glyph";
}

// A bitmap glyph has no contour to stroke. It must still come out in the two-byte format of the
// outlined font, with an empty stroke byte, because pages of that font hold two bytes per pixel.
TEST_F(FontFreeTypeTest, AnOutlinedFontDrawsBitmapOnlyGlyphsWithoutAnOutline)
{
    // Colour bitmaps only, in one strike of 109 pixels.
    const char* const emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    // The size equals the font's only strike.
    FontPtr plain = make(emoji, 109);
    FontPtr outlined = make(emoji, 109, 2);
    ASSERT_TRUE(plain && outlined);
    const Glyph g = glyphOf(*plain, 0x1F600);
    const Glyph o = glyphOf(*outlined, 0x1F600);
    ASSERT_FALSE(g.null);
    ASSERT_FALSE(o.null) << "the glyph was dropped";
    EXPECT_GT(o.advance, 0);
    EXPECT_EQ(o.advance, g.advance);
    EXPECT_EQ(o.width, g.width);
    EXPECT_EQ(o.height, g.height);
    EXPECT_EQ(o.rect.origin.x, g.rect.origin.x);
    EXPECT_EQ(o.rect.origin.y, g.rect.origin.y + 2.0f) << "placed as an outlined glyph is";
    // This is fatal because the loop below indexes the outlined pixels at twice the plain index.
    ASSERT_EQ(o.pixels.size(), 2 * g.pixels.size());
    bool same = true;
    bool noOutline = true;
    for (size_t i = 0; i < g.pixels.size(); ++i) {
        noOutline &= o.pixels[2 * i] == 0;
        same &= o.pixels[2 * i + 1] == g.pixels[i];
    }
    EXPECT_TRUE(noOutline);
    EXPECT_TRUE(same) << "the second byte carries the glyph's coverage";
    // Without this, two blank bitmaps would pass the comparison.
    EXPECT_GT(std::accumulate(g.pixels.begin(), g.pixels.end(), 0L), 0);
}

TEST_F(FontFreeTypeTest, DistanceFieldAddsAMarginAndCentresTheEdge)
{
    const int w = 10;
    const int h = 8;
    std::vector<unsigned char> solid(w * h, 255);
    unsigned char* field = FontFreeType::buildDistanceField(solid.data(), w, h);
    ASSERT_NE(field, nullptr);
    // The field has a margin of 3 pixels on each side, so 10 by 8 becomes 16 by 14 and the source
    // starts at (3, 3).
    const int fw = w + 6;
    for (int y = 0; y < h + 6; ++y) {
        for (int x = 0; x < fw; ++x) {
            const bool inside = x >= 3 && x < 3 + w && y >= 3 && y < 3 + h;
            if (inside) {
                // The value 128 stands for the edge: covered pixels lie above it, the margin
                // below.
                EXPECT_GT(field[y * fw + x], 128) << x << "," << y;
            } else {
                EXPECT_LT(field[y * fw + x], 128) << x << "," << y;
            }
        }
    }
    // Deep inside lies further from the edge than next to it.
    EXPECT_GT(field[7 * fw + 7], field[3 * fw + 7]);
    free(field);

    // An image with no covered pixel has no edge to measure from; the result must be all zeros.
    std::vector<unsigned char> blank(w * h, 0);
    field = FontFreeType::buildDistanceField(blank.data(), w, h);
    EXPECT_TRUE(std::all_of(field, field + fw * (h + 6), [](unsigned char v) { return v == 0; }));
    free(field);
}

TEST_F(FontFreeTypeTest, PagesAreWrittenInTheFontsFormatAndClipped)
{
    struct Case {
        const char* name;
        float outline;
        bool distanceField;
        int bytesPerPixel;
    };
    for (const Case& c : {Case{"plain", 0, false, 1}, Case{"outline", 2, false, 2}, Case{"distance", 0, true, 1}}) {
        FontPtr font = make(kDejaVu, 30, c.outline, c.distanceField);
        ASSERT_NE(font, nullptr) << c.name;
        // An exact page, so that any write past it is caught.
        std::vector<unsigned char> page(512 * 512 * c.bytesPerPixel, 0);
        const Glyph g = glyphOf(*font, 'W');
        // The first position fits on the 512 by 512 page, the second runs over the right edge, the
        // third over the bottom and the last over both.
        for (auto [x, y] : {std::pair<int, int>{10, 20}, {500, 20}, {10, 505}, {508, 509}}) {
            // Each call gets a fresh copy. For an outlined font copyGlyphToPage takes over the
            // buffer, so it must come from malloc and is not freed here; otherwise it stays with
            // the caller.
            auto* copy = static_cast<unsigned char*>(malloc(g.pixels.size()));
            std::copy(g.pixels.begin(), g.pixels.end(), copy);
            font->copyGlyphToPage(page.data(), x, y, copy, g.width, g.height);
            if (c.outline == 0) {
                free(copy);
            }
        }
        // Copying to the page turns the coverage into a distance field, which adds the 3 pixel
        // margin on each side.
        const int extra = c.distanceField ? 6 : 0;
        long written = 0;
        for (int y = 20; y < 20 + g.height + extra; ++y) {
            // Here x counts bytes, not pixels, so both its bounds are multiplied by the pixel
            // size.
            for (int x = 10 * c.bytesPerPixel; x < (10 + g.width + extra) * c.bytesPerPixel; ++x) {
                written += page[(y * 512) * c.bytesPerPixel + x];
            }
        }
        EXPECT_GT(written, 0) << c.name;
    }
}

TEST_F(FontFreeTypeTest, GlyphCollectionsListTheirCharacters)
{
    struct Case {
        GlyphCollection kind;
        size_t count;
    };
    for (const Case& c : {Case{GlyphCollection::ASCII, 95}, Case{GlyphCollection::ASCII_LATIN1, 189}}) {
        FontPtr font = make(kDejaVu, 20, 0, false, c.kind);
        std::u32string text;
        // Counting needs code points, since Latin-1 letters take two bytes each in UTF-8.
        ASSERT_TRUE(StringUtils::UTF8ToUTF32(font->getGlyphCollection(), text));
        EXPECT_EQ(text.size(), c.count);
        EXPECT_EQ(std::set<char32_t>(text.begin(), text.end()).size(), c.count) << "each character once";
        EXPECT_EQ(text.back(), U' ');
    }
    EXPECT_EQ(make(kDejaVu, 20)->getGlyphCollection(), nullptr);
    // The make helper passes no custom text, so this font is created directly and lives until the
    // pool is cleared below.
    FontFreeType* custom = FontFreeType::create(kDejaVu, 20, GlyphCollection::CUSTOM, "héllo");
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(custom->getGlyphCollection(), "héllo");
    PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(FontFreeTypeTest, FontsOutlivingAShutdownLeaveLaterFontsAlone)
{
    const std::string path = files.dir() + "/again.ttf";
    std::filesystem::copy_file(kDejaVu, path);
    // Both fonts use one path on purpose, so that the old font's cleanup meets the new font's
    // entry for the same file.
    FontPtr before = make(path, 20, 1);
    FontFreeType::shutdownFreeType();
    FontPtr after = make(path, 20);
    ASSERT_NE(after, nullptr);
    int n = 0;
    EXPECT_EQ(before->getHorizontalKerningForTextUTF32(U"AV", n), nullptr) << "its face went with the library";
    before.reset(); // must neither close the new library's faces nor drop the new font's bytes
    std::filesystem::remove(path);
    // The file is gone, so this works only if the bytes loaded for the second font are still held.
    FontPtr third = make(path, 30);
    EXPECT_NE(third, nullptr);
    EXPECT_FALSE(glyphOf(*after, 'g').null);
}

TEST_F(FontFreeTypeTest, AbsurdGlyphIsRefusedBeforeItIsRendered)
{
    fixture::Font huge;
    huge.unitsPerEm = 16;
    huge.ascender = 12;
    huge.descender = -4;
    huge.glyphs.resize(2);
    // At 24 pixels per 16 units the box would be 30000 * 24 / 16 = 45000 pixels on a side, about 2
    // billion bytes of bitmap.
    huge.glyphs[1].contours = {fixture::box(0, 0, 30000, 30000)};
    huge.charToGlyph = {{'X', 1}};
    FontPtr font = make(files.write("huge.ttf", huge.bytes()), 24);
    ASSERT_NE(font, nullptr);
    const Glyph g = glyphOf(*font, 'X');
    EXPECT_TRUE(g.null);
    // An advance of 0 sets a refused glyph apart from a space, which has no bitmap either but does
    // advance.
    EXPECT_EQ(g.advance, 0);
}
