#pragma once

#include "foundation/Ref.h"
#include "platform/PixelFormat.h"

#include <iconv.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace kite {

class Font;
class FontFreeType;
class Texture2D;

// Where one character's image lies on which page, and how it sits on the pen. U, V, width and
// height are in points; offsetX, offsetY and xAdvance in the font's pixels.
struct FontLetterDefinition {
    float U = 0;
    float V = 0;
    float width = 0;
    float height = 0;
    float offsetX = 0; // pen position to the cell's left edge
    float offsetY = 0; // top of the line down to the cell's top edge
    int textureID = 0;
    bool validDefinition = false;
    int xAdvance = 0;
    bool rotated = false;
};

// The glyphs of one font: letter definitions and the page textures they lie on. A TrueType
// font's atlas renders glyphs on demand, shelf by shelf, into 512 x 512 pages kept in memory
// and uploads the rows that changed; other fonts fill their atlas once. Shared between labels
// through FontAtlasCache. Main (GL) thread only.
class FontAtlas : public Ref {
public:
    static const int CacheTextureWidth;
    static const int CacheTextureHeight;
    static const char* const CMD_PURGE_FONTATLAS;
    static const char* const CMD_RESET_FONTATLAS;

    using LetterDefinitions = std::unordered_map<char32_t, FontLetterDefinition>;
    using Textures = std::map<int, Texture2D*>;

    // Retains the font for the atlas's whole life.
    explicit FontAtlas(Font& font);
    ~FontAtlas() override;

    // True when at least one character was new; false for an atlas that never renders glyphs.
    bool prepareLetterDefinitions(const std::u32string& utf32Text);

    // False, with the output untouched, when the code has no definition; else the definition's
    // validity.
    bool getLetterDefinitionForChar(char32_t letterCharCode, FontLetterDefinition& letterDefinition) const;
    void addLetterDefinition(char32_t letterCharCode, const FontLetterDefinition& letterDefinition);
    // Width, height and offsets times the factor, the advance truncated; U and V unchanged.
    void scaleLetterDefinitions(float scaleFactor);
    LetterDefinitions& getLetterDefinitions() { return _letterDefinitions; }

    // Retained.
    void addTexture(Texture2D* texture, int slot);
    // Null when there is no such page.
    Texture2D* getTexture(int slot) const;
    const Textures& getTextures() const { return _atlasTextures; }
    void releaseTextures();

    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float newHeight) { _lineHeight = newHeight; }

    // The font file's name without its directories for a TrueType atlas; empty otherwise.
    std::string getFontName() const;
    Font* getFont() const { return _font; }

    // TrueType atlases only: drops every page and glyph, starts again at page 0 and tells the
    // labels (CMD_PURGE_FONTATLAS, then CMD_RESET_FONTATLAS, with the atlas as user data).
    void purgeTexturesAtlas();

    int getCurrentPage() const { return _currentPage; }

    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

protected:
    using NewCharacters = std::unordered_map<uint64_t, uint64_t>; // character code -> glyph code

    void reset();
    void startFirstPage();
    void findNewCharacters(const std::u32string& u32Text, NewCharacters& charCodeMap);
    void conditionalConvertToGB2312(const std::u32string& newChars, NewCharacters& charCodeMap);

private:
    struct Cell;
    bool placeGlyph(uint64_t glyphCode, FontLetterDefinition& definition, int& startY);
    Cell fitCell(float width, float height, int& startY);
    void startNewPage();
    Texture2D* makePageTexture();
    void uploadRows(int startY, int height);
    int bytesPerTexel() const;
    PixelFormat pageFormat() const;

    Textures _atlasTextures;
    LetterDefinitions _letterDefinitions;
    float _lineHeight = 0;
    Font* _font = nullptr;
    FontFreeType* _fontFreeType = nullptr;
    iconv_t _iconv = reinterpret_cast<iconv_t>(-1);
    bool _iconvTried = false;

    int _currentPage = 0;
    unsigned char* _currentPageData = nullptr;
    int _currentPageDataSize = 0;
    float _currentPageOrigX = 0;
    float _currentPageOrigY = 0;
    int _letterPadding = 0;
    int _letterEdgeExtend = 0;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
    int _currLineHeight = 0;
};

} // namespace kite
