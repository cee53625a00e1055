/*
 * Opens font files with FreeType and renders single characters to bitmaps for the pages of a
 * FontAtlas. The library handle, the strokers and the bytes of the font files are shared between
 * fonts, and a generation number raised by each shutdown tells a font whether its face still
 * belongs to the running library. After create has opened the face, getGlyphBitmap renders a
 * character and copyGlyphToPage writes it to a page. That copy has to come before the next
 * character is loaded, because the bitmap may lie in FreeType's slot or in the font's reused
 * buffer.
 */
#include "scene/text/FontFreeType.h"

#include "foundation/Data.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"
#include "scene/director/Director.h"
#include "scene/text/FontAtlas.h"
#include "scene/text/FtfGlyphFormat.h"

#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>


namespace kite {

// Margin in pixels on each side of a distance field; copyGlyphToPage counts it twice in both width
// and height.
const int FontFreeType::DistanceFieldSpread = 3;

namespace {

// No label glyph comes near this; a hostile font's must not make us allocate gigabytes.
constexpr long kMaxGlyphPixels = 2048;

FT_Library s_library = nullptr;
bool s_initialized = false;
unsigned s_generation = 0; // changes with every shutdown

// The bytes of one font file, shared by the fonts opened under the same name. FT_New_Memory_Face
// reads from this memory instead of copying it, so an entry has to outlive the faces made from it.
struct FontDataEntry {
    Data data;
    int referenceCount = 0;
};
std::unordered_map<std::string, FontDataEntry> s_fontData;
// The library closes its faces when it goes, but not the strokers made from it.
std::unordered_set<FT_Stroker> s_strokers;

// Starts the library on first use. A failed start leaves s_initialized false, so the next call
// tries again.
bool initFreeType()
{
    if (!s_initialized) {
        if (FT_Init_FreeType(&s_library) == 0) {
            s_initialized = true;
        }
    }
    return s_initialized;
}

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

// Takes whole pixels, not 26.6 units. The lower bound matters as well, since a box computed by
// subtraction can come out negative.
bool sizeIsSane(long width, long rows)
{
    return width >= 0 && rows >= 0 && width <= kMaxGlyphPixels && rows <= kMaxGlyphPixels;
}

// Built once and kept for the life of the process, so the c_str() that getGlyphCollection returns
// stays valid. It holds the 94 printable characters from 0x21 to 0x7E and then the space.
const std::string& asciiGlyphs()
{
    static const std::string text = [] {
        std::string s;
        for (char c = 0x21; c <= 0x7E; ++c) {
            s += c;
        }
        return s + ' ';
    }();
    return text;
}

const std::string& asciiLatin1Glyphs()
{
    static const std::string text = [] {
        std::u32string s = U"\"!";
        for (char32_t c = 0x23; c <= 0x7E; ++c) {
            s += c;
        }
        for (char32_t c = 0xA1; c <= 0xFE; ++c) {
            s += c;
        }
        s += U' ';
        std::string utf8;
        // Two bytes are enough because no code here exceeds 0xFE. U+00E9, for example, gives 0xC0
        // | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        for (char32_t c : s) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return utf8;
    }();
    return text;
}

} // namespace

FontFreeType* FontFreeType::create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, float outline)
{
    auto* font = new (std::nothrow) FontFreeType(distanceFieldEnabled, outline);
    if (!font) {
        return nullptr;
    }
    font->_usedGlyphs = glyphs;
    if (glyphs == GlyphCollection::CUSTOM && customGlyphs) {
        font->_customGlyphs = customGlyphs;
    }
    if (font->createFontObject(fontName, fontSize)) {
        font->autorelease();
        return font;
    }
    // The font has not been autoreleased at this point, so it is deleted directly. Its destructor
    // gives back whatever createFontObject had taken before it failed.
    delete font;
    return nullptr;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, float outline)
    : _distanceFieldEnabled(distanceFieldEnabled)
{
    // The stroker belongs to the library running now, so the generation is recorded along with it.
    // _outlineSize is set even when no stroker can be made, and the later code tests that size to
    // tell outlined fonts from plain ones.
    if (outline > 0) {
        _outlineSize = outline * contentScaleFactor();
        if (initFreeType()) {
            _libraryGeneration = s_generation;
            if (FT_Stroker_New(s_library, &_stroker) == 0) {
                s_strokers.insert(_stroker);
                // The radius is in 26.6 fixed point: an outline of 1.5 at a scale factor of 2 is 3
                // pixels, passed as 192.
                FT_Stroker_Set(_stroker, static_cast<FT_Fixed>(_outlineSize * 64), FT_STROKER_LINECAP_ROUND,
                               FT_STROKER_LINEJOIN_ROUND, 0);
            } else {
                _stroker = nullptr;
            }
        }
    }
}

