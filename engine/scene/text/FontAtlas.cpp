/*
 * Keeps a font's glyph definitions and page textures, and for a FreeType font renders missing
 * glyphs on demand. prepareLetterDefinitions collects the unknown characters, turns them into
 * glyph codes, places each glyph on a shelf of the page buffer and finally uploads the changed
 * rows. The buffer holds just the current page; earlier pages survive only as textures, so a page
 * must be uploaded before the buffer is cleared for the next. The pen position, shelf height and
 * page number are shared by the placing methods and change together. With other fonts the
 * rendering path stays idle and definitions and textures are added from outside.
 */
#include "scene/text/FontAtlas.h"

#include "foundation/events/EventDispatcher.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/text/FontFreeType.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

const int FontAtlas::CacheTextureWidth = 512;
const int FontAtlas::CacheTextureHeight = 512;
const char* const FontAtlas::CMD_PURGE_FONTATLAS = "__kt_PURGE_FONTATLAS";
const char* const FontAtlas::CMD_RESET_FONTATLAS = "__kt_RESET_FONTATLAS";

namespace {

// The value iconv_open returns on failure, which also marks a converter that was never opened.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

} // namespace

// Top-left corner of a glyph's place on the current page, in texels.
struct FontAtlas::Cell {
    float x;
    float y;
};

FontAtlas::FontAtlas(Font& font)
    : _font(&font)
{
    _font->retain();
    // A second view of the same font, covered by the one retain above. It is null for other kinds
    // of font, and the rendering methods rely on prepareLetterDefinitions having checked that.
    _fontFreeType = dynamic_cast<FontFreeType*>(_font);
    if (_fontFreeType) {
        _lineHeight = static_cast<float>(_font->getFontMaxHeight());
        _fontAscender = _fontFreeType->getFontAscender();
        _letterEdgeExtend = 2;
        if (_fontFreeType->isDistanceFieldEnabled()) {
            _letterPadding += 2 * FontFreeType::DistanceFieldSpread;
        }
        const float outlineSize = _fontFreeType->getOutlineSize();
        if (outlineSize > 0) {
            _lineHeight += 2 * outlineSize;
        }
    }
}

FontAtlas::~FontAtlas()
{
    _font->release();
    releaseTextures();
    free(_currentPageData);
    if (_iconv != kNoConverter) {
        iconv_close(_iconv);
    }
}

PixelFormat FontAtlas::pageFormat() const
{
    // An outlined font needs two channels per texel, any other just one. Buffer size, row offsets
    // and texture format all follow from this choice, so they must agree on it.
    return _fontFreeType && _fontFreeType->getOutlineSize() > 0 ? PixelFormat::AI88 : PixelFormat::A8;
}

int FontAtlas::bytesPerTexel() const
{
    return pageFormat() == PixelFormat::AI88 ? 2 : 1;
}

// Definitions go together with the textures because they name pages by number. The page number
// must be back at 0 before startFirstPage, which creates the texture for slot 0.
void FontAtlas::reset()
{
    releaseTextures();
    _currLineHeight = 0;
    _currentPage = 0;
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    _letterDefinitions.clear();
    startFirstPage();
}

void FontAtlas::releaseTextures()
{
    for (auto& entry : _atlasTextures) {
        entry.second->release();
    }
    _atlasTextures.clear();
}

// The texture starts with the contents of the page buffer, which both callers have just zeroed.
// The caller owns the returned reference and releases it once addTexture has taken its own.
Texture2D* FontAtlas::makePageTexture()
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture) {
        return nullptr;
    }
    if (_currentPage > 0) {
        if (_antialiasEnabled) {
            texture->setAntiAliasTexParameters();
        } else {
            texture->setAliasTexParameters();
        }
    }
    texture->initWithData(_currentPageData, _currentPageDataSize, pageFormat(), CacheTextureWidth,
                          CacheTextureHeight, Size(CacheTextureWidth, CacheTextureHeight), false);
    return texture;
}

