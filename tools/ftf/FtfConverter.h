/*
 * Converts a font in one call: convertFont() splits the file into tables, opens the same bytes in
 * FreeType, turns each glyph into records with its own GlyphWriter and gives the results to
 * installGlyphTables() to build the new file. The order of the glyph list matters, because a
 * glyph's position in it is its index. The first glyph that fails ends the work, and no font is
 * returned.
 */
#pragma once

// Turns an ordinary TrueType font into one whose glyphs are in the engine's compact format.
// Outlines are read through FreeType in font units: simple glyphs become anchor-free shapes,
// composites of plain offsets become references, any other composite is flattened. The font's
// y axis runs down from the ascender line in the compact format, so y' = ascender - y. No
// hinting: one hint byte 0 for every size.

#include "tools/ftf/FtfWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>

namespace ftf {

// error says why when ok is false, and font and glyphs are filled only on success. references
// counts component references, not glyphs, and may be above 0 after a failure.
struct ConvertResult {
    bool ok = false;
    std::string error;
    Bytes font;
    int glyphs = 0;
    int references = 0;
};

namespace detail {

inline bool fits16(long v) { return v >= -32768 && v <= 32767; }

// Expects the slot as loaded with FT_LOAD_NO_RECURSE. One component that is scaled, or placed by
// matching points instead of by an offset, rules out the whole glyph.
inline bool plainOffsets(FT_Face face, FT_UInt count)
{
    for (FT_UInt i = 0; i < count; ++i) {
        FT_Int index;
        FT_UInt flags;
        FT_Int arg1;
        FT_Int arg2;
        FT_Matrix m;
        if (FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &arg1, &arg2, &m)) {
            return false;
        }
        const FT_UInt scaled = FT_SUBGLYPH_FLAG_SCALE | FT_SUBGLYPH_FLAG_XY_SCALE | FT_SUBGLYPH_FLAG_2X2;
        if (!(flags & FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES) || (flags & scaled) || !fits16(arg1) || !fits16(arg2)) {
            return false;
        }
    }
    return true;
}

inline bool encodeOutline(const FT_Outline& o, long ascender, GlyphWriter& w, std::string& error)
{
    std::vector<Point> points;
    short contour = 0;
    for (short i = 0; i < o.n_points; ++i) {
        Point p;
        p.x = int(o.points[i].x);
        const long y = ascender - o.points[i].y;
        if (!fits16(o.points[i].x) || !fits16(y)) {
            error = "a coordinate does not fit 16 bits";
            return false;
        }
        p.y = int(y);
        p.flags = uint8_t(o.tags[i] & 3);
        // contours holds the index of each contour's last point, and 0x80 marks that point: ends
        // {3, 7} mark points 3 and 7.
        if (contour < o.n_contours && o.contours[contour] == i) {
            p.flags |= 0x80;
            ++contour;
        }
        points.push_back(p);
    }
    // A glyph without points, such as a space, writes no record and ends up zero bytes long.
    if (!points.empty()) {
        w.shape({}, points);
    }
    return true;
}

} // namespace detail

inline ConvertResult convertFont(FT_Library library, const Bytes& input)
{
    ConvertResult result;
    Tables tables;
    if (!readTables(input, tables) || !tables.count(tag("head")) || !tables.count(tag("glyf"))) {
        result.error = "not a TrueType font with outlines";
        return result;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, input.data(), FT_Long(input.size()), 0, &face)) {
        result.error = "FreeType cannot open the font";
        return result;
    }
    Header header;
    header.glyphCount = uint32_t(face->num_glyphs);
    header.emSize = face->units_per_EM;
    header.shift = 0;
    // 2048 gives shift 11; 1000 stops at 10, where 1024 differs from it, and is refused below.
    while (header.shift < 15 && (1u << header.shift) < header.emSize) {
        ++header.shift;
    }
    if ((1u << header.shift) != header.emSize) {
        FT_Done_Face(face);
        result.error = "units per em is not a power of two";
        return result;
    }
    std::vector<Bytes> glyphs;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        GlyphWriter w;
        if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE)) {
            result.error = "glyph " + std::to_string(g) + " does not load";
            break;
        }
        const FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_COMPOSITE && detail::plainOffsets(face, slot->num_subglyphs)) {
            const FT_UInt count = slot->num_subglyphs;
            for (FT_UInt i = 0; i < count; ++i) {
                FT_Int index;
                FT_UInt flags;
                FT_Int dx;
                FT_Int dy;
                FT_Matrix m;
                FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &dx, &dy, &m);
                RefValues values;
                if (dx != 0) {
                    values.set(4, dx);
                }
                if (dy != 0) {
                    // A component is already flipped about the ascender, so moving it up by dy
                    // lowers y': ascender - (y + dy) is y' - dy.
                    values.set(5, -dy);
                }
                w.reference(uint32_t(index), values);
                ++result.references;
            }
        } else {
            // Loading again without FT_LOAD_NO_RECURSE makes FreeType merge the components into
            // one outline, replacing what the slot held.
            if (slot->format == FT_GLYPH_FORMAT_COMPOSITE && FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE)) {
                result.error = "composite glyph " + std::to_string(g) + " does not load";
                break;
            }
            if (!detail::encodeOutline(face->glyph->outline, face->ascender, w, result.error)) {
                break;
            }
        }
        glyphs.push_back(w.finish());
    }
    FT_Done_Face(face);
    // A break above leaves the list short, with error already set.
    if (glyphs.size() != header.glyphCount) {
        return result;
    }
    result.font = installGlyphTables(tables, header, glyphs);
    result.glyphs = int(glyphs.size());
    result.ok = true;
    return result;
}

} // namespace ftf