FontFreeType::~FontFreeType()
{
    // After a shutdown the face and stroker went with the old library; a later library is not
    // theirs, and neither is a data entry made for it.
    const bool alive = faceIsAlive();
    // Erasing the stroker from the set keeps a later shutdown from freeing it a second time.
    if (alive) {
        if (_stroker) {
            s_strokers.erase(_stroker);
            FT_Stroker_Done(_stroker);
        }
        if (_fontRef) {
            FT_Done_Face(_fontRef);
        }
    }
    // Comes after the face is closed, because the face reads from these bytes. The last font to
    // use the name removes the entry.
    if (_holdsFontData && _libraryGeneration == s_generation) {
        auto it = s_fontData.find(_fontName);
        if (it != s_fontData.end() && --it->second.referenceCount == 0) {
            s_fontData.erase(it);
        }
    }
}

// Methods that touch _fontRef ask this first: after a shutdown the pointer is still set, but the
// face behind it has been freed. A library started again does not bring it back, since the
// generation has moved on.
bool FontFreeType::faceIsAlive() const
{
    return s_initialized && _libraryGeneration == s_generation;
}

// Opens the face in a local variable and stores it in _fontRef only once everything has succeeded.
// Each failure after the opening closes the local face itself, so the destructor that create then
// runs finds _fontRef unset and does not close it again.
bool FontFreeType::createFontObject(const std::string& fontName, float fontSize)
{
    _fontName = fontName;
    // Has to precede the first failing return, because the destructor gives the data reference
    // back only when the generations match. With a stroker, the constructor has already recorded
    // the generation.
    if (!_stroker) {
        _libraryGeneration = s_generation;
    }
    auto it = s_fontData.find(fontName);
    if (it != s_fontData.end()) {
        it->second.referenceCount += 1;
    } else {
        // An unreadable file gets an entry and a count too. The failed font's destructor then
        // removes it, so a later attempt reads the file afresh.
        it = s_fontData.emplace(fontName, FontDataEntry{}).first;
        it->second.referenceCount = 1;
        it->second.data = FileUtils::getInstance()->getDataFromFile(fontName);
    }
    _holdsFontData = true;
    const Data& bytes = it->second.data;
    if (bytes.isNull()) {
        log("FontFreeType: cannot read %s", fontName.c_str());
        return false;
    }
    if (!initFreeType()) {
        log("FontFreeType: FreeType does not start, so %s is not opened", fontName.c_str());
        return false;
    }
    FT_Face face = nullptr;
    if (const FT_Error error =
            FT_New_Memory_Face(s_library, bytes.getBytes(), static_cast<FT_Long>(bytes.getSize()), 0, &face)) {
        log("FontFreeType: %s is not a font FreeType opens (error %d)", fontName.c_str(), error);
        return false;
    }
    // Once _ftf is set, glyph outlines come from the compact tables through loadCompactGlyph
    // instead of from FT_Load_Char.
    if (ftf_face_init(face, _ftf) != 0) {
        log("FontFreeType: %s has damaged compact glyph tables", fontName.c_str());
        FT_Done_Face(face);
        return false;
    }
    // FT_Select_Charmap returns nonzero on failure, so this block runs only for a face without a
    // usable Unicode map. It then tries the first map that has an encoding at all.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
        FT_Encoding found = FT_ENCODING_NONE;
        for (int i = 0; i < face->num_charmaps; ++i) {
            if (face->charmaps[i]->encoding != FT_ENCODING_NONE) {
                found = face->charmaps[i]->encoding;
                break;
            }
        }
        if (found == FT_ENCODING_NONE || FT_Select_Charmap(face, found)) {
            log("FontFreeType: %s has no character map to find its glyphs by", fontName.c_str());
            FT_Done_Face(face);
            return false;
        }
        // The atlas finds glyphs by Unicode or, through GBK, by GB2312 alone.
        if (found != FT_ENCODING_GB2312) {
            // An FT_Encoding packs four characters into one number, the first in the highest byte,
            // so the shifts by 24, 16 and 8 spell out its tag.
            log("FontFreeType: %s has no Unicode character map, only '%c%c%c%c'", fontName.c_str(),
                static_cast<char>(found >> 24), static_cast<char>(found >> 16), static_cast<char>(found >> 8),
                static_cast<char>(found));
            FT_Done_Face(face);
            return false;
        }
        _encoding = found;
    }
    // Character sizes are in 26.6 points, and at 72 dpi a point is one pixel. A size of 12 at a
    // scale factor of 2 becomes 24 pixels, or 1536.
    const auto size = static_cast<FT_F26Dot6>(static_cast<int>(fontSize * 64.0f * contentScaleFactor()));
    if (const FT_Error error = FT_Set_Char_Size(face, size, size, 72, 72)) {
        // A font of bitmaps only (colour emoji, PCF) comes in the sizes of its strikes alone.
        std::string strikes;
        // For a scalable face the loop does not run, so the list stays empty and the general
        // message below is logged. Adding 32 before the shift rounds to the nearest pixel: 12.5 px
        // is 800, and 832 >> 6 gives 13.
        for (int i = 0; !FT_IS_SCALABLE(face) && i < face->num_fixed_sizes; ++i) {
            strikes += (strikes.empty() ? "" : ", ") + std::to_string((face->available_sizes[i].y_ppem + 32) >> 6);
        }
        if (!strikes.empty()) {
            log("FontFreeType: %s has no glyphs of %g px, only bitmaps of %s px", fontName.c_str(),
                static_cast<double>(size) / 64, strikes.c_str());
        } else {
            log("FontFreeType: %s cannot be sized to %g px (error %d)", fontName.c_str(),
                static_cast<double>(size) / 64, error);
        }
        FT_Done_Face(face);
        return false;
    }
    _fontRef = face;
    // The descender is negative below the baseline, so subtracting it adds its depth. An ascender
    // of 960 and a descender of -256 give 1216 >> 6 = 19 pixels.
    _lineHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    return true;
}

