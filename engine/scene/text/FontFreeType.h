#pragma once

#include "foundation/Geometry.h"
#include "scene/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kite {

struct FTF_FaceRec;

// The characters put into a TrueType atlas when it is made.
enum class GlyphCollection { DYNAMIC = 0, ASCII = 1, ASCII_LATIN1 = 2, CUSTOM = 3 };

// A TrueType or OpenType face opened from font-file bytes in memory, at one pixel size, handing
// out glyph bitmaps (optionally with a stroked outline, or as a distance field) and kerning.
// Every face of one file shares the file's bytes. Faces in the engine's compact glyph format
// have their outlines decoded by the loader and rasterised by FreeType. Main thread only.
class FontFreeType : public Font {
public:
    // Pixels added on every side of a glyph turned into a distance field.
    static const int DistanceFieldSpread;

    // fontSize and outline in points; both are scaled by the content scale factor here.
    static FontFreeType* create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false, float outline = 0);

    // Closes every face with the library; fonts still alive stay usable only for their names.
    static void shutdownFreeType();

    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const override;
    int getFontMaxHeight() const override { return _lineHeight; }

    int getFontAscender() const;
    int getKerningForPair(uint64_t first, uint64_t second) const;

    // The glyph's 8-bit coverage. Without an outline the bytes belong to the font and last until
    // its next glyph load; with an outline they are a malloc'ed two-byte-per-pixel image
    // (outline, glyph) the caller frees. Null on failure, with a zero size and advance.
    unsigned char* getGlyphBitmap(uint64_t charCode, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance);
    // The stroked outline's coverage (malloc'ed, the caller frees) and its box in 26.6.
    unsigned char* getGlyphOutlineBitmap(uint64_t charCode, FT_BBox& bbox);

    // Writes one glyph into a 512-pixel-wide atlas page (clipped to 512 x 512) in the page format
    // of this font; frees the outline blend image it is given.
    void copyGlyphToPage(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                         long bitmapHeight) const;

    // A malloc'ed 8-bit distance field of (width + 6) x (height + 6): 128 on the edge, 16 levels
    // per pixel, larger inside.
    static unsigned char* buildDistanceField(const unsigned char* bitmap, int width, int height);

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    float getOutlineSize() const { return _outlineSize; }
    FT_Encoding getEncoding() const { return _encoding; }
    const std::string& getFontName() const { return _fontName; }
    GlyphCollection getGlyphCollectionKind() const { return _usedGlyphs; }
    // The characters to prefill as UTF-8; null for DYNAMIC.
    const char* getGlyphCollection() const;

    // Whether the face's glyphs come from the compact glyph tables.
    bool usesCompactGlyphs() const { return _ftf != nullptr; }

protected:
    FontFreeType(bool distanceFieldEnabled = false, float outline = 0);
    ~FontFreeType() override;

    bool createFontObject(const std::string& fontName, float fontSize);

private:
    struct GlyphImage {
        FT_Glyph_Metrics metrics{};
        const unsigned char* pixels = nullptr;
        long width = 0;
        long rows = 0;
        bool embeddedBitmap = false; // loaded as a bitmap, not rendered from an outline
    };

    bool loadGlyphImage(uint64_t charCode, FT_Int32 loadFlags, GlyphImage& image);
    FT_Error loadChar(uint64_t charCode, FT_Int32 loadFlags);
    bool loadCompactGlyph(uint64_t charCode, FT_Int32 loadFlags, FT_Glyph& glyph, FT_Glyph_Metrics& metrics);
    bool keepTightBitmap(const FT_Bitmap& bitmap, GlyphImage& image);
    bool blendWithOutline(uint64_t charCode, const unsigned char* glyph, bool embeddedBitmap, long& outWidth,
                          long& outHeight, Rect& outRect, unsigned char*& blend);
    bool faceIsAlive() const;

    FT_Face _fontRef = nullptr;
    FT_Stroker _stroker = nullptr;
    FT_Encoding _encoding = FT_ENCODING_UNICODE;
    std::string _fontName;
    bool _distanceFieldEnabled = false;
    float _outlineSize = 0;
    int _lineHeight = 0;
    FontAtlas* _fontAtlas = nullptr;
    GlyphCollection _usedGlyphs = GlyphCollection::ASCII_LATIN1;
    std::string _customGlyphs;

    std::unique_ptr<FTF_FaceRec> _ftf;
    std::vector<unsigned char> _glyphPixels; // rendered glyphs that are not FreeType's own
    unsigned _libraryGeneration = 0;         // the library the face and stroker belong to
    bool _holdsFontData = false;
    bool _toldUnhinted = false;
};

} // namespace kite