void FontAtlas::startFirstPage()
{
    free(_currentPageData);
    _currentPageDataSize = CacheTextureWidth * CacheTextureHeight * bytesPerTexel();
    // Zeroed memory keeps the gaps between glyphs blank. If the allocation fails the pointer stays
    // null, and prepareLetterDefinitions tries again on its next call.
    _currentPageData = static_cast<unsigned char*>(calloc(static_cast<size_t>(_currentPageDataSize), 1));
    if (!_currentPageData) {
        return;
    }
    if (Texture2D* texture = makePageTexture()) {
        addTexture(texture, 0);
        texture->release();
    }
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    if (!texture) {
        return;
    }
    // Retained before the old texture is released, so putting a texture into the slot it already
    // occupies cannot destroy it.
    texture->retain();
    auto it = _atlasTextures.find(slot);
    if (it != _atlasTextures.end()) {
        it->second->release();
        it->second = texture;
    } else {
        _atlasTextures.emplace(slot, texture);
    }
}

Texture2D* FontAtlas::getTexture(int slot) const
{
    auto it = _atlasTextures.find(slot);
    return it == _atlasTextures.end() ? nullptr : it->second;
}

std::string FontAtlas::getFontName() const
{
    if (!_fontFreeType) {
        return std::string();
    }
    const std::string& name = _fontFreeType->getFontName();
    size_t at = name.rfind('/');
    // The backslash counts only when the name has no forward slash at all.
    if (at == std::string::npos) {
        at = name.rfind('\\');
    }
    return at == std::string::npos ? name : name.substr(at + 1);
}

void FontAtlas::purgeTexturesAtlas()
{
    if (!_fontFreeType) {
        return;
    }
    reset();
    // The labels' purge handlers may release the last reference to this atlas: after the first
    // event the atlas is only an identity to pass on.
    void* self = this;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    dispatcher->dispatchCustomEvent(CMD_PURGE_FONTATLAS, self);
    dispatcher->dispatchCustomEvent(CMD_RESET_FONTATLAS, self);
}

bool FontAtlas::getLetterDefinitionForChar(char32_t letterCharCode, FontLetterDefinition& letterDefinition) const
{
    auto it = _letterDefinitions.find(letterCharCode);
    if (it == _letterDefinitions.end()) {
        return false;
    }
    letterDefinition = it->second;
    return letterDefinition.validDefinition;
}

void FontAtlas::addLetterDefinition(char32_t letterCharCode, const FontLetterDefinition& letterDefinition)
{
    _letterDefinitions[letterCharCode] = letterDefinition;
}

void FontAtlas::scaleLetterDefinitions(float scaleFactor)
{
    for (auto& entry : _letterDefinitions) {
        FontLetterDefinition& d = entry.second;
        d.width *= scaleFactor;
        d.height *= scaleFactor;
        d.offsetX *= scaleFactor;
        d.offsetY *= scaleFactor;
        // The fraction is lost at each call, so scaling down and up again need not restore the
        // advance: 7 times 0.5 gives 3, and 3 times 2 gives 6.
        d.xAdvance = static_cast<int>(static_cast<float>(d.xAdvance) * scaleFactor);
    }
}

// Needs a FreeType font. A character that occurs twice in the text may be listed twice in
// newChars, but emplace keeps a single entry for it. With an encoding other than the two handled
// here nothing is added, so prepareLetterDefinitions reports no new characters.
void FontAtlas::findNewCharacters(const std::u32string& u32Text, NewCharacters& charCodeMap)
{
    std::u32string newChars;
    if (_letterDefinitions.empty()) {
        newChars = u32Text;
    } else {
        for (char32_t c : u32Text) {
            if (_letterDefinitions.find(c) == _letterDefinitions.end()) {
                newChars.push_back(c);
            }
        }
    }
    if (newChars.empty()) {
        return;
    }
    switch (_fontFreeType->getEncoding()) {
    case FT_ENCODING_GB2312: conditionalConvertToGB2312(newChars, charCodeMap); break;
    case FT_ENCODING_UNICODE:
        for (char32_t c : newChars) {
            charCodeMap.emplace(c, c);
        }
        break;
    default: break;
    }
}