// The order matters: strokers go while the library that made them still exists, and the font bytes
// go only after FT_Done_FreeType has closed the faces that read them. Fonts still alive keep stale
// pointers, and the raised generation is what stops them from using or freeing these.
void FontFreeType::shutdownFreeType()
{
    if (s_initialized) {
        for (FT_Stroker stroker : s_strokers) {
            FT_Stroker_Done(stroker);
        }
        s_strokers.clear();
        FT_Done_FreeType(s_library);
        s_library = nullptr;
        s_fontData.clear();
        s_initialized = false;
        s_generation += 1;
    }
}

// Makes the atlas once and returns the same one on later calls. A DYNAMIC font has no fixed text
// to prepare, and getGlyphCollection would return null for it. If the text does not convert to
// UTF-32, the atlas is still returned, without prepared letters.
FontAtlas* FontFreeType::createFontAtlas()
{
    if (_fontAtlas) {
        return _fontAtlas;
    }
    _fontAtlas = new (std::nothrow) FontAtlas(*this);
    if (_fontAtlas && _usedGlyphs != GlyphCollection::DYNAMIC) {
        std::u32string utf32;
        if (StringUtils::UTF8ToUTF32(getGlyphCollection(), utf32)) {
            _fontAtlas->prepareLetterDefinitions(utf32);
        }
    }
    return _fontAtlas;
}

