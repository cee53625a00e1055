#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <vector>

// The engine's compact glyph format inside TrueType files. A face whose head table says
// glyph-data format 0x4654 keeps its outlines in the "FTFH" (header, hint bytes) and "FTFG"
// (glyph records, located through 'loca') tables instead of 'glyf'. Stock FreeType does not
// know the format, so the font loader decodes such glyphs here into a finished 26.6 outline
// and lets FreeType rasterise and stroke it; everything else of the face (character map,
// metrics, kerning) is FreeType's as usual.
namespace kite {

constexpr uint16_t kFtfGlyphDataFormat = 0x4654;

// Seven 26.6 values; (x, y) maps to (xx·x + xy·y + dx, yx·x + yy·y + dy).
struct FTF_Transform {
    int64_t xx = 64;
    int64_t yx = 0;
    int64_t xy = 0;
    int64_t yy = 64;
    int64_t dx = 0;
    int64_t dy = 0;
    int64_t scale = 64;
};

// One decoded shape: anchors first, then outline points (offsets from their anchor when the
// shape has anchors, positions otherwise), in grid units.
struct FTF_ShapeRec {
    FTF_Transform transform;
    uint8_t reverse = 0;
    uint32_t anchorCount = 0;
    uint32_t pointCount = 0;
    std::vector<uint8_t> anchorIndices; // one per outline point, when there are anchors
    std::vector<uint8_t> flags;         // one per point, anchors included
    std::vector<int64_t> points;        // x, y per point, anchors included
};

using FTF_ShapeList = std::vector<std::unique_ptr<FTF_ShapeRec>>;

// What a face's opening reads of its glyph tables; lives as long as the face.
struct FTF_FaceRec {
    FT_Face face = nullptr;

    uint32_t version = 0;
    uint32_t glyphCount = 0;
    uint16_t emSize = 0;
    uint8_t shift = 0;
    uint8_t valueWidths = 0;
    int16_t xOrigin = 0;
    int16_t yOrigin = 0;
    uint8_t firstPpem = 0;
    uint8_t lastPpem = 0;
    std::vector<uint8_t> hints;

    uint32_t overrideCount = 0;
    uint32_t overrideFirst = 0;
    uint64_t overrideLast = 0;
    std::vector<uint8_t> overrides;

    int factorWidth = 2; // bytes of xx, yx, xy, yy and scale
    int coordWidth = 2;  // bytes of coordinates and offsets

    std::vector<uint32_t> locations; // 'loca', one entry per glyph plus the end
    std::vector<uint8_t> glyphTable; // "FTFG"
};

// A finished glyph in 26.6 pixels, y up, ready for FT_Outline.
struct FTF_Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Vector phantom[4] = {};
};

// Takes over faces in the compact format. Returns 0 with `out` empty for any other face,
// 0 with `out` set when the tables were read, or the FreeType error that ends the opening.
FT_Error ftf_face_init(FT_Face face, std::unique_ptr<FTF_FaceRec>& out);

// The outline of one glyph at the face's current size (or in font units with
// FT_LOAD_NO_SCALE). A glyph at or above the header's glyph count is refused with
// FT_Err_Invalid_Glyph_Index; a malformed record gives an empty outline, never a read outside
// its table.
FT_Error ftf_read_glyph(const FTF_FaceRec& rec, FT_UInt glyphIndex, FT_Int32 loadFlags, FTF_Outline& out);

// Decodes glyph g's records into `shapes` under transform t (references expanded).
FT_Error ftf_load_shapes(const FTF_FaceRec& rec, FTF_ShapeList& shapes, const FTF_Transform& t, uint64_t g);

// C applied first, then T; every product shifted right by 6.
FTF_Transform ftf_combine(const FTF_Transform& c, const FTF_Transform& t);

// Grid snapping of one 26.6 point by the hint bytes of its axis and the point's flags.
void ftf_hint_point(bool anchor, uint8_t hx, uint8_t hy, uint8_t flags, FT_Vector& point);

} // namespace kite
