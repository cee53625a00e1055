#pragma once

// Encoders for the engine's compact glyph tables ("FTFH" and "FTFG"). Header-only: the
// converter uses them, and tests use them to write glyphs no converter would.

#include "tools/ftf/Sfnt.h"

#include <utility>

namespace ftf {

struct Header {
    uint32_t version = 0x00010000;
    uint32_t glyphCount = 0;
    uint16_t emSize = 2048;
    uint8_t shift = 11;
    uint8_t valueWidths = 0x22; // factors and coordinates 16-bit
    int16_t xOrigin = 0;
    int16_t yOrigin = 0;
    uint8_t firstPpem = 0;
    uint8_t lastPpem = 0;
    Bytes hints = {0}; // lastPpem - firstPpem + 1 bytes
    uint32_t overrideFirst = 0;
    Bytes overrides;
};

inline Bytes encodeHeader(const Header& h)
{
    Bytes b;
    put32(b, h.version);
    put32(b, h.glyphCount);
    put16(b, h.emSize);
    put8(b, h.shift);
    put8(b, h.valueWidths);
    put16(b, uint16_t(h.xOrigin));
    put16(b, uint16_t(h.yOrigin));
    put8(b, h.firstPpem);
    put8(b, h.lastPpem);
    b.insert(b.end(), h.hints.begin(), h.hints.end());
    put32(b, uint32_t(h.overrides.size()));
    if (!h.overrides.empty()) {
        put32(b, h.overrideFirst);
        b.insert(b.end(), h.overrides.begin(), h.overrides.end());
    }
    return b;
}

// A value of the given byte width: 1 is a signed byte, anything else signed 16-bit.
inline void putValue(Bytes& b, int width, int v)
{
    if (width == 1) {
        put8(b, uint32_t(int8_t(v)));
    } else {
        put16(b, uint32_t(uint16_t(int16_t(v))));
    }
}

struct Point {
    int x = 0;
    int y = 0;
    uint8_t flags = 1; // on-curve
};

// The transform values of a reference, each optional (xx, yx, xy, yy, dx, dy, scale).
struct RefValues {
    uint8_t mask = 0;
    int values[7] = {64, 0, 0, 64, 0, 0, 64};
    void set(int index, int v)
    {
        mask |= uint8_t(1 << index);
        values[index] = v;
    }
};

// One glyph record: a sequence of shape and reference records.
class GlyphWriter {
public:
    explicit GlyphWriter(int factorWidth = 2, int coordWidth = 2) : _fw(factorWidth), _cw(coordWidth) {}

    // anchors may be empty; then points are positions. anchorOf gives each point's anchor.
    void shape(const std::vector<Point>& anchors, const std::vector<Point>& points,
               const std::vector<uint8_t>& anchorOf = {})
    {
        Bytes r;
        put8(r, 0x80);
        put8(r, uint32_t(anchors.size()));
        put16(r, uint32_t(points.size()));
        for (const Point& p : anchors) {
            putValue(r, _cw, p.x);
            putValue(r, _cw, p.y);
        }
        for (const Point& p : points) {
            putValue(r, _cw, p.x);
            putValue(r, _cw, p.y);
        }
        for (const Point& p : anchors) {
            put8(r, p.flags);
        }
        for (const Point& p : points) {
            put8(r, p.flags);
        }
        if (!anchors.empty() && !points.empty()) {
            for (size_t i = 0; i < points.size(); ++i) {
                put8(r, i < anchorOf.size() ? anchorOf[i] : 0);
            }
        }
        _records.push_back(std::move(r));
    }

    // edits: raw edit records, appended after the values (mask bit 7 is set when present).
    void reference(uint32_t glyph, const RefValues& values = {}, const Bytes& edits = {})
    {
        Bytes r;
        put8(r, 2);
        put16(r, glyph);
        put8(r, values.mask | (edits.empty() ? 0 : 0x80));
        for (int i = 0; i < 7; ++i) {
            if (values.mask & (1 << i)) {
                putValue(r, (i == 4 || i == 5) ? _cw : _fw, values.values[i]);
            }
        }
        r.insert(r.end(), edits.begin(), edits.end());
        _records.push_back(std::move(r));
    }

    void raw(const Bytes& record) { _records.push_back(record); }

    bool empty() const { return _records.empty(); }

    Bytes finish() const
    {
        Bytes out;
        for (size_t i = 0; i < _records.size(); ++i) {
            Bytes r = _records[i];
            if (i + 1 < _records.size()) {
                r[0] |= 0x40;
            }
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }

private:
    int _fw;
    int _cw;
    std::vector<Bytes> _records;
};

// Replaces a font's outlines by FTFH and FTFG: 'glyf' goes, 'loca' (long offsets) indexes
// FTFG, and head announces the compact format.
inline Bytes installGlyphTables(Tables tables, const Header& header, const std::vector<Bytes>& glyphs)
{
    Bytes glyphTable;
    Bytes loca;
    for (const Bytes& g : glyphs) {
        put32(loca, uint32_t(glyphTable.size()));
        glyphTable.insert(glyphTable.end(), g.begin(), g.end());
    }
    put32(loca, uint32_t(glyphTable.size()));
    Bytes& head = tables[tag("head")];
    set16(head, 50, 1);      // indexToLocFormat: long
    set16(head, 52, 0x4654); // glyphDataFormat
    tables.erase(tag("glyf"));
    tables.erase(tag("hdmx"));
    tables.erase(tag("DSIG"));
    tables[tag("loca")] = loca;
    tables[tag("FTFH")] = encodeHeader(header);
    tables[tag("FTFG")] = glyphTable;
    return writeTables(tables);
}

} // namespace ftf