// The pointer is borrowed. For CUSTOM it points into _customGlyphs and is good only while the font
// lives.
const char* FontFreeType::getGlyphCollection() const
{
    switch (_usedGlyphs) {
    case GlyphCollection::ASCII: return asciiGlyphs().c_str();
    case GlyphCollection::ASCII_LATIN1: return asciiLatin1Glyphs().c_str();
    case GlyphCollection::CUSTOM: return _customGlyphs.c_str();
    default: return nullptr;
    }
}

int* FontFreeType::getHorizontalKerningForTextUTF32(const std::u32string& text, int& outNumLetters) const
{
    if (!_fontRef || !faceIsAlive()) {
        return nullptr;
    }
    const bool hasKerning = FT_HAS_KERNING(_fontRef);
    return kerningArray(text, outNumLetters, [this, hasKerning](char32_t previous, char32_t letter) {
        return hasKerning ? getKerningForPair(previous, letter) : 0;
    });
}

// Looks the pair up by glyph index. Index 0 means that the face lacks the character, so such a
// pair gets no kerning. The result is in whole pixels: a delta of -128 becomes -2.
int FontFreeType::getKerningForPair(uint64_t first, uint64_t second) const
{
    if (!_fontRef || !faceIsAlive()) {
        return 0;
    }
    const FT_UInt a = FT_Get_Char_Index(_fontRef, static_cast<FT_ULong>(first));
    const FT_UInt b = FT_Get_Char_Index(_fontRef, static_cast<FT_ULong>(second));
    if (!a || !b) {
        return 0;
    }
    FT_Vector delta;
    if (FT_Get_Kerning(_fontRef, a, b, FT_KERNING_DEFAULT, &delta)) {
        return 0;
    }
    return static_cast<int>(delta.x >> 6);
}

int FontFreeType::getFontAscender() const
{
    if (!_fontRef || !faceIsAlive()) {
        return 0;
    }
    return static_cast<int>(_fontRef->size->metrics.ascender >> 6);
}

// FreeType's slot bitmap is used in place when it is tight 8-bit grey; anything else (mono or
// padded embedded bitmaps, our own renders) is copied into the font's buffer.
bool FontFreeType::keepTightBitmap(const FT_Bitmap& bitmap, GlyphImage& image)
{
    image.width = bitmap.width;
    image.rows = bitmap.rows;
    if (!sizeIsSane(image.width, image.rows)) {
        return false;
    }
    // A blank glyph such as a space counts as success with null pixels, so the caller can still
    // use its advance.
    if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer) {
        image.pixels = nullptr;
        return true;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch == static_cast<int>(bitmap.width) &&
        bitmap.num_grays == 256) {
        image.pixels = bitmap.buffer;
        return true;
    }
    // The conversion gives one byte per pixel but keeps the source's number of grey levels, which
    // the loop below stretches to 0..255. In a mono bitmap with 2 levels, 1 becomes 255; with 4
    // levels, 1 becomes 85 and 3 becomes 255. The max with 2 rules out a division by zero.
    FT_Bitmap grey;
    FT_Bitmap_Init(&grey);
    if (FT_Bitmap_Convert(s_library, &bitmap, &grey, 1) || grey.pixel_mode != FT_PIXEL_MODE_GRAY) {
        FT_Bitmap_Done(s_library, &grey);
        return false;
    }
    const int levels = std::max(2, static_cast<int>(grey.num_grays));
    _glyphPixels.assign(static_cast<size_t>(grey.width) * grey.rows, 0);
    for (unsigned y = 0; y < grey.rows; ++y) {
        const unsigned char* row = grey.buffer + static_cast<long>(y) * grey.pitch;
        for (unsigned x = 0; x < grey.width; ++x) {
            _glyphPixels[y * grey.width + x] = static_cast<unsigned char>(std::min(255, row[x] * 255 / (levels - 1)));
        }
    }
    image.width = grey.width;
    image.rows = grey.rows;
    // The pixels now lie in the font's own buffer, so the converted bitmap can be freed. They last
    // until the next glyph that is copied there.
    image.pixels = _glyphPixels.data();
    FT_Bitmap_Done(s_library, &grey);
    return true;
}

