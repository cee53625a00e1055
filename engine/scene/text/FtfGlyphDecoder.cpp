/*
 * Decodes one glyph's records into a flat list of shapes, following references to other glyphs.
 * loadShapes walks a record and hands each item to readShape or readReference, and the latter
 * calls loadShapes again for the glyph it names. Edits stored with a reference are read first but
 * applied only once the referenced shapes exist. One DecodeContext travels through the whole
 * recursion, so its limits cover the complete expansion. Transforms are combined on the way down
 * and stored with each shape, while coordinates stay in grid units.
 */
#include "scene/text/FtfGlyphFormat.h"

#include <algorithm>
#include <new>

namespace kite {

namespace {

// References may nest; a cycle or a fan-out bomb must not run away.
constexpr int kMaxReferenceDepth = 16;
// Depth alone doesn't bound the work: two references per glyph over 16 levels already reach 65536
// glyphs. These totals stop such growth, and the point total includes anchors.
constexpr size_t kMaxDecodedShapes = 4096;
constexpr size_t kMaxDecodedPoints = 1 << 16;

// Products of transforms and coordinates wrap instead of overflowing: a hostile font gets
// nonsense outlines, never undefined arithmetic.
int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Product of two 26.6 values: 96 * 32 >> 6 = 48, that is 1.5 * 0.5 = 0.75. The shift rounds
// negative results downwards.
int64_t mul6(int64_t a, int64_t b)
{
    return wrapMul(a, b) >> 6;
}

// Big-endian reads bounded by one glyph record; a short read clears ok() and yields 0.
class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    bool ok() const { return _ok; }
    size_t position() const { return _pos; }
    // _pos never passes _size, so the subtraction can't wrap. After one failed read this stays
    // false, which lets callers read several fields and test ok() once.
    bool has(size_t bytes) const { return _ok && bytes <= _size - _pos; }

    uint8_t byte()
    {
        if (!has(1)) {
            _ok = false;
            return 0;
        }
        return _data[_pos++];
    }

    // Zero bytes read nothing and yield 0.
    uint64_t unsignedValue(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }

