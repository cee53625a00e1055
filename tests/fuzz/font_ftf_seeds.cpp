// Writes seeds in the compact glyph format into the directory argv[1]: a converted Debian font
// and a small font whose records use anchors, references, transforms, edits and hint bytes.
#include "FontSeeds.h"

#include "tests/scene/TrueTypeFixture.h"
#include "tools/ftf/FtfConverter.h"

#include <vector>

namespace {

// The fixture font supplies the ordinary tables and the character map, while the outlines come
// from the glyph records built here. Records 0 and 5 stay empty, so the space, mapped to 5, draws
// nothing.
fixture::Bytes handMade()
{
    fixture::Font font;
    font.unitsPerEm = 1024;
    font.ascender = 896;
    font.glyphs.resize(6);
    font.charToGlyph = {{' ', 5}, {'A', 1}, {'g', 2}, {0xE9, 3}, {0x20AC, 4}};

    ftf::Header header;
    // This count, the fixture's glyph count and the size of the record list below must stay equal,
    // at 6.
    header.glyphCount = 6;
    header.emSize = 1024;
    // 1 << 10 is 1024, the same as the em size.
    header.shift = 10;
    header.firstPpem = 8;
    header.lastPpem = 12;
    header.hints = {0x80, 0x64, 0x24, 0x52, 0x00};
    header.overrideFirst = 1;
    header.overrides = {0x80 | 20, 0x40 | 30};

    std::vector<fixture::Bytes> glyphs(6);
    ftf::GlyphWriter anchored;
    // Two anchors come first, then five points; the last list has one entry for each point.
    anchored.shape({{100, 100, 3}, {400, 800, 1}}, {{0, 0, 1}, {300, 0, 1}, {0, -700, 0x81}, {10, 10, 1}, {-20, 5, 0x81}},
                   {0, 0, 1, 1, 1});
    glyphs[1] = anchored.finish();
    ftf::GlyphWriter plain;
    plain.shape({}, {{0, 900, 1}, {300, 900, 0}, {300, 500, 1}, {0, 500, 0x81}});
    glyphs[2] = plain.finish();
    ftf::GlyphWriter composite;
    // Only slots 4 and 5 are set here, and 0, 2 and 6 in the second set; the other slots keep
    // their defaults.
    ftf::RefValues moved;
    moved.set(4, 40);
    moved.set(5, -120);
    composite.reference(2, moved);
    ftf::RefValues scaled;
    scaled.set(0, 32);
    scaled.set(2, 8);
    scaled.set(6, 48);
    fixture::Bytes edits = {0x80, 0x13, 0x81, 0, 10, 0, 0xFC, 0xD2, 0, 50, 0, 50, 0x40, 0x00, 0xE0, 0x03, 0x00, 0x40, 0x00, 0x04};
    composite.reference(1, scaled, edits);
    glyphs[3] = composite.finish();
    ftf::GlyphWriter nested;
    // Glyph 4 refers to 3, which refers to 2 and 1, so reading it takes two levels of references
    // and meets glyph 1 twice. The references form no cycle.
    nested.reference(3);
    nested.reference(1, {}, {0x00, 6 << 5, 0, 0});
    glyphs[4] = nested.finish();
    return ftf::installGlyphTables(font.tables(), header, glyphs);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    // Written before FreeType starts, so this seed does not depend on the library. The exit status
    // does not reflect failed writes or conversions.
    seedfiles::writeIfAny(dir, "hand-made.ttf", handMade());
    FT_Library library;
    if (FT_Init_FreeType(&library) == 0) {
        // Both conversions use the library, so it is released only after the second one.
        const ftf::ConvertResult dejavu = ftf::convertFont(library, fixture::readFile(fontseeds::kDejaVuSans));
        seedfiles::writeIfAny(dir, "dejavu-sans-compact.ttf", dejavu.font);
        fixture::Font small;
        small.glyphs.resize(3);
        small.glyphs[1].contours = {fixture::box(50, 0, 450, 700)};
        small.charToGlyph = {{'A', 1}, {'g', 2}};
        small.unitsPerEm = 2048;
        seedfiles::writeIfAny(dir, "small-compact.ttf", ftf::convertFont(library, small.bytes()).font);
        FT_Done_FreeType(library);
    }
    return 0;
}