// Fills image with the pixels and metrics of one character, taking the compact path when the font
// has such tables. The pixels are borrowed from the slot or from _glyphPixels and must not be
// freed.
bool FontFreeType::loadGlyphImage(uint64_t charCode, FT_Int32 loadFlags, GlyphImage& image)
{
    if (_ftf) {
        FT_Glyph glyph = nullptr;
        if (!loadCompactGlyph(charCode, loadFlags, glyph, image.metrics)) {
            return false;
        }
        // With the last argument 1, success frees the outline glyph and puts the bitmap glyph in
        // its place. On failure glyph is still the outline, which is why it is released here.
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
            FT_Done_Glyph(glyph);
            return false;
        }
        const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        const bool ok = keepTightBitmap(bitmap, image);
        // A tight bitmap was used in place, but this one belongs to the glyph freed just below, so
        // it moves to the font's buffer first. A converted bitmap is there already.
        if (ok && image.pixels == bitmap.buffer && image.pixels) {
            _glyphPixels.assign(bitmap.buffer, bitmap.buffer + image.width * image.rows);
            image.pixels = _glyphPixels.data();
        }
        FT_Done_Glyph(glyph);
        return ok;
    }
    // Loaded and rendered in two steps so that an absurd glyph is refused before its bitmap
    // is allocated; the result is FT_LOAD_RENDER's.
    if (loadChar(charCode, loadFlags & ~FT_LOAD_RENDER)) {
        return false;
    }
    FT_GlyphSlot slot = _fontRef->glyph;
    image.embeddedBitmap = slot->format == FT_GLYPH_FORMAT_BITMAP;
    // The control box encloses all points, including those off the curve, so it is at least as
    // large as the drawn shape and quick to compute. It is in 26.6 units, hence the shifts.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if (!sizeIsSane((box.xMax - box.xMin) >> 6, (box.yMax - box.yMin) >> 6)) {
            return false;
        }
    }
    if ((loadFlags & FT_LOAD_RENDER) && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
        return false;
    }
    image.metrics = slot->metrics;
    return keepTightBitmap(slot->bitmap, image);
}

// A damaged hinting program fails every hinted load of the face while its outlines are sound,
// so the glyph is loaded again unhinted rather than dropped.
FT_Error FontFreeType::loadChar(uint64_t charCode, FT_Int32 loadFlags)
{
    const FT_Error error = FT_Load_Char(_fontRef, static_cast<FT_ULong>(charCode), loadFlags);
    // A load that was already unhinted, as for distance fields, has nothing left to try.
    if (error == 0 || (loadFlags & FT_LOAD_NO_HINTING)) {
        return error;
    }
    if (FT_Load_Char(_fontRef, static_cast<FT_ULong>(charCode), loadFlags | FT_LOAD_NO_HINTING)) {
        // Reports the error of the first load, not that of the retry.
        return error;
    }
    if (!_toldUnhinted) {
        _toldUnhinted = true;
        log("FontFreeType: %s fails to hint its glyphs (error %d), so they are drawn unhinted",
            _fontName.c_str(), error);
    }
    return 0;
}