// Each character is converted on its own, so a character GBK cannot hold (or one the
// transliteration turns into a single byte) never shifts the codes of the ones after it.
void FontAtlas::conditionalConvertToGB2312(const std::u32string& newChars, NewCharacters& charCodeMap)
{
    // The flag is set before the attempt, so a failed open is not repeated for later texts.
    if (!_iconvTried) {
        _iconvTried = true;
        _iconv = iconv_open("GBK//TRANSLIT", "UTF-32LE");
    }
    for (char32_t c : newChars) {
        if (c < 256) {
            charCodeMap.emplace(c, c);
            continue;
        }
        uint64_t glyph = 0;
        if (_iconv != kNoConverter) {
            // The bytes are laid out by hand, lowest first, to match UTF-32LE whatever the byte
            // order of the machine.
            char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                          static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
            unsigned char out[8] = {};
            char* inPtr = in;
            char* outPtr = reinterpret_cast<char*>(out);
            size_t inLeft = sizeof(in);
            size_t outLeft = sizeof(out);
            // Calling iconv without buffers puts the converter back into its initial state, so a
            // failed character leaves nothing behind for the next one.
            iconv(_iconv, nullptr, nullptr, nullptr, nullptr);
            const size_t result = iconv(_iconv, &inPtr, &inLeft, &outPtr, &outLeft);
            const size_t produced = sizeof(out) - outLeft;
            // A two-byte result becomes one code with the first byte on top: 0xB0 and 0xA1 give
            // 0xB0A1.
            if (result != static_cast<size_t>(-1) && produced >= 2) {
                glyph = out[0] * 256u + out[1];
            } else if (result != static_cast<size_t>(-1) && produced == 1) {
                glyph = out[0];
            }
        }
        // A character that could not be converted is still entered, with glyph code 0, so it gets
        // a definition and is not looked up again for the next text.
        charCodeMap.emplace(c, glyph);
    }
}

bool FontAtlas::prepareLetterDefinitions(const std::u32string& utf32Text)
{
    if (!_fontFreeType) {
        return false;
    }
    if (!_currentPageData) {
        startFirstPage();
        if (!_currentPageData) {
            return false;
        }
    }
    NewCharacters codes;
    findNewCharacters(utf32Text, codes);
    if (codes.empty()) {
        return false;
    }
    // Starts at the top of the current shelf, which may already hold glyphs from earlier calls;
    // they are still in the buffer and are uploaded again unchanged. fitCell sets this back to 0
    // when it moves to a new page.
    int startY = static_cast<int>(_currentPageOrigY);
    for (const auto& entry : codes) {
        FontLetterDefinition definition;
        placeGlyph(entry.second, definition, startY);
        // Stored even when placeGlyph found no image, so the character counts as known from now
        // on.
        _letterDefinitions[static_cast<char32_t>(entry.first)] = definition;
    }
    // Covers every shelf touched on the current page: from startY 0, with the last shelf at 40 and
    // 30 high, that is 70 rows.
    uploadRows(startY, static_cast<int>(_currentPageOrigY - static_cast<float>(startY) +
                                        static_cast<float>(_currLineHeight)));
    return true;
}