    // Width 1 is a signed byte, any other width a signed 16-bit value.
    int64_t value(int width)
    {
        if (width == 1) {
            return static_cast<int8_t>(byte());
        }
        return static_cast<int16_t>(static_cast<uint16_t>(unsignedValue(2)));
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
    bool _ok = true;
};

// One change to a point. op is the top two bits of the code: 0 copies a neighbour over the point,
// 1 replaces its flags, 2 moves it and 3 inserts a new point after it. The index counts anchors
// first, then outline points.
struct PointEdit {
    uint8_t op = 0;
    uint8_t code = 0; // the edit byte P
    uint32_t index = 0;
    int64_t x = 0;
    int64_t y = 0;
};

// Changes to one shape of a referenced glyph. In f, the low three bits count the point edits, 0x08
// widens their indices, 0x10 flips the drawing direction and the top three bits choose a transform
// change.
struct ShapeEdit {
    uint32_t shapeIndex = 0;
    uint8_t f = 0;
    FTF_Transform transform;
    std::vector<PointEdit> points;
};

// Totals for one top-level decode. They only grow, so a glyph referenced twice counts twice.
struct DecodeContext {
    const FTF_FaceRec& rec;
    size_t shapes = 0;
    size_t points = 0;
};

FT_Error loadShapes(DecodeContext& ctx, FTF_ShapeList& out, const FTF_Transform& t, uint64_t g, int depth);

bool readShape(DecodeContext& ctx, RecordReader& in, const FTF_Transform& t, FTF_ShapeList& out)
{
    const int cw = ctx.rec.coordWidth;
    const uint32_t a = in.byte();
    const uint32_t n = static_cast<uint32_t>(in.unsignedValue(2));
    const size_t total = static_cast<size_t>(a) + n;
    const size_t anchorBytes = (a > 0 && n > 0) ? n : 0;
    // The size is checked before anything is allocated. With 2 anchors, 3 points and one-byte
    // coordinates the body needs 5 * 3 + 3 = 18 bytes.
    if (!in.has(total * (2 * static_cast<size_t>(cw) + 1) + anchorBytes)) {
        return false;
    }
    ctx.shapes += 1;
    ctx.points += total;
    if (ctx.shapes > kMaxDecodedShapes || ctx.points > kMaxDecodedPoints) {
        return false;
    }
    auto shape = std::unique_ptr<FTF_ShapeRec>(new (std::nothrow) FTF_ShapeRec);
    if (!shape) {
        return false;
    }
    shape->anchorCount = a;
    shape->pointCount = n;
    shape->points.resize(total * 2);
    for (size_t i = 0; i < total * 2; ++i) {
        shape->points[i] = in.value(cw);
    }
    shape->flags.resize(total);
    for (size_t i = 0; i < total; ++i) {
        shape->flags[i] = in.byte();
    }
    if (anchorBytes > 0) {
        shape->anchorIndices.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            shape->anchorIndices[i] = in.byte();
            // Hinting and assembly index the anchors with this value unchecked, so it must be
            // below the anchor count.
            if (shape->anchorIndices[i] >= a) {
                return false;
            }
        }
    }
    // Kept beside the raw coordinates instead of being applied, so that later edits can still work
    // in grid units and change the transform.
    shape->transform = t;
    out.push_back(std::move(shape));
    return in.ok();
}

// Bit i of mask announces value i of xx, yx, xy, yy, dx, dy, scale.
void readTransformValues(RecordReader& in, uint8_t mask, int fw, int cw, FTF_Transform& t)
{
    int64_t* slots[7] = {&t.xx, &t.yx, &t.xy, &t.yy, &t.dx, &t.dy, &t.scale};
    for (int i = 0; i < 7; ++i) {
        if (mask & (1 << i)) {
            // Offsets are stored in whole grid units and become 26.6 here, while factors are 26.6
            // already. A mask of 0x11 reads xx and dx, and a stored dx of 3 becomes 192. Values
            // not announced keep what t held.
            const bool offset = (i == 4 || i == 5);
            *slots[i] = offset ? in.value(cw) * 64 : in.value(fw);
        }
    }
}

bool readEdit(RecordReader& in, int fw, int cw, ShapeEdit& edit, bool& more)
{
    const uint8_t e = in.byte();
    edit.shapeIndex = e & 0x3F;
    // The extended form takes its high part from the next byte: 0x45 followed by 0x01 names shape
    // 256 + 5 = 261.
    if (e & 0x40) {
        edit.shapeIndex = static_cast<uint32_t>(in.byte()) * 256 + (e & 0x3F);
    }
    more = (e & 0x80) != 0;
    edit.f = in.byte();
    // Values below 64 carry no transform. For example, 0x91 has top bits 4, so it reads dx; it
    // also flips the direction and announces one point edit.
    if (edit.f >= 64) {
        switch (edit.f >> 5) {
        case 2: edit.transform.xx = in.value(fw); break;
        case 3: edit.transform.yy = in.value(fw); break;
        case 4: edit.transform.dx = in.value(cw) * 64; break;
        case 5: edit.transform.dy = in.value(cw) * 64; break;
        case 6: edit.transform.scale = in.value(fw); break;
        default: readTransformValues(in, in.byte() & 0x7F, fw, cw, edit.transform); break;
        }
    }
    const int count = edit.f & 7;
    for (int i = 0; i < count; ++i) {
        PointEdit p;
        p.code = in.byte();
        p.index = p.code & 0x0F;
        if (edit.f & 0x08) {
            p.index = static_cast<uint32_t>(in.byte()) * 256 + (p.code & 0x0F);
        }
        p.op = p.code >> 6;
        if (p.op == 2) {
            // Bits 4 and 5 say which deltas are stored: both, x only, y only, or one value used
            // for both axes.
            switch ((p.code >> 4) & 3) {
            case 0: p.x = in.value(cw); p.y = in.value(cw); break;
            case 1: p.x = in.value(cw); break;
            case 2: p.y = in.value(cw); break;
            default: p.x = p.y = in.value(cw); break;
            }
        } else if (p.op == 3) {
            p.x = in.value(cw);
            p.y = in.value(cw);
        }
        edit.points.push_back(p);
    }
    return in.ok();
}

void applyPointEdit(FTF_ShapeRec& s, const PointEdit& p)
{
    const uint32_t a = s.anchorCount;
    const uint32_t total = a + s.pointCount;
    const bool anchored = !s.anchorIndices.empty();
    // An edit that names a missing point is skipped, and the rest of the glyph still decodes.
    if (p.index >= total) {
        return;
    }
    const uint32_t i = p.index;
    switch (p.op) {
    case 0: {
        if (i < a) {
            return;
        }
        // The point collapses onto its predecessor, or onto its successor if it is the first
        // outline point. It stays in the list, so later indices don't shift.
        const uint32_t from = (i == a) ? i + 1 : i - 1;
        if (from >= total || from < a) {
            return;
        }
        s.points[2 * i] = s.points[2 * from];
        s.points[2 * i + 1] = s.points[2 * from + 1];
        s.flags[i] = s.flags[from];
        if (anchored) {
            s.anchorIndices[i - a] = s.anchorIndices[from - a];
        }
        break;
    }
    // The whole flag byte is replaced, leaving just the lowest bit set or clear.
    case 1: s.flags[i] = (p.code >> 4) & 1; break;
    case 2:
        s.points[2 * i] = wrapAdd(s.points[2 * i], p.x);
        s.points[2 * i + 1] = wrapAdd(s.points[2 * i + 1], p.y);
        break;
    default: {
        if (i < a) {
            return;
        }
        const uint32_t k = i - a; // outline position of p
        s.points.insert(s.points.begin() + 2 * (i + 1), {p.x, p.y});
        s.flags.insert(s.flags.begin() + (i + 1), static_cast<uint8_t>((p.code >> 4) & 1));
        if (anchored) {
            // A new point shares the anchor of the point before it when bit 0x20 is set, otherwise
            // that of the point after it; after the last point this wraps to the first. The anchor
            // list must keep one entry per outline point.
            const uint32_t follower = (k + 1 < s.pointCount) ? k + 1 : 0;
            const uint8_t anchor = (p.code & 0x20) ? s.anchorIndices[k] : s.anchorIndices[follower];
            s.anchorIndices.insert(s.anchorIndices.begin() + (k + 1), anchor);
        }
        s.pointCount += 1;
        break;
    }
    }
}

void applyEdit(FTF_ShapeList& shapes, const ShapeEdit& edit, DecodeContext& ctx)
{
    if (edit.shapeIndex >= shapes.size()) {
        return;
    }
    FTF_ShapeRec& s = *shapes[edit.shapeIndex];
    if (edit.f & 0x10) {
        // Toggling lets flips from nested references cancel each other.
        s.reverse ^= 1;
    }
    if (edit.f >= 64) {
        // The edit's own transform acts first, then the one the shape already has.
        s.transform = ftf_combine(edit.transform, s.transform);
    }
    for (const PointEdit& p : edit.points) {
        if (p.op == 3) {
            // Insertions draw on the same point limit as decoded shapes. The early return leaves
            // the total above the limit, which readReference then turns into an error.
            if (++ctx.points > kMaxDecodedPoints) {
                return;
            }
        }
        applyPointEdit(s, p);
    }
}

FT_Error readReference(DecodeContext& ctx, RecordReader& in, uint8_t header, const FTF_Transform& t,
                       FTF_ShapeList& out, int depth)
{
    const int fw = ctx.rec.factorWidth;
    const int cw = ctx.rec.coordWidth;
    const uint64_t glyph = in.unsignedValue(header & 7);
    const uint8_t mask = in.byte();
    FTF_Transform c;
    readTransformValues(in, mask & 0x7F, fw, cw, c);
    std::vector<ShapeEdit> edits;
    if (mask & 0x80) {
        bool more = true;
        while (more && in.ok()) {
            ShapeEdit edit;
            if (!readEdit(in, fw, cw, edit, more)) {
                break;
            }
            edits.push_back(std::move(edit));
        }
    }
    // Tested before descending, so a truncated reference fails without decoding its target.
    if (!in.ok()) {
        return FT_Err_Invalid_Composite;
    }
    // A separate list makes the edits' shape indices count only what this reference produced,
    // including shapes from nested references.
    FTF_ShapeList fresh;
    const FT_Error error = loadShapes(ctx, fresh, ftf_combine(c, t), glyph, depth + 1);
    if (error) {
        return error;
    }
    for (const ShapeEdit& edit : edits) {
        applyEdit(fresh, edit, ctx);
    }
    if (ctx.points > kMaxDecodedPoints) {
        return FT_Err_Invalid_Composite;
    }
    for (auto& shape : fresh) {
        out.push_back(std::move(shape));
    }
    return 0;
}

FT_Error loadShapes(DecodeContext& ctx, FTF_ShapeList& out, const FTF_Transform& t, uint64_t g, int depth)
{
    const FTF_FaceRec& rec = ctx.rec;
    if (g >= rec.glyphCount) {
        return FT_Err_Invalid_Glyph_Index;
    }
    if (depth > kMaxReferenceDepth) {
        return FT_Err_Invalid_Composite;
    }
    // 'loca' and the glyph table bound every record.
    if (g + 1 >= rec.locations.size()) {
        return FT_Err_Invalid_Composite;
    }
    const uint32_t start = rec.locations[g];
    const uint32_t end = rec.locations[g + 1];
    if (end < start || end > rec.glyphTable.size()) {
        return FT_Err_Invalid_Composite;
    }
    // Equal offsets mean a glyph without an outline, such as a space, which is not an error.
    if (end == start) {
        return 0;
    }
    RecordReader in(rec.glyphTable.data() + start, end - start);
    bool more = true;
    while (more) {
        const uint8_t header = in.byte();
        if (!in.ok()) {
            return FT_Err_Invalid_Composite;
        }
        // Bit 0x40 announces another item after this one, and bit 0x80 tells a shape from a
        // reference.
        more = (header & 0x40) != 0;
        if (header & 0x80) {
            if (!readShape(ctx, in, t, out)) {
                return FT_Err_Invalid_Composite;
            }
        } else {
            const FT_Error error = readReference(ctx, in, header, t, out, depth);
            if (error) {
                return error;
            }
        }
    }
    return 0;
}

} // namespace