// Builds an ordinary FreeType outline glyph from the compact tables, so the rendering and stroking
// code can treat it like any other. On success the caller owns glyph and must release it; the
// failures after it has been created release it here.
bool FontFreeType::loadCompactGlyph(uint64_t charCode, FT_Int32 loadFlags, FT_Glyph& glyph,
                                    FT_Glyph_Metrics& metrics)
{
    FTF_Outline decoded;
    const FT_UInt index = FT_Get_Char_Index(_fontRef, static_cast<FT_ULong>(charCode));
    if (ftf_read_glyph(*_ftf, index, loadFlags, decoded)) {
        return false;
    }
    if (FT_New_Glyph(s_library, FT_GLYPH_FORMAT_OUTLINE, &glyph)) {
        return false;
    }
    FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    const auto points = static_cast<FT_UInt>(decoded.points.size());
    const auto contours = static_cast<FT_Int>(decoded.contours.size());
    if (FT_Outline_New(s_library, points, contours, &outline)) {
        FT_Done_Glyph(glyph);
        glyph = nullptr;
        return false;
    }
    std::copy(decoded.points.begin(), decoded.points.end(), outline.points);
    std::copy(decoded.tags.begin(), decoded.tags.end(), outline.tags);
    std::copy(decoded.contours.begin(), decoded.contours.end(), outline.contours);

    // Metrics as the TrueType loader computes them from an outline and its phantom points.
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    metrics = FT_Glyph_Metrics{};
    metrics.width = box.xMax - box.xMin;
    metrics.height = box.yMax - box.yMin;
    metrics.horiBearingX = box.xMin;
    metrics.horiBearingY = box.yMax;
    // The first two phantom points mark the horizontal origin and advance, the other two the
    // vertical ones, so each advance is a difference between a pair.
    metrics.horiAdvance = decoded.phantom[1].x - decoded.phantom[0].x;
    metrics.vertAdvance = decoded.phantom[2].y - decoded.phantom[3].y;
    if (!sizeIsSane((box.xMax - box.xMin) >> 6, (box.yMax - box.yMin) >> 6)) {
        FT_Done_Glyph(glyph);
        glyph = nullptr;
        return false;
    }
    return true;
}

unsigned char* FontFreeType::getGlyphBitmap(uint64_t charCode, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    if (_distanceFieldEnabled) {
        flags |= FT_LOAD_NO_HINTING;
    }
    GlyphImage image;
    if (!_fontRef || !faceIsAlive() || !loadGlyphImage(charCode, flags, image)) {
        outRect.size = Size(0, 0);
        xAdvance = 0;
        return nullptr;
    }
    const FT_Glyph_Metrics& m = image.metrics;
    // FreeType measures the top of a glyph upwards from the baseline, while outRect has y growing
    // downwards, hence the minus sign. A horiBearingY of 640 is 10 pixels above the baseline and
    // gives an origin.y of -10.
    outRect.origin.x = static_cast<float>(m.horiBearingX >> 6);
    outRect.origin.y = static_cast<float>(-(m.horiBearingY >> 6));
    outRect.size = Size(static_cast<float>(m.width >> 6), static_cast<float>(m.height >> 6));
    xAdvance = static_cast<int>(m.horiAdvance >> 6);
    outWidth = image.width;
    outHeight = image.rows;
    if (_outlineSize > 0 && outWidth > 0 && outHeight > 0) {
        // The outline load below reuses FreeType's slot and the font's buffer.
        const std::vector<unsigned char> glyph(image.pixels, image.pixels + outWidth * outHeight);
        unsigned char* blend = nullptr;
        if (!blendWithOutline(charCode, glyph.data(), image.embeddedBitmap, outWidth, outHeight, outRect, blend)) {
            outRect.size = Size(0, 0);
            xAdvance = 0;
            return nullptr;
        }
        return blend;
    }
    return const_cast<unsigned char*>(image.pixels);
}

