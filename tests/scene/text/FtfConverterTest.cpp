// A TrueType font converted to the compact glyph format renders, through the font loader, the
// same pixels as the original glyph outline put through the format's fixed-point scaling.
#include "scene/text/FontFreeType.h"

#include "foundation/AutoreleasePool.h"
#include "scene/director/Director.h"
#include "scene/TrueTypeFixture.h"
#include "tools/ftf/FtfConverter.h"

#include <gtest/gtest.h>

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <numeric>

using namespace kite;

namespace {

// Both fonts must be installed at these paths; each is converted and tested in turn as the suite's
// parameter.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct Rendered {
    std::vector<unsigned char> pixels;
    long width = 0;
    long rows = 0;
    Rect rect;
    int advance = 0;
};

// The original face, read by FreeType's own TrueType loader.
class Original {
public:
    explicit Original(const char* path)
    {
        FT_Init_FreeType(&_library);
        FT_New_Face(_library, path, 0, &_face);
        int shift = 0;
        // Finds the smallest shift whose power of two reaches the em size, 11 for an em of 2048.
        // Shifting by it equals dividing by the em only when the em is a power of two, which the
        // converter demands.
        while ((1 << shift) < _face->units_per_EM) {
            ++shift;
        }
        _shift = shift;
    }
    ~Original()
    {
        // A face belongs to its library, so it has to be closed first.
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    FT_Library library() const { return _library; }

    void setSize(float pixels)
    {
        // FreeType takes sizes in 26.6 fixed point, so 9 pixels become 576; at 72 dpi a point is
        // exactly one pixel.
        const auto size = static_cast<FT_F26Dot6>(static_cast<int>(pixels * 64));
        FT_Set_Char_Size(_face, size, size, 72, 72);
    }

    // The glyph's font-unit outline scaled as the compact format scales it, rasterised by FreeType.
    Rendered expected(FT_ULong code)
    {
        Rendered r;
        const FT_UInt index = FT_Get_Char_Index(_face, code);
        // Unscaled loading leaves the points in font units, so the scaling below is the only one
        // applied.
        EXPECT_EQ(FT_Load_Glyph(_face, index, FT_LOAD_NO_SCALE), 0);
        const FT_Outline& units = _face->glyph->outline;
        const int64_t xp = _face->size->metrics.x_ppem;
        const int64_t yp = _face->size->metrics.y_ppem;
        // The ascender is cut to whole pixels. Heights are measured down from it, so this rounding
        // moves the whole glyph vertically.
        const int64_t a = _face->size->metrics.ascender & ~63;
        const int64_t asc = _face->ascender;

        FT_Glyph glyph;
        // The outline is built inside a glyph object, which owns the points allocated below and
        // can be rendered directly.
        FT_New_Glyph(_library, FT_GLYPH_FORMAT_OUTLINE, &glyph);
        FT_Outline& o = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        FT_Outline_New(_library, FT_UInt(units.n_points), units.n_contours, &o);
        for (int i = 0; i < units.n_points; ++i) {
            // The product is 64-bit and shifted once at the end, so it is rounded down a single
            // time. At 16 pixels and an em of 2048, x = 1024 gives 64 * 16 * 1024 >> 11 = 512,
            // which is 8 pixels.
            o.points[i].x = FT_Pos((64 * xp * units.points[i].x) >> _shift);
            // This is a - 64 * yp * (asc - y) / em with the ascender brought under the same shift;
            // a point at the ascender lands exactly on a.
            o.points[i].y = FT_Pos((a * (int64_t(1) << _shift) - 64 * yp * (asc - units.points[i].y)) >> _shift);
            // The two low bits say whether a point is on the curve or which kind of control point
            // it is; the rest is dropped.
            o.tags[i] = char(units.tags[i] & 3);
        }
        std::copy(units.contours, units.contours + units.n_contours, o.contours);
        FT_BBox box;
        // The box must be taken before rendering, because the conversion below destroys the glyph
        // that owns this outline.
        FT_Outline_Get_CBox(&o, &box);
        r.rect = Rect(float(box.xMin >> 6), float(-(box.yMax >> 6)), float((box.xMax - box.xMin) >> 6),
                      float((box.yMax - box.yMin) >> 6));
        // The advance is cut to whole pixels: 1401 units at 16 pixels and an em of 2048 give 700
        // in 26.6, hence 10.
        r.advance = int(((64 * xp * _face->glyph->metrics.horiAdvance) / _face->units_per_EM) >> 6);
        // The last argument frees the outline glyph and puts the bitmap glyph in its place, so the
        // single FT_Done_Glyph below is enough.
        EXPECT_EQ(FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
        const FT_Bitmap& b = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        r.width = b.width;
        r.rows = b.rows;
        for (unsigned y = 0; y < b.rows; ++y) {
            // Rows are copied one at a time because the pitch may be larger than the width.
            r.pixels.insert(r.pixels.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
        }
        FT_Done_Glyph(glyph);
        return r;
    }

    // FreeType's own unhinted rendering of the original outline.
    Rendered freetype(FT_ULong code)
    {
        // Only the pixels and their dimensions are filled in; the rectangle and advance keep their
        // defaults.
        Rendered r;
        EXPECT_EQ(FT_Load_Char(_face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
        const FT_Bitmap& b = _face->glyph->bitmap;
        r.width = b.width;
        r.rows = b.rows;
        for (unsigned y = 0; y < b.rows; ++y) {
            r.pixels.insert(r.pixels.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
        }
        return r;
    }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
    int _shift = 0;
};

struct Release {
    void operator()(Ref* r) const { r->release(); }
};

// Printable ASCII and Latin-1 without their spaces, plus five characters beyond Latin-1.
std::u32string testText()
{
    std::u32string text;
    for (char32_t c = 0x21; c <= 0x7E; ++c) {
        text += c;
    }
    for (char32_t c = 0xA1; c <= 0xFF; ++c) {
        text += c; // mostly composites: accents over base letters
    }
    text += U"ŁőŒ€ﬁ";
    return text;
}

// What the engine's face draws for the code point.
Rendered renderedBy(FontFreeType& font, char32_t c)
{
    Rendered got;
    unsigned char* bytes = font.getGlyphBitmap(c, got.width, got.rows, got.rect, got.advance);
    if (bytes) {
        // These fonts have no outline, so there is one byte per pixel and the buffer is not freed
        // here. A null bitmap leaves the pixels empty.
        got.pixels.assign(bytes, bytes + got.width * got.rows);
    }
    return got;
}

class FtfConverterTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        Director::getInstance()->setContentScaleFactor(1.0f);
        // The original comes first because its FreeType library is handed to the converter.
        original = std::make_unique<Original>(GetParam());
        converted = ftf::convertFont(original->library(), fixture::readFile(GetParam()));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // failed conversion.
        ASSERT_TRUE(converted.ok) << converted.error;
        compactPath = files.write("compact.ttf", converted.font);
    }

    std::unique_ptr<FontFreeType, Release> compactFont(float size)
    {
        FontFreeType* font = FontFreeType::create(compactPath, size, GlyphCollection::DYNAMIC, nullptr);
        if (font) {
            // The font comes autoreleased; without this reference, clearing the pool would destroy
            // it.
            font->retain();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        return std::unique_ptr<FontFreeType, Release>(font);
    }

    fixture::ScratchFiles files;
    std::unique_ptr<Original> original;
    ftf::ConvertResult converted;
    std::string compactPath;
};

} // namespace

TEST_P(FtfConverterTest, EveryGlyphRendersPixelForPixel)
{
    EXPECT_GT(converted.references, 50) << "composites are kept as references";
    for (float size : {9.0f, 16.0f, 27.0f, 48.0f}) {
        auto font = compactFont(size);
        ASSERT_NE(font, nullptr);
        // Without this check, a loader that treated the file as ordinary TrueType could go
        // unnoticed.
        ASSERT_TRUE(font->usesCompactGlyphs());
        // Expected glyphs are scaled with the original face's current size, so it must be set to
        // the font's size before any of them is built.
        original->setSize(size);
        for (char32_t c : testText()) {
            const Rendered want = original->expected(c);
            const Rendered got = renderedBy(*font, c);
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c) << std::dec << " at " << size);
            // The dimensions are checked fatally first, since a pixel comparison means nothing
            // when they differ.
            ASSERT_EQ(got.width, want.width);
            ASSERT_EQ(got.rows, want.rows);
            EXPECT_EQ(got.pixels, want.pixels);
            EXPECT_EQ(got.rect.origin, want.rect.origin);
            EXPECT_EQ(got.rect.size, want.rect.size);
            EXPECT_EQ(got.advance, want.advance);
        }
    }
}

// Against FreeType's own scaling the compact outline differs by the ascender's rounding (under a
// pixel, vertically) and by truncation instead of rounding (1/64 pixel).
TEST_P(FtfConverterTest, GlyphsMatchFreeTypesOwnRenderingClosely)
{
    const float size = 24.0f;
    auto font = compactFont(size);
    original->setSize(size);
    for (char32_t c : testText()) {
        const Rendered plain = original->freetype(c);
        const Rendered got = renderedBy(*font, c);
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c));
        EXPECT_NEAR(got.width, plain.width, 1);
        EXPECT_NEAR(got.rows, plain.rows, 1);
        const double want = std::accumulate(plain.pixels.begin(), plain.pixels.end(), 0.0);
        const double have = std::accumulate(got.pixels.begin(), got.pixels.end(), 0.0);
        // The fixed 255 allows one fully covered pixel, which matters for small glyphs such as a
        // dot: a sum of 10000 may differ by 200 + 255 = 455.
        EXPECT_NEAR(have, want, 0.02 * want + 255) << "total coverage within 2 %";
    }
}

