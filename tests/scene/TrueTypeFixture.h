/*
 * Builds TrueType files in memory and gives tests a temporary directory to store them in. A test
 * fills a Font with glyphs, character codes and metrics; tables() turns it into the individual
 * tables and bytes() packs those into one file image. That image can go straight to a reader or
 * through ScratchFiles::write to disk, and readFile loads a file back. The lists must agree with
 * each other, since glyph indices in the character map and the kerning pairs are written without a
 * check.
 */
#pragma once

// Small TrueType fonts written by the tests: a few simple glyphs, a Unicode (or other) character
// map, metrics and optionally a kerning table. The compact glyph tables are added with
// tools/ftf/FtfWriter.h.

#include "tools/ftf/FtfWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace fixture {

using ftf::Bytes;

struct Glyph {
    // Contours of on-curve points (font units, y up).
    std::vector<std::vector<std::pair<int, int>>> contours;
    // In font units: 500 of the default 1024 is a little under half an em.
    uint16_t advance = 500;
};

struct Font {
    uint16_t unitsPerEm = 1024;
    int16_t ascender = 800;
    // Negative because it lies below the baseline, with y pointing up.
    int16_t descender = -200;
    uint16_t cmapPlatform = 3;
    uint16_t cmapEncoding = 1; // 1 Unicode BMP, 3 PRC (GB2312)
    std::vector<Glyph> glyphs;              // glyph 0 is .notdef
    // Each pair is code, then glyph index. The order matters because the format 4 map is searched
    // by ascending end code, and tables() writes the pairs as they come.
    std::vector<std::pair<uint16_t, uint16_t>> charToGlyph; // ascending codes
    std::vector<std::tuple<uint16_t, uint16_t, int16_t>> kerning; // left glyph, right glyph, value

    ftf::Tables tables() const;
    Bytes bytes() const { return ftf::writeTables(tables()); }
};

// Encodes one outline as a glyf record. A glyph without contours, such as a space, gives no bytes
// at all, which the loca table then expresses as two equal offsets.
inline Bytes simpleGlyph(const Glyph& g)
{
    Bytes b;
    if (g.contours.empty()) {
        return b;
    }
    // Start from the opposite extremes of the 16-bit range so that the first point sets all four
    // bounds.
    int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (const auto& c : g.contours) {
        for (auto [x, y] : c) {
            xMin = std::min(xMin, x);
            yMin = std::min(yMin, y);
            xMax = std::max(xMax, x);
            yMax = std::max(yMax, y);
        }
    }
    ftf::put16(b, uint32_t(g.contours.size()));
    for (int v : {xMin, yMin, xMax, yMax}) {
        // The double cast keeps the two's complement bits of negative values: -200 is written as
        // 65336.
        ftf::put16(b, uint32_t(uint16_t(int16_t(v))));
    }
    // Contours are stored by the index of their last point, counted through the whole glyph.
    // Contours of 4 and 3 points give 3 and 6, hence the start at -1.
    int end = -1;
    for (const auto& c : g.contours) {
        end += int(c.size());
        ftf::put16(b, uint32_t(end));
    }
    ftf::put16(b, 0); // no instructions
    for (const auto& c : g.contours) {
        for (size_t i = 0; i < c.size(); ++i) {
            ftf::put8(b, 1); // on curve, 16-bit deltas
        }
    }
    // All x deltas come before all y deltas. The previous value restarts at 0 for each axis but
    // carries on from one contour to the next. For box(100, 0, 500, 700) the x deltas are 100, 0,
    // 400, 0 and the y deltas 0, 700, 0, -700.
    for (int axis = 0; axis < 2; ++axis) {
        int previous = 0;
        for (const auto& c : g.contours) {
            for (auto [x, y] : c) {
                const int v = axis == 0 ? x : y;
                ftf::put16(b, uint32_t(uint16_t(int16_t(v - previous))));
                previous = v;
            }
        }
    }
    return b;
}