// The glyph's coverage (second byte) over its stroked outline (first byte), in one box. False
// when the outline cannot be made, unless the glyph is a bitmap with no outline at all (a colour
// emoji): it is drawn without one. True with a null image when the box is empty.
bool FontFreeType::blendWithOutline(uint64_t charCode, const unsigned char* glyph, bool embeddedBitmap,
                                    long& outWidth, long& outHeight, Rect& outRect, unsigned char*& blend)
{
    // Turns the rectangle back into FreeType's upward y so that both boxes can be compared. With
    // an origin.y of -10 and 12 rows, the glyph spans from glyphMinY = -12 + 10 = -2 to glyphMaxY
    // = 10.
    const long glyphWidth = outWidth;
    const long glyphHeight = outHeight;
    const long glyphMinX = static_cast<long>(outRect.origin.x);
    const long glyphMaxX = glyphMinX + glyphWidth;
    const long glyphMaxY = static_cast<long>(-outRect.origin.y);
    const long glyphMinY = -glyphHeight - static_cast<long>(outRect.origin.y);
    FT_BBox bbox;
    unsigned char* outline = getGlyphOutlineBitmap(charCode, bbox);
    if (!outline && !embeddedBitmap) {
        return false;
    }
    if (!outline) {
        // Without a stroke the glyph's own box stands in for the outline's, in 26.6 units like a
        // real one, so the code below needs no second case.
        bbox = FT_BBox{glyphMinX * 64, glyphMinY * 64, glyphMaxX * 64, glyphMaxY * 64};
    }
    const long outlineMinX = bbox.xMin >> 6;
    const long outlineMaxX = bbox.xMax >> 6;
    const long outlineMinY = bbox.yMin >> 6;
    const long outlineMaxY = bbox.yMax >> 6;
    const long outlineWidth = outlineMaxX - outlineMinX;
    const long outlineRows = outlineMaxY - outlineMinY;

    const long blendMinX = std::min(glyphMinX, outlineMinX);
    const long blendMaxY = std::max(glyphMaxY, outlineMaxY);
    const long width = std::max(glyphMaxX, outlineMaxX) - blendMinX;
    const long height = blendMaxY - std::min(glyphMinY, outlineMinY);

    outRect.origin.x = static_cast<float>(blendMinX);
    // Adding the outline size undoes the upward growth that the stroke caused. If a stroke of 2
    // pixels raises the top from 10 to 12, origin.y is -12 + 2 = -10, as it was without the
    // outline.
    outRect.origin.y = static_cast<float>(-blendMaxY) + _outlineSize;

    blend = nullptr;
    if (width >= 1 && height >= 1 && sizeIsSane(width, height)) {
        // Two bytes per pixel, zeroed so that whatever neither image covers stays empty. The size
        // limit keeps this to at most 2048 * 2048 * 2 = 8388608 bytes.
        blend = static_cast<unsigned char*>(calloc(static_cast<size_t>(width * height * 2), 1));
    }
    if (blend) {
        // Drops pixels outside the box, because the glyph's rectangle comes from its metrics and
        // its size from the bitmap, and rounding can make the two disagree.
        auto put = [&](long px, long py, long byte, unsigned char value) {
            if (px >= 0 && px < width && py >= 0 && py < height) {
                blend[(px + py * width) * 2 + byte] = value;
            }
        };
        for (long y = 0; outline && y < outlineRows; ++y) {
            for (long x = 0; x < outlineWidth; ++x) {
                put(outlineMinX - blendMinX + x, blendMaxY - outlineMaxY + y, 0, outline[x + y * outlineWidth]);
            }
        }
        for (long y = 0; y < glyphHeight; ++y) {
            for (long x = 0; x < glyphWidth; ++x) {
                put(glyphMinX - blendMinX + x, blendMaxY - glyphMaxY + y, 1, glyph[x + y * glyphWidth]);
            }
        }
    }
    outRect.size = Size(static_cast<float>(width), static_cast<float>(height));
    outWidth = width;
    outHeight = height;
    free(outline);
    return true;
}

