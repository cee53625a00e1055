/*
 * Reads the compact tables when a face is opened and turns single glyphs into finished FreeType
 * outlines. ftf_face_init checks the header once and builds the record that later calls rely on
 * for non-empty hints and a power-of-two em. ftf_read_glyph then has the shapes decoded, scales
 * them in place, snaps them to the pixel grid and joins them into one outline. That order is
 * fixed: hinting expects 26.6 pixels, and anchors and offsets are snapped separately before
 * assembly adds them. Advances are worked out before decoding, so a glyph whose records fail still
 * keeps its width.
 */
#include "scene/text/FtfGlyphFormat.h"

#include FT_ADVANCES_H
#include FT_IMAGE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <climits>

namespace kite {

namespace {

constexpr FT_ULong kTagFTFH = FT_MAKE_TAG('F', 'T', 'F', 'H');
constexpr FT_ULong kTagFTFG = FT_MAKE_TAG('F', 'T', 'F', 'G');

int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Adds in unsigned arithmetic so that extreme coordinates wrap instead of overflowing.
int64_t wrapSum(std::initializer_list<int64_t> terms)
{
    uint64_t sum = 0;
    for (int64_t t : terms) {
        sum += static_cast<uint64_t>(t);
    }
    return static_cast<int64_t>(sum);
}

FT_Error loadTable(FT_Face face, FT_ULong tag, std::vector<uint8_t>& out)
{
    FT_ULong length = 0;
    // With no buffer and a zero length, FreeType reports just the table's size; the second call
    // fills the buffer. An empty table returns early, since a zero length would merely ask for the
    // size again.
    FT_Error error = FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
    if (error) {
        return error;
    }
    out.assign(length, 0);
    if (length == 0) {
        return 0;
    }
    return FT_Load_Sfnt_Table(face, tag, 0, out.data(), &length);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The FTFH header, hint table and override bytes, each read inside the table.
FT_Error readHeader(const std::vector<uint8_t>& t, FTF_FaceRec& rec)
{
    if (t.size() < 18) {
        return FT_Err_Invalid_Table;
    }
    rec.version = be32(&t[0]);
    rec.glyphCount = be32(&t[4]);
    rec.emSize = be16(&t[8]);
    rec.shift = t[10];
    rec.valueWidths = t[11];
    rec.xOrigin = static_cast<int16_t>(be16(&t[12]));
    rec.yOrigin = static_cast<int16_t>(be16(&t[14]));
    rec.firstPpem = t[16];
    rec.lastPpem = t[17];
    // Guarantees at least one hint byte, which hintFor needs when it takes the first or last one.
    if (rec.lastPpem < rec.firstPpem) {
        return FT_Err_Invalid_Table;
    }
    size_t pos = 18;
    const size_t hintCount = static_cast<size_t>(rec.lastPpem - rec.firstPpem) + 1;
    // Covers the hint bytes and the four-byte override count together. Sizes 9 to 20 need 12 hint
    // bytes, so the table must have at least 18 + 12 + 4 = 34 bytes.
    if (t.size() - pos < hintCount + 4) {
        return FT_Err_Invalid_Table;
    }
    rec.hints.assign(t.begin() + static_cast<long>(pos), t.begin() + static_cast<long>(pos + hintCount));
    pos += hintCount;
    rec.overrideCount = be32(&t[pos]);
    pos += 4;
    // The first glyph number and the override bytes are present only when the count isn't zero.
    if (rec.overrideCount != 0) {
        if (t.size() - pos < 4) {
            return FT_Err_Invalid_Table;
        }
        rec.overrideFirst = be32(&t[pos]);
        pos += 4;
        if (t.size() - pos < rec.overrideCount) {
            return FT_Err_Invalid_Table;
        }
        rec.overrides.assign(t.begin() + static_cast<long>(pos),
                             t.begin() + static_cast<long>(pos + rec.overrideCount));
    }
    return 0;
}

FT_Error readLocations(FT_Face face, FTF_FaceRec& rec)
{
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    std::vector<uint8_t> loca;
    const FT_Error error = loadTable(face, TTAG_loca, loca);
    if (error) {
        return error;
    }
    const bool longOffsets = head->Index_To_Loc_Format != 0;
    const size_t entries = loca.size() / (longOffsets ? 4 : 2);
    rec.locations.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        // The short form stores half offsets, so 18 stands for byte 36. Order and range aren't
        // checked here; the decoder does that for each glyph it opens.
        rec.locations[i] = longOffsets ? be32(&loca[4 * i]) : 2u * be16(&loca[2 * i]);
    }
    return 0;
}

// Sizes outside the table's range use the nearest end. With a range of 9 to 20, size 14 takes
// entry 5 and size 40 takes the last.
uint8_t hintFor(const FTF_FaceRec& rec, unsigned ppem)
{
    if (ppem <= rec.firstPpem) {
        return rec.hints.front();
    }
    if (ppem >= rec.lastPpem) {
        return rec.hints.back();
    }
    return rec.hints[ppem - rec.firstPpem];
}

// Factors shared by all shapes of a glyph. xp and yp are pixels per em, or units per em / 64 for
// unscaled loading, and shift is the base-2 logarithm of the grid's em.
struct Scale {
    int64_t xp;
    int64_t yp;
    int64_t ascender;
    int shift;
    int64_t xOrigin;
    int64_t yOrigin;
};

// Anchors (or all points of a shape without anchors) take the whole transform; offsets only
// its scale. y runs down from the ascender line in the font and up in the result.
void scaleShape(FTF_ShapeRec& s, const Scale& k)
{
    const FTF_Transform& m = s.transform;
    const uint32_t positioned = s.anchorCount > 0 ? s.anchorCount : s.pointCount;
    const uint32_t total = s.anchorCount + s.pointCount;
    for (uint32_t i = 0; i < total; ++i) {
        int64_t& x = s.points[2 * i];
        int64_t& y = s.points[2 * i + 1];
        // Copies are needed because x is overwritten before y is computed from both.
        const int64_t px = x;
        const int64_t py = y;
        if (i < positioned) {
            // With an em of 1024 (shift 10) at 16 pixels, grid position 512 gives 64 * 16 * 512 >>
            // 10 = 512, which is 8 pixels in 26.6. All terms are summed before the one shift, so
            // the fraction is dropped only once.
            x = wrapSum({wrapMul(wrapMul(m.xx, k.xp), px), wrapMul(wrapMul(m.xy, k.xp), py), wrapMul(m.dx, k.xp),
                         wrapMul(64 * k.xp, k.xOrigin)}) >>
                k.shift;
            // The ascender is already in output units, so it is shifted up first to survive the
            // common shift down.
            y = wrapSum({wrapMul(k.ascender, int64_t(1) << k.shift), -wrapMul(64 * k.yp, k.yOrigin),
                         -wrapMul(m.dy, k.yp), -wrapMul(wrapMul(m.yx, k.yp), px),
                         -wrapMul(wrapMul(m.yy, k.yp), py)}) >>
                k.shift;
        } else {
            // Offsets are relative to an anchor, so origin and translation are left out; they come
            // in once through the anchor.
            x = wrapMul(wrapMul(m.scale, k.xp), px) >> k.shift;
            y = wrapMul(wrapMul(-m.scale, k.yp), py) >> k.shift;
        }
    }
}

void hintShape(FTF_ShapeRec& s, uint8_t hx, uint8_t hy)
{
    // Shapes without anchors are left exactly as scaled.
    if (s.anchorCount == 0) {
        return;
    }
    for (uint32_t i = 0; i < s.anchorCount; ++i) {
        FT_Vector v{static_cast<FT_Pos>(s.points[2 * i]), static_cast<FT_Pos>(s.points[2 * i + 1])};
        ftf_hint_point(true, hx, hy, s.flags[i], v);
        s.points[2 * i] = v.x;
        s.points[2 * i + 1] = v.y;
    }
    for (uint32_t j = 0; j < s.pointCount; ++j) {
        const uint32_t i = s.anchorCount + j;
        // An outline point is snapped by its anchor's flags, not its own. The low two flag bits
        // choose the hinted axes on an anchor but the curve type on an outline point.
        const uint8_t anchorFlags = s.flags[s.anchorIndices.empty() ? 0 : s.anchorIndices[j]];
        FT_Vector v{static_cast<FT_Pos>(s.points[2 * i]), static_cast<FT_Pos>(s.points[2 * i + 1])};
        ftf_hint_point(false, hx, hy, anchorFlags, v);
        s.points[2 * i] = v.x;
        s.points[2 * i + 1] = v.y;
    }
}

// False when the outline would not fit FreeType's 16-bit point and contour counts.
bool assemble(const FTF_ShapeList& shapes, FTF_Outline& out)
{
    for (const auto& sp : shapes) {
        const FTF_ShapeRec& s = *sp;
        // A scale of zero removes the whole shape, even one without anchors whose points don't use
        // scale. A reference can hide part of a glyph this way.
        if (s.transform.scale == 0 || s.pointCount == 0) {
            continue;
        }
        const bool anchored = s.anchorCount > 0 && !s.anchorIndices.empty();
        for (uint32_t step = 0; step < s.pointCount; ++step) {
            // Emitting the points backwards reverses the contour's direction, which decides
            // whether it fills or cuts out under a nonzero winding rule.
            const uint32_t j = s.reverse ? s.pointCount - 1 - step : step;
            const uint32_t i = s.anchorCount + j;
            int64_t x = s.points[2 * i];
            int64_t y = s.points[2 * i + 1];
            if (anchored) {
                const uint32_t a = s.anchorIndices[j];
                x = wrapSum({x, s.points[2 * a]});
                y = wrapSum({y, s.points[2 * a + 1]});
            }
            const uint8_t flag = s.flags[i];
            const bool last = step + 1 == s.pointCount;
            out.points.push_back(FT_Vector{static_cast<FT_Pos>(x), static_cast<FT_Pos>(y)});
            // These two bits are FreeType's point tag: 1 on the curve, 0 a quadratic control
            // point, 2 a cubic one.
            out.tags.push_back(static_cast<char>(flag & 3));
            // The shape's last point closes a contour even without the 0x80 mark, so no contour
            // runs on into the next shape.
            if (last || (flag & 0x80)) {
                // The index still fits a short here: the check below has kept earlier sizes at or
                // under SHRT_MAX, so the newest index is at most SHRT_MAX.
                out.contours.push_back(static_cast<short>(out.points.size() - 1));
            }
            if (out.points.size() > SHRT_MAX || out.contours.size() > SHRT_MAX) {
                return false;
            }
        }
    }
    return true;
}

void roundToCentre(FT_Pos& v)
{
    // Moves to the centre of the pixel the value lies in: 70 becomes 96, and -10 becomes -32.
    v = (v & ~FT_Pos(63)) | 32;
}

} // namespace

FT_Error ftf_face_init(FT_Face face, std::unique_ptr<FTF_FaceRec>& out)
{
    out.reset();
    if (!face || !FT_IS_SFNT(face)) {
        return 0;
    }
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    // Any other face is left to FreeType, and the empty result tells the caller so.
    if (!head || static_cast<uint16_t>(head->Glyph_Data_Format) != kFtfGlyphDataFormat) {
        return 0;
    }
    auto rec = std::make_unique<FTF_FaceRec>();
    // The record only borrows the face, so the face must stay open as long as the record is used.
    rec->face = face;
    std::vector<uint8_t> header;
    FT_Error error = loadTable(face, kTagFTFH, header);
    if (!error) {
        error = readHeader(header, *rec);
    }
    if (error) {
        return error;
    }
    // Scaling divides by the em with a shift, so the em must be exactly that power of two: shift
    // 10 requires 1024. Testing the shift first keeps the 1u << shift expression defined.
    if (rec->shift > 15 || rec->emSize != (1u << rec->shift)) {
        return FT_Err_Invalid_PPem;
    }
    if (rec->version != 0x00010000) {
        return FT_Err_Invalid_Version;
    }
    // The high nibble sets the width of factors and the low one that of coordinates. 0x12 means
    // one-byte factors and two-byte coordinates.
    rec->factorWidth = (rec->valueWidths >> 4) == 1 ? 1 : 2;
    rec->coordWidth = (rec->valueWidths & 15) == 1 ? 1 : 2;
    // Computed in 64 bits so that a range near the top of the 32-bit numbers doesn't wrap. With no
    // overrides the value is meaningless, so readers test the count first.
    rec->overrideLast = uint64_t(rec->overrideFirst) + rec->overrideCount - 1;
    error = readLocations(face, *rec);
    if (!error) {
        error = loadTable(face, kTagFTFG, rec->glyphTable);
    }
    if (error) {
        return error;
    }
    out = std::move(rec);
    return 0;
}

// The top two bits of an axis byte come first: 2 centres every point, 1 only anchors. Otherwise
// the point's flag and the axis's enable bit must both be set, and the kind chooses the nearest
// pixel edge (2) or the pixel centre (1). x uses bits 3 to 5 and y bits 0 to 2.
void ftf_hint_point(bool anchor, uint8_t hx, uint8_t hy, uint8_t flags, FT_Vector& point)
{
    if ((hx >> 6) == 2 || (anchor && (hx >> 6) == 1)) {
        roundToCentre(point.x);
    } else if ((flags & 1) && (hx & 0x20)) {
        const int kind = (hx >> 3) & 3;
        if (kind == 2) {
            point.x = (point.x + 32) & ~FT_Pos(63);
        } else if (kind == 1) {
            roundToCentre(point.x);
        }
    }
    if ((hy >> 6) == 2 || (anchor && (hy >> 6) == 1)) {
        roundToCentre(point.y);
    } else if ((flags & 2) && (hy & 0x04)) {
        const int kind = hy & 3;
        if (kind == 2) {
            point.y = (point.y + 32) & ~FT_Pos(63);
        } else if (kind == 1) {
            roundToCentre(point.y);
        }
    }
}

FT_Error ftf_read_glyph(const FTF_FaceRec& rec, FT_UInt glyphIndex, FT_Int32 loadFlags, FTF_Outline& out)
{
    out = FTF_Outline();
    if (glyphIndex >= rec.glyphCount) {
        return FT_Err_Invalid_Glyph_Index;
    }
    FT_Face face = rec.face;
    const bool noScale = (loadFlags & FT_LOAD_NO_SCALE) != 0;
    if (!noScale && !face->size) {
        return FT_Err_Invalid_Size_Handle;
    }
    Scale k{};
    if (noScale) {
        // Makes the pixel formulas yield font units: with 2048 units per em the factor is 32, and
        // 64 * 32 equals the em again.
        k.xp = k.yp = face->units_per_EM / 64;
        k.ascender = face->ascender;
    } else {
        k.xp = face->size->metrics.x_ppem;
        k.yp = face->size->metrics.y_ppem;
        // Rounded down to a whole pixel because y is measured from this line: 800 becomes 768, or
        // 12 pixels.
        k.ascender = face->size->metrics.ascender & ~FT_Pos(63);
    }
    k.shift = rec.shift;
    k.xOrigin = rec.xOrigin;
    k.yOrigin = rec.yOrigin;

    FT_Fixed advance = 0;
    FT_Fixed vertical = 0;
    FT_Get_Advance(face, glyphIndex, FT_LOAD_NO_SCALE, &advance);
    if (FT_HAS_VERTICAL(face)) {
        FT_Get_Advance(face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_VERTICAL_LAYOUT, &vertical);
    }
    const int64_t upem = face->units_per_EM;
    // At 16 pixels per em, an advance of 512 in an em of 1024 gives 512, or 8 pixels. Phantom
    // points 0 and 2 stay at the origin, so these two hold the advances; the vertical one is
    // negative because y points up.
    out.phantom[1].x = upem ? static_cast<FT_Pos>(64 * k.xp * advance / upem) : 0;
    out.phantom[3].y = upem ? static_cast<FT_Pos>(-(64 * k.yp * vertical / upem)) : 0;

    FTF_ShapeList shapes;
    if (ftf_load_shapes(rec, shapes, FTF_Transform(), glyphIndex) != 0) {
        return 0; // a malformed record is an empty glyph
    }
    uint8_t hx = 0;
    uint8_t hy = 0;
    if (!noScale) {
        hx = hintFor(rec, static_cast<unsigned>(k.xp));
        hy = hintFor(rec, static_cast<unsigned>(k.yp));
        if (rec.overrideCount != 0 && glyphIndex >= rec.overrideFirst && glyphIndex <= rec.overrideLast) {
            const uint8_t o = rec.overrides[glyphIndex - rec.overrideFirst];
            const int threshold = o & 0x3F;
            // The low six bits are the largest size at which the override applies. The vertical
            // rule is tried first and wins when both match. The value 5 centres flagged points in
            // y and 40 does the same in x, with the other axis left unhinted.
            if ((o & 0x80) && k.yp <= threshold) {
                hx = 0;
                hy = 5;
            } else if ((o & 0x40) && k.xp <= threshold) {
                hx = 40;
                hy = 0;
            }
        }
    }
    for (auto& shape : shapes) {
        scaleShape(*shape, k);
        if (!noScale) {
            hintShape(*shape, hx, hy);
        }
    }
    // A partly filled outline must not reach the caller. If the counts exceed FreeType's limits,
    // the glyph comes back empty with its advances.
    FTF_Outline assembled;
    if (assemble(shapes, assembled)) {
        out.points = std::move(assembled.points);
        out.tags = std::move(assembled.tags);
        out.contours = std::move(assembled.contours);
    }
    return 0;
}

} // namespace kite