// The order matters. If c moves by dx = 128 and t halves with xx = 32 and adds dx = 64, the result
// is 64 + (128 * 32 >> 6) = 128. scale is multiplied separately because it sizes offsets from
// anchors, which don't take the matrix.
FTF_Transform ftf_combine(const FTF_Transform& c, const FTF_Transform& t)
{
    FTF_Transform r;
    r.xx = wrapAdd(mul6(c.xx, t.xx), mul6(c.yx, t.xy));
    r.yx = wrapAdd(mul6(c.xx, t.yx), mul6(c.yx, t.yy));
    r.xy = wrapAdd(mul6(c.xy, t.xx), mul6(c.yy, t.xy));
    r.yy = wrapAdd(mul6(c.xy, t.yx), mul6(c.yy, t.yy));
    r.dx = wrapAdd(t.dx, wrapAdd(mul6(c.dx, t.xx), mul6(c.dy, t.xy)));
    r.dy = wrapAdd(t.dy, wrapAdd(mul6(c.dx, t.yx), mul6(c.dy, t.yy)));
    r.scale = mul6(t.scale, c.scale);
    return r;
}

FT_Error ftf_load_shapes(const FTF_FaceRec& rec, FTF_ShapeList& shapes, const FTF_Transform& t, uint64_t g)
{
    DecodeContext ctx{rec};
    // Decoding into a local list leaves the caller's shapes untouched when any part fails.
    FTF_ShapeList decoded;
    const FT_Error error = loadShapes(ctx, decoded, t, g, 0);
    if (error) {
        return error;
    }
    for (auto& shape : decoded) {
        shapes.push_back(std::move(shape));
    }
    return 0;
}

} // namespace kite