// Renders the stroked outline of a character into a calloc'd grey buffer that the caller frees,
// and sets bbox to its box in 26.6 units. The box is meaningful only when the result is not null.
unsigned char* FontFreeType::getGlyphOutlineBitmap(uint64_t charCode, FT_BBox& bbox)
{
    if (!_fontRef || !faceIsAlive()) {
        return nullptr;
    }
    FT_Glyph glyph = nullptr;
    if (_ftf) {
        FT_Glyph_Metrics metrics;
        if (!loadCompactGlyph(charCode, FT_LOAD_NO_BITMAP, glyph, metrics)) {
            return nullptr;
        }
    } else {
        // FT_LOAD_NO_BITMAP asks for the outline even where the font has an embedded bitmap of
        // this size, since only an outline can be stroked.
        if (loadChar(charCode, FT_LOAD_NO_BITMAP)) {
            return nullptr;
        }
        if (_fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Get_Glyph(_fontRef->glyph, &glyph)) {
            return nullptr;
        }
    }
    // On failure the source glyph is left to us.
    if (FT_Glyph_Stroke(&glyph, _stroker, 1)) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    // Grid fitting rounds the box outwards to whole pixels, so the shifts by 6 lose nothing and no
    // edge of the stroke is cut off.
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
    const long width = (bbox.xMax - bbox.xMin) >> 6;
    const long rows = (bbox.yMax - bbox.yMin) >> 6;
    if (!sizeIsSane(width, rows)) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    // At least one byte is requested so that an empty box still gives a non-null buffer, because
    // null means failure to the caller.
    auto* buffer = static_cast<unsigned char*>(calloc(static_cast<size_t>(std::max(1L, width * rows)), 1));
    if (!buffer) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.buffer = buffer;
    bitmap.width = static_cast<unsigned>(width);
    bitmap.rows = static_cast<unsigned>(rows);
    bitmap.pitch = static_cast<int>(width);
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;

    FT_Raster_Params params;
    std::memset(&params, 0, sizeof(params));
    params.source = outline;
    params.target = &bitmap;
    params.flags = FT_RASTER_FLAG_AA;
    // Moves the lower left corner of the box to (0, 0), as the renderer draws relative to the
    // bitmap's own origin and would clip the rest.
    FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
    FT_Outline_Render(s_library, outline, &params);
    FT_Done_Glyph(glyph);
    return buffer;
}

void FontFreeType::copyGlyphToPage(unsigned char* dest, int posX, int posY, unsigned char* bitmap,
                                   long bitmapWidth, long bitmapHeight) const
{
    // Only the blend of an outlined font is a heap block to be freed. Without an outline the
    // pointer is borrowed from the slot or from _glyphPixels.
    if (!dest || !bitmap || posX < 0 || posY < 0) {
        if (_outlineSize > 0) {
            free(bitmap);
        }
        return;
    }
    // The page is the atlas's.
    const long pageWidth = FontAtlas::CacheTextureWidth;
    const long pageHeight = FontAtlas::CacheTextureHeight;
    // Clips the copy at the right and bottom page edges while still stepping through the source by
    // its full width. If posX lies beyond the page, columns is not positive and nothing is copied.
    auto copyRows = [&](const unsigned char* src, long width, long height, int bytesPerPixel) {
        const long columns = std::min<long>(width, pageWidth - posX);
        const long rows = std::min<long>(height, pageHeight - posY);
        for (long y = 0; y < rows && columns > 0; ++y) {
            const long to = ((posY + y) * pageWidth + posX) * bytesPerPixel;
            std::memcpy(dest + to, src + y * width * bytesPerPixel, static_cast<size_t>(columns * bytesPerPixel));
        }
    };
    if (_distanceFieldEnabled) {
        unsigned char* field = buildDistanceField(bitmap, static_cast<int>(bitmapWidth), static_cast<int>(bitmapHeight));
        if (field) {
            // The field is wider and taller than the glyph by the margin on both sides: a glyph of
            // 10 x 12 is copied as 16 x 18.
            const int spread = 2 * DistanceFieldSpread;
            copyRows(field, bitmapWidth + spread, bitmapHeight + spread, 1);
            free(field);
        }
    } else if (_outlineSize > 0) {
        // Two bytes per pixel, the layout made by blendWithOutline, so dest has to be a page of
        // that format too.
        copyRows(bitmap, bitmapWidth, bitmapHeight, 2);
        free(bitmap);
    } else {
        copyRows(bitmap, bitmapWidth, bitmapHeight, 1);
    }
}

} // namespace kite
