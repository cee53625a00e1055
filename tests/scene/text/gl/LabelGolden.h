#pragma once

// Golden-image tests of labels: the director draws one node into an off-screen W x H target
// on Mesa (SDL's offscreen driver) through a surface-less GL view, and the tests compute the
// reference pictures themselves, mostly from FreeType's own glyph bitmaps. A mismatch writes
// both pictures as PNG files into the test scratch area.

#include "scene/gl/GoldenImage.h"

#include "scene/text/FontAtlasCache.h"

#include <GLES2/gl2.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace labelgl {

using kite_test::Picture;
using kite_test::Rgba;

inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A face of the test's own, to draw the reference text as the engine should.
class ReferenceFace {
public:
    ReferenceFace(const char* path, int pixels)
    {
        FT_Init_FreeType(&_library);
        if (FT_New_Face(_library, path, 0, &_face) == 0) {
            FT_Set_Char_Size(_face, pixels * 64, pixels * 64, 72, 72);
        } else {
            _face = nullptr;
        }
    }
    ~ReferenceFace()
    {
        if (_face) {
            FT_Done_Face(_face);
        }
        FT_Done_FreeType(_library);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool ok() const { return _face != nullptr; }
    int ascender() const { return int(_face->size->metrics.ascender >> 6); }
    int lineHeight() const { return int((_face->size->metrics.ascender - _face->size->metrics.descender) >> 6); }

    // Pen advance of the text in whole pixels, kerning included.
    int width(const std::u32string& text) const
    {
        int pen = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            pen += advance(text[i]) + (i + 1 < text.size() ? kerning(text[i], text[i + 1]) : 0);
        }
        return pen;
    }

    // Draws the text with its pen starting at column x, the top of its line at row y (rows
    // from the top), adding the coverage in the colour (clipped to rows [clipTop, clipBottom)).
    void draw(Picture& p, const std::u32string& text, int x, int y, Rgba colour, int clipTop = 0,
              int clipBottom = 1 << 20) const
    {
        int pen = x;
        for (size_t i = 0; i < text.size(); ++i) {
            if (FT_Load_Char(_face, text[i], FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) == 0) {
                const FT_GlyphSlot slot = _face->glyph;
                const int left = pen + int(slot->metrics.horiBearingX >> 6);
                const int top = y + ascender() - int(slot->metrics.horiBearingY >> 6);
                for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
                    for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                        const int px = left + int(col), py = top + int(row);
                        if (px < 0 || py < std::max(0, clipTop) || px >= p.width || py >= std::min(p.height, clipBottom)) {
                            continue;
                        }
                        const int a = slot->bitmap.buffer[row * unsigned(slot->bitmap.pitch) + col];
                        Rgba& d = p.at(px, py);
                        d.r = uint8_t(std::min(255, d.r * (255 - a) / 255 + colour.r * a / 255));
                        d.g = uint8_t(std::min(255, d.g * (255 - a) / 255 + colour.g * a / 255));
                        d.b = uint8_t(std::min(255, d.b * (255 - a) / 255 + colour.b * a / 255));
                    }
                }
            }
            pen += advance(text[i]) + (i + 1 < text.size() ? kerning(text[i], text[i + 1]) : 0);
        }
    }

private:
    int advance(char32_t c) const
    {
        if (FT_Load_Char(_face, c, FT_LOAD_NO_AUTOHINT)) {
            return 0;
        }
        return int(_face->glyph->metrics.horiAdvance >> 6);
    }
    int kerning(char32_t a, char32_t b) const
    {
        if (!FT_HAS_KERNING(_face)) {
            return 0;
        }
        FT_Vector k{};
        FT_Get_Kerning(_face, FT_Get_Char_Index(_face, a), FT_Get_Char_Index(_face, b), FT_KERNING_DEFAULT, &k);
        return int(k.x >> 6);
    }

    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

class LabelGoldenTest : public kite_test::GoldenFixture<256, 128> {
protected:
    void SetUp() override
    {
        GoldenFixture::SetUp();
        director->setContentScaleFactor(1.0f);
        // Labels are compared over black, whatever alpha the blend left.
        opaqueCapture = true;
    }

    void TearDown() override
    {
        director->setDisplayStats(false);
        GoldenFixture::TearDown();
    }

    static Picture black() { return Picture(W, H, Rgba{0, 0, 0, 255}); }

    // Every pixel within `tolerance` per colour channel except at most `outliers` of them.
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name, int outliers = 0)
    {
        return comparePictures(actual, expected, tolerance, name, "label-" + name, outliers,
                               [](int, int) { return true; });
    }

    static int lit(const Picture& p, const std::function<bool(const Rgba&)>& test)
    {
        return int(std::count_if(p.pixels.begin(), p.pixels.end(), test));
    }
};

} // namespace labelgl