inline ftf::Tables Font::tables() const
{
    using namespace ftf;
    Tables t;
    const uint16_t count = uint16_t(glyphs.size());

    Bytes head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, unitsPerEm);
    for (int i = 0; i < 4; ++i) {
        put32(head, 0);
    }
    // The bounding box is a generous estimate, not measured from the glyphs: with the defaults it
    // runs from (-1024, -200) to (2048, 800).
    put16(head, uint32_t(uint16_t(int16_t(-unitsPerEm))));
    put16(head, uint32_t(uint16_t(descender)));
    put16(head, uint32_t(2 * unitsPerEm));
    put16(head, uint32_t(uint16_t(ascender)));
    put16(head, 0);
    put16(head, 8);
    put16(head, 2);
    put16(head, 1); // long loca
    put16(head, 0); // glyph data format
    t[tag("head")] = head;

    Bytes hhea;
    put32(hhea, 0x00010000);
    put16(hhea, uint32_t(uint16_t(ascender)));
    put16(hhea, uint32_t(uint16_t(descender)));
    put16(hhea, 0);
    put16(hhea, unitsPerEm);
    for (int i = 0; i < 3; ++i) {
        put16(hhea, 0);
    }
    put16(hhea, 1);
    for (int i = 0; i < 7; ++i) {
        put16(hhea, 0);
    }
    // One advance and bearing pair per glyph, so this count has to match what the hmtx loop below
    // writes.
    put16(hhea, count);
    t[tag("hhea")] = hhea;

    Bytes maxp;
    put32(maxp, 0x00010000);
    put16(maxp, count);
    // Fixed limits on points and contours, not counted from the glyphs; a test glyph should stay
    // within 256 points and 16 contours.
    put16(maxp, 256);
    put16(maxp, 16);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    for (int i = 0; i < 7; ++i) {
        put16(maxp, 0);
    }
    put16(maxp, 0);
    t[tag("maxp")] = maxp;

    Bytes hmtx;
    Bytes glyf;
    Bytes loca;
    for (const Glyph& g : glyphs) {
        put16(hmtx, g.advance);
        put16(hmtx, 0);
        // The offset is taken before the record is appended, so it marks where this glyph begins.
        put32(loca, uint32_t(glyf.size()));
        const Bytes record = simpleGlyph(g);
        glyf.insert(glyf.end(), record.begin(), record.end());
        // Pad to a multiple of four. A single box takes 34 bytes and is padded to 36, where the
        // next glyph starts.
        glyf.resize((glyf.size() + 3) & ~size_t(3), 0);
    }
    // One offset more than there are glyphs: the length of a glyph is the distance to the next
    // offset, so the last one needs an end.
    put32(loca, uint32_t(glyf.size()));
    t[tag("hmtx")] = hmtx;
    t[tag("loca")] = loca;
    // When no glyph has an outline the table still gets four bytes, while all the offsets stay 0.
    t[tag("glyf")] = glyf.empty() ? Bytes(4, 0) : glyf;

    // Format 4: one segment per mapped character, then the closing 0xFFFF segment.
    const uint16_t segments = uint16_t(charToGlyph.size() + 1);
    Bytes sub;
    put16(sub, 4);
    put16(sub, 0); // length, set below
    put16(sub, 0);
    put16(sub, segments * 2);
    put16(sub, 2);
    put16(sub, 0);
    put16(sub, 0);
    for (auto [code, glyph] : charToGlyph) {
        put16(sub, code);
    }
    put16(sub, 0xFFFF);
    put16(sub, 0);
    for (auto [code, glyph] : charToGlyph) {
        put16(sub, code);
    }
    put16(sub, 0xFFFF);
    for (auto [code, glyph] : charToGlyph) {
        // The delta is added to the code modulo 65536. Code 65 for glyph 1 stores 65472, and 65 +
        // 65472 = 65537 wraps to 1.
        put16(sub, uint16_t(glyph - code));
    }
    // The closing segment maps 0xFFFF to 0xFFFF + 1, which wraps to glyph 0.
    put16(sub, 1);
    for (uint16_t i = 0; i < segments; ++i) {
        put16(sub, 0);
    }
    // The length is known once all segments are in: 16 bytes plus 8 per segment, so 32 for one
    // mapped character.
    set16(sub, 2, uint32_t(sub.size()));
    Bytes cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, cmapPlatform);
    put16(cmap, cmapEncoding);
    // The subtable follows the 4-byte header and the single 8-byte encoding record.
    put32(cmap, 12);
    cmap.insert(cmap.end(), sub.begin(), sub.end());
    t[tag("cmap")] = cmap;

    Bytes post;
    put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) {
        put32(post, 0);
    }
    t[tag("post")] = post;

    // Without pairs the table is left out altogether, so a test can also cover fonts that have no
    // kerning.
    if (!kerning.empty()) {
        Bytes kern;
        put16(kern, 0);
        put16(kern, 1);
        put16(kern, 0);
        // 6 bytes of subtable header, 8 of pair header and 6 per pair: two pairs give 26.
        put16(kern, uint32_t(14 + 6 * kerning.size()));
        put16(kern, 1); // horizontal, format 0
        put16(kern, uint32_t(kerning.size()));
        put16(kern, 0);
        put16(kern, 0);
        put16(kern, 0);
        for (auto [l, r, v] : kerning) {
            put16(kern, l);
            put16(kern, r);
            put16(kern, uint32_t(uint16_t(v)));
        }
        t[tag("kern")] = kern;
    }
    return t;
}

// A square from (x0, y0) to (x1, y1), clockwise as TrueType fills it.
inline std::vector<std::pair<int, int>> box(int x0, int y0, int x1, int y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// A directory under the test scratch area that goes away with the fixture.
class ScratchFiles {
public:
    ScratchFiles()
    {
        const char* base = std::getenv("KITE_TEST_TMP");
        // An empty variable counts as unset.
        std::string root = base && *base ? base : "/tmp";
        std::string pattern = root + "/fonts-XXXXXX";
        std::error_code ignored;
        std::filesystem::create_directories(root, ignored);
        // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy of
        // the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        _dir = mkdtemp(buffer.data()) ? buffer.data() : "/tmp";
    }
    ~ScratchFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }

    // Returns the path even if the file could not be opened; such a failure shows up when the path
    // is read.
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = _dir + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
            std::fclose(f);
        }
        return path;
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        return write(name, Bytes(text.begin(), text.end()));
    }
    const std::string& dir() const { return _dir; }

private:
    std::string _dir;
};

// A missing file and an empty one both give an empty result.
inline Bytes readFile(const std::string& path)
{
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
            out.insert(out.end(), chunk, chunk + n);
        }
        std::fclose(f);
    }
    return out;
}

} // namespace fixture