// Renders one glyph into the current page (or a new one) and fills its definition; false when
// the glyph has no image.
bool FontAtlas::placeGlyph(uint64_t glyphCode, FontLetterDefinition& definition, int& startY)
{
    long bitmapWidth = 0;
    long bitmapHeight = 0;
    Rect rect;
    int advance = 0;
    unsigned char* bitmap = _fontFreeType->getGlyphBitmap(glyphCode, bitmapWidth, bitmapHeight, rect, advance);
    // Set before the image is examined, because a glyph without pixels, such as a space, still
    // moves the pen.
    definition.xAdvance = advance;
    if (!bitmap || bitmapWidth <= 0 || bitmapHeight <= 0) {
        // An outline font only makes an image of its own for a glyph with pixels, so the
        // bytes here, if any, are the font's.
        definition.validDefinition = advance != 0;
        _currentPageOrigX += 1;
        return false;
    }
    const int padding = _letterPadding;
    const int extend = _letterEdgeExtend;
    const int halfPadding = padding / 2;
    const int halfExtend = extend / 2;
    const auto pageWidth = static_cast<float>(CacheTextureWidth);
    const auto pageHeight = static_cast<float>(CacheTextureHeight);

    // The cell holds both the glyph box and what was rendered; wider than a page is clipped.
    const float width = std::min(
        std::max(rect.size.width, static_cast<float>(bitmapWidth)) + static_cast<float>(padding + extend), pageWidth);
    const float height = std::min(
        std::max(rect.size.height, static_cast<float>(bitmapHeight)) + static_cast<float>(padding + extend),
        pageHeight);
    definition.validDefinition = true;
    definition.offsetX = rect.origin.x - static_cast<float>(halfPadding + halfExtend);
    definition.offsetY = static_cast<float>(_fontAscender) + rect.origin.y - static_cast<float>(halfPadding + halfExtend);

    // Must come before the lines below: it may reset the shelf height, clear the buffer and change
    // the page number, all of which they use.
    const Cell cell = fitCell(width, height, startY);
    _currLineHeight = std::max(_currLineHeight, static_cast<int>(height));
    _fontFreeType->copyGlyphToPage(_currentPageData, static_cast<int>(cell.x + static_cast<float>(halfExtend)),
                                   static_cast<int>(cell.y + static_cast<float>(halfExtend)), bitmap, bitmapWidth,
                                   bitmapHeight);

    const float scale = contentScaleFactor();
    // Texels become points here, so a cell at x 100 with a scale of 2 gets U 50.
    definition.U = cell.x / scale;
    definition.V = cell.y / scale;
    definition.width = width / scale;
    definition.height = height / scale;
    definition.textureID = _currentPage;
    definition.rotated = false;
    // The extra texel keeps neighbouring cells apart.
    _currentPageOrigX += width + 1;
    return true;
}

// Where a cell of that size goes: on the current shelf, on a new shelf, or on a new page. A
// cell is written only where it fits both across and down.
FontAtlas::Cell FontAtlas::fitCell(float width, float height, int& startY)
{
    const auto pageWidth = static_cast<float>(CacheTextureWidth);
    const auto pageHeight = static_cast<float>(CacheTextureHeight);
    bool newShelf = false;
    if (_currentPageOrigX + width > pageWidth) {
        _currentPageOrigY += static_cast<float>(_currLineHeight);
        _currLineHeight = 0;
        _currentPageOrigX = 0;
        newShelf = true;
    }
    // A new shelf is opened only if a full line fits with room to spare: at 480, a line height of
    // 30 plus an extend of 2 reaches 512 and forces a new page. The next test covers a single cell
    // taller than the space left, also on a shelf already in use.
    bool full = newShelf && _currentPageOrigY + _lineHeight + static_cast<float>(_letterPadding + _letterEdgeExtend) >=
                                pageHeight;
    full = full || _currentPageOrigY + height > pageHeight;
    // Moving on from an untouched page would gain no room and leave a blank page behind.
    const bool pageIsEmpty = _currentPageOrigX == 0 && _currentPageOrigY == 0;
    if (full && !pageIsEmpty) {
        // The last chance to upload this page, since startNewPage clears the buffer and changes
        // the page number that uploadRows uses.
        uploadRows(startY, CacheTextureHeight - startY);
        startNewPage();
        startY = 0;
    }
    return Cell{_currentPageOrigX, _currentPageOrigY};
}

void FontAtlas::startNewPage()
{
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    _currLineHeight = 0;
    std::memset(_currentPageData, 0, static_cast<size_t>(_currentPageDataSize));
    // Raised before the texture is made, so that it is filed under the new number. Definitions on
    // earlier pages keep their own numbers and stay valid.
    _currentPage += 1;
    if (Texture2D* texture = makePageTexture()) {
        addTexture(texture, _currentPage);
        texture->release();
    }
}

void FontAtlas::uploadRows(int startY, int height)
{
    height = std::min(height, CacheTextureHeight - startY);
    Texture2D* texture = getTexture(_currentPage);
    if (!texture || height <= 0 || startY < 0) {
        return;
    }
    // Whole rows are sent, so the data is one unbroken block: row 40 at two bytes per texel starts
    // at 40 * 512 * 2 = 40960.
    const size_t offset = static_cast<size_t>(startY) * CacheTextureWidth * static_cast<size_t>(bytesPerTexel());
    texture->updateWithData(_currentPageData + offset, 0, startY, CacheTextureWidth, height);
}

} // namespace kite