TEST_P(FtfConverterTest, OutlinedAndDistanceFieldGlyphsWorkOnCompactFaces)
{
    // Both fonts stay in the autorelease pool and are used only until it is cleared at the end.
    FontFreeType* outlined = FontFreeType::create(compactPath, 30, GlyphCollection::DYNAMIC, nullptr, false, 2);
    FontFreeType* field = FontFreeType::create(compactPath, 30, GlyphCollection::DYNAMIC, nullptr, true, 0);
    ASSERT_TRUE(outlined && field);
    long w = 0;
    long h = 0;
    Rect rect;
    int advance = 0;
    unsigned char* blend = outlined->getGlyphBitmap('R', w, h, rect, advance);
    ASSERT_NE(blend, nullptr);
    EXPECT_GT(w, 0);
    EXPECT_GT(advance, 0);
    // The outlined bitmap is the caller's to free, unlike the one fetched from the distance field
    // font below.
    free(blend);
    unsigned char* glyph = field->getGlyphBitmap('R', w, h, rect, advance);
    ASSERT_NE(glyph, nullptr);
    // The distance field font returns plain coverage; turning it into a field is a separate step
    // with its own malloc'ed result.
    unsigned char* distance = FontFreeType::buildDistanceField(glyph, int(w), int(h));
    ASSERT_NE(distance, nullptr);
    free(distance);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

INSTANTIATE_TEST_SUITE_P(Fonts, FtfConverterTest, ::testing::Values(kDejaVu, kLiberation));

TEST(FtfConverter, RefusesFontsItCannotCarryExactly)
{
    FT_Library library;
    FT_Init_FreeType(&library);
    fixture::Font font;
    // The compact format scales by shifting, and no shift divides by 1000, so the converter must
    // refuse and name the reason.
    font.unitsPerEm = 1000;
    font.glyphs.resize(2);
    font.glyphs[1].contours = {fixture::box(0, 0, 100, 100)};
    const ftf::ConvertResult thousand = ftf::convertFont(library, font.bytes());
    EXPECT_FALSE(thousand.ok);
    EXPECT_NE(thousand.error.find("power of two"), std::string::npos);
    // A hundred zero bytes are no font at all; the converter must report that as a failed result
    // too.
    EXPECT_FALSE(ftf::convertFont(library, ftf::Bytes(100, 0)).ok);
    FT_Done_FreeType(library);
}
