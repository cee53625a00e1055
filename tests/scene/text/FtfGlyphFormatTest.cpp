/*
 * Builds small fonts in memory and checks the outlines their compact glyph tables yield. Point
 * lists become record bytes, records and a header become a whole font, Face opens it through
 * FreeType and ftf_face_init, and glyph() sets a size and reads one outline. Faults in the header
 * or in the set of tables end the opening with an error, while damaged glyph records decode to
 * empty outlines. Record points count y downwards from the ascender, and scaled results are in
 * 64ths of a pixel.
 */
#include "scene/text/FtfGlyphFormat.h"

#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include FT_TRUETYPE_TABLES_H

using namespace kite;
using fixture::Bytes;

namespace {

// A face opened from bytes, with the compact tables taken over as the font loader does.
struct Face {
    FT_Library library = nullptr;
    // FreeType reads a memory face straight from this buffer without copying it, so the bytes must
    // stay in place until FT_Done_Face.
    Bytes bytes;
    FT_Face face = nullptr;
    // Null for an ordinary font as well as after a failed initialisation; only initError tells the
    // two apart.
    std::unique_ptr<FTF_FaceRec> rec;
    FT_Error openError = 0;
    FT_Error initError = 0;

    explicit Face(Bytes b) : bytes(std::move(b))
    {
        FT_Init_FreeType(&library);
        openError = FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
        if (!openError) {
            initError = ftf_face_init(face, rec);
        }
    }
    ~Face()
    {
        // The face belongs to the library, so it is closed first.
        if (face) {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }

    // Reads one glyph at ppem pixels per em. Without compact tables it records a test failure,
    // returns an empty outline and leaves *error untouched, so callers preset a value that their
    // own check would reject.
    FTF_Outline glyph(FT_UInt index, int ppem, FT_Int32 flags = 0, FT_Error* error = nullptr)
    {
        FTF_Outline out;
        if (!rec) {
            ADD_FAILURE() << "the face has no compact glyph tables";
            return out;
        }
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
        const FT_Error e = ftf_read_glyph(*rec, index, flags, out);
        if (error) {
            *error = e;
        }
        return out;
    }
};

// em 1024 and an ascender of 896 units: 28 px at 32 ppem.
fixture::Font baseFont(size_t glyphs)
{
    fixture::Font font;
    font.unitsPerEm = 1024;
    font.ascender = 896;
    font.glyphs.resize(glyphs);
    return font;
}

// shift has to match emSize: 1 << 10 = 1024. Expected values below therefore divide by the em with
// >> 10.
ftf::Header header1024(uint32_t glyphs)
{
    ftf::Header h;
    h.glyphCount = glyphs;
    h.emSize = 1024;
    h.shift = 10;
    return h;
}

// The header is used as given, so its glyphCount may differ from the number of records; one test
// relies on that.
Bytes compactFont(const std::vector<Bytes>& records, ftf::Header h)
{
    return ftf::installGlyphTables(baseFont(records.size()).tables(), h, records);
}

Bytes compactFont(const std::vector<Bytes>& records)
{
    return compactFont(records, header1024(uint32_t(records.size())));
}

// On a shape point, flag 1 means on-curve and 0x80 ends the contour. On an anchor, 2 marks y for
// snapping and 3 marks both axes.
ftf::Point pt(int x, int y, uint8_t flags = 1)
{
    return ftf::Point{x, y, flags};
}

// anchorOf names, for each point, the anchor it is an offset from. Left empty, the points are grid
// positions in their own right.
Bytes shapeRecord(const std::vector<ftf::Point>& anchors, const std::vector<ftf::Point>& points,
                  const std::vector<uint8_t>& anchorOf = {})
{
    ftf::GlyphWriter w;
    w.shape(anchors, points, anchorOf);
    return w.finish();
}

Bytes referenceRecord(uint32_t glyph, const ftf::RefValues& values = {}, const Bytes& edits = {})
{
    ftf::GlyphWriter w;
    w.reference(glyph, values, edits);
    return w.finish();
}

std::vector<std::pair<long, long>> points(const FTF_Outline& o)
{
    std::vector<std::pair<long, long>> out;
    for (const FT_Vector& v : o.points) {
        out.emplace_back(v.x, v.y);
    }
    return out;
}

const Bytes kSquare = shapeRecord({}, {pt(0, 0), pt(512, 0), pt(512, 512), pt(0, 512, 0x81)});

} // namespace

TEST(FtfFace, OrdinaryFacesAreLeftToFreeType)
{
    fixture::Font font = baseFont(2);
    font.glyphs[1].contours = {fixture::box(0, 0, 100, 100)};
    Face face(font.bytes());
    ASSERT_EQ(face.openError, 0);
    EXPECT_EQ(face.initError, 0);
    EXPECT_EQ(face.rec, nullptr);
}

TEST(FtfFace, HeaderFaultsEndTheOpening)
{
    struct Case {
        const char* name;
        std::function<void(ftf::Header&)> change;
        FT_Error expected;
    };
    const std::vector<Case> cases = {
        {"em not a power of two", [](ftf::Header& h) { h.emSize = 1000; }, FT_Err_Invalid_PPem},
        {"wrong version", [](ftf::Header& h) { h.version = 0x00020000; }, FT_Err_Invalid_Version},
        {"hint table past the end", [](ftf::Header& h) { h.lastPpem = 200; }, FT_Err_Invalid_Table},
        {"hint range backwards", [](ftf::Header& h) { h.firstPpem = 9; h.lastPpem = 8; h.hints = {0, 0}; },
         FT_Err_Invalid_Table},
    };
    for (const Case& c : cases) {
        // A fresh valid header for each case keeps one change from carrying over into the next.
        ftf::Header h = header1024(2);
        c.change(h);
        Face face(compactFont({{}, kSquare}, h));
        EXPECT_EQ(face.initError, c.expected) << c.name;
        EXPECT_EQ(face.rec, nullptr) << c.name;
    }
}

TEST(FtfFace, OverrideCountPastTheTableIsRefused)
{
    ftf::Tables tables = baseFont(2).tables();
    Bytes header = ftf::encodeHeader(header1024(2));
    ftf::set32(header, header.size() - 4, 1000); // override count, with no range or bytes after it
    Bytes font = ftf::installGlyphTables(tables, header1024(2), {{}, kSquare});
    ftf::Tables written;
    ASSERT_TRUE(ftf::readTables(font, written));
    written[ftf::tag("FTFH")] = header;
    Face face(ftf::writeTables(written));
    EXPECT_EQ(face.initError, FT_Err_Invalid_Table);
}

TEST(FtfFace, MissingGlyphTableEndsTheOpening)
{
    ftf::Tables written;
    ASSERT_TRUE(ftf::readTables(compactFont({{}, kSquare}), written));
    // FTFH stays behind, so the font still counts as a compact one and the lost partner is an
    // error; a font with neither table opens normally.
    written.erase(ftf::tag("FTFG"));
    Face face(ftf::writeTables(written));
    EXPECT_EQ(face.initError, FT_Err_Table_Missing);
}

// 512 units are 512 * 32 / 1024 = 16 px, or 1024 in 64ths. For y, 896 - 512 = 384 units, which is
// 12 px or 768. The advance of 500 units gives 1000.
TEST(FtfGlyph, ShapeWithoutAnchorsIsScaledFromTheAscenderLine)
{
    Face face(compactFont({{}, shapeRecord({}, {pt(512, 512, 0x81)})}));
    ASSERT_NE(face.rec, nullptr);
    const FTF_Outline o = face.glyph(1, 32);
    ASSERT_EQ(o.points.size(), 1u);
    EXPECT_EQ(o.points[0].x, 1024); // 16 px
    EXPECT_EQ(o.points[0].y, 768);  // 28 - 16 px
    EXPECT_EQ(o.phantom[1].x, 64 * 32 * 500 / 1024);
}

TEST(FtfGlyph, EmptyRecordIsAnEmptyGlyph)
{
    Face face(compactFont({{}, kSquare, {}}));
    FT_Error error = -1;
    const FTF_Outline o = face.glyph(2, 32, 0, &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(o.points.empty());
    EXPECT_TRUE(o.contours.empty());
}

// Record 1 is present, but the header counts one glyph, so 0 is the only valid index. A bad index
// is reported, unlike a bad record.
TEST(FtfGlyph, GlyphAtOrAboveTheCountIsRefused)
{
    Face face(compactFont({{}, kSquare}, header1024(1)));
    FT_Error error = 0;
    face.glyph(1, 32, 0, &error);
    EXPECT_EQ(error, FT_Err_Invalid_Glyph_Index);
}

TEST(FtfGlyph, ReferenceTransformsTheReferencedShapes)
{
    // Slot 0 is a scale in 64ths, so 32 means 0.5, while slot 4 is an offset in whole grid units.
    ftf::RefValues half;
    half.set(0, 32); // xx = 0.5
    ftf::RefValues moved;
    moved.set(4, 64); // dx in grid units
    Face face(compactFont({{}, kSquare, referenceRecord(1, half), referenceRecord(1, moved)}));
    const auto square = points(face.glyph(1, 32));
    const auto halved = points(face.glyph(2, 32));
    const auto shifted = points(face.glyph(3, 32));
    ASSERT_EQ(halved.size(), square.size());
    for (size_t i = 0; i < square.size(); ++i) {
        EXPECT_EQ(halved[i].first, square[i].first / 2);
        EXPECT_EQ(halved[i].second, square[i].second);
        EXPECT_EQ(shifted[i].first, square[i].first + 128); // 64 units = 2 px at 32 ppem
    }
}

TEST(FtfGlyph, EditWithZeroScaleRemovesThatShape)
{
    ftf::GlyphWriter two;
    two.shape({}, {pt(0, 0), pt(100, 0), pt(100, 100, 0x81)});
    two.shape({}, {pt(200, 0), pt(300, 0), pt(300, 100, 0x81)});
    Bytes edit = {0x00, 6 << 5};
    ftf::putValue(edit, 2, 0); // kind 6: scale 0
    Face face(compactFont({{}, two.finish(), referenceRecord(1, {}, edit)}));
    const FTF_Outline whole = face.glyph(1, 32);
    const FTF_Outline edited = face.glyph(2, 32);
    ASSERT_EQ(whole.points.size(), 6u);
    ASSERT_EQ(edited.points.size(), 3u);
    // The second triangle moves to the front: its first point was number 3, and its contour end
    // drops from index 5 to 2.
    EXPECT_EQ(edited.points[0].x, whole.points[3].x);
    EXPECT_EQ(edited.contours, std::vector<short>({2}));
}

// Bit 0x10 of the edit reverses the shape, so output point 0 is source point 3. The contour end
// belongs to the output order: it falls on index 3 although no source point carries the 0x80 mark.
TEST(FtfGlyph, ReversedShapeEmitsBackwardsAndEndsItsContourLast)
{
    const Bytes open = shapeRecord({}, {pt(0, 0), pt(100, 0), pt(100, 100), pt(0, 100)});
    Face face(compactFont({{}, open, referenceRecord(1, {}, {0x00, 0x10})}));
    const auto forward = points(face.glyph(1, 32));
    const FTF_Outline reversed = face.glyph(2, 32);
    ASSERT_EQ(reversed.points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(points(reversed)[i], forward[3 - i]);
    }
    EXPECT_EQ(reversed.contours, std::vector<short>({3}));
}

TEST(FtfGlyph, PointEditsMoveInsertAndRetag)
{
    const Bytes triangle = shapeRecord({}, {pt(0, 0), pt(100, 0), pt(100, 100, 0x81)});
    // The 3 announces three point edits. In each op byte the top two bits are the op, 0x10 is the
    // on-curve flag and the low bits are the point index.
    Bytes edit = {0x00, 0x03};
    edit.push_back(0x81); // op 2 on point 1: dx and dy
    ftf::putValue(edit, 2, 10);
    ftf::putValue(edit, 2, -4);
    edit.push_back(0xD2); // op 3 after point 2, on-curve
    ftf::putValue(edit, 2, 50);
    ftf::putValue(edit, 2, 50);
    edit.push_back(0x40); // op 1 on point 0: flag 0 (off-curve)
    Face face(compactFont({{}, triangle, referenceRecord(1, {}, edit)}));
    // In font units y' = ascender - y.
    const FTF_Outline o = face.glyph(2, 32, FT_LOAD_NO_SCALE);
    // Point 1 moves to (110, -4), so y' = 896 + 4 = 900; the inserted (50, 50) gives 846.
    const std::vector<std::pair<long, long>> expected = {{0, 896}, {110, 900}, {100, 796}, {50, 846}};
    EXPECT_EQ(points(o), expected);
    EXPECT_EQ(o.tags, std::vector<char>({0, 1, 1, 1}));
    // Point 2 carries the end mark, so the point inserted after it forms a second contour of its
    // own, ending at 3.
    EXPECT_EQ(o.contours, std::vector<short>({2, 3}));
}

TEST(FtfGlyph, PixelCentreModeSnapsAnchoredShapesOnly)
{
    ftf::Header h = header1024(3);
    h.hints = {0x80};
    const Bytes anchored = shapeRecord({pt(101, 99, 3)}, {pt(0, 0), pt(37, 0), pt(37, 41, 0x81)}, {0, 0, 0});
    const Bytes plain = shapeRecord({}, {pt(101, 99), pt(138, 99), pt(138, 58, 0x81)});
    Face face(compactFont({{}, anchored, plain}, h));
    // A pixel centre lies 32 past a multiple of 64. Anchor and offset are each centred, and 32 +
    // 32 = 64, so their sum has no remainder.
    for (const FT_Vector& v : face.glyph(1, 32).points) {
        EXPECT_EQ(v.x & 63, 0);
        EXPECT_EQ(v.y & 63, 0);
    }
    const FTF_Outline raw = face.glyph(2, 32);
    EXPECT_EQ(raw.points[0].x, (64 * 32 * 101) >> 10);
    EXPECT_NE(raw.points[0].x & 63, 0);
}

TEST(FtfGlyph, OverrideByteSwitchesToCentreSnappingAtSmallSizes)
{
    ftf::Header h = header1024(2);
    // The overrides start at glyph 1, so the single byte is its own. The anchor flags y alone,
    // which is why x keeps its plain scaled value.
    h.overrideFirst = 1;
    h.overrides = {0x80 | 40}; // y ppem 40 or less: y-flagged points to pixel centres
    Face face(compactFont({{}, shapeRecord({pt(101, 99, 2)}, {pt(0, 0, 0x81)}, {0})}, h));
    const FT_Vector small = face.glyph(1, 32).points[0];
    EXPECT_EQ(small.x, (64 * 32 * 101) >> 10);
    EXPECT_EQ(small.y & 63, 0); // anchor and offset both centred
    const FT_Vector large = face.glyph(1, 48).points[0];
    // 2688 - 297 = 2391, or 37 px and 23/64, so a snapped y could not pass here.
    EXPECT_EQ(large.y, (42 * 64 * 1024 - 64 * 48 * 99) >> 10); // above the threshold: untouched
}

TEST(FtfGlyph, MalformedRecordsGiveEmptyGlyphs)
{
    Bytes shortShape = {0x80, 0, 0, 2, 0, 10};
    Bytes badAnchor = shapeRecord({pt(0, 0)}, {pt(1, 1), pt(2, 2, 0x81)}, {0, 1});
    Bytes moreWithoutNext = kSquare;
    // 0x40 promises another shape after this one, but the record ends.
    moreWithoutNext[0] |= 0x40;
    // 5 is this record's own index in the list below, so the order of that list matters.
    Bytes selfReference = referenceRecord(5);
    Bytes beyondCount = referenceRecord(60000);
    Bytes truncatedEdit = referenceRecord(1, {}, {0x00, 0x01, 0x81});
    // 64 x 65 squares: more shapes than any glyph may expand to.
    ftf::GlyphWriter fanOut;
    ftf::GlyphWriter fanIn;
    // Glyph 8 refers 64 times to glyph 9, which refers 65 times to the square: 4160 shapes. Glyph
    // 9 alone decodes to 260 points, so glyph 8 fails by its total and not by what it refers to.
    for (int i = 0; i < 64; ++i) {
        fanOut.reference(9);
    }
    for (int i = 0; i < 65; ++i) {
        fanIn.reference(1);
    }
    const std::vector<Bytes> records = {{},          kSquare,       shortShape,      badAnchor,     moreWithoutNext,
                                        selfReference, beyondCount, truncatedEdit, fanOut.finish(), fanIn.finish()};
    Face face(compactFont(records));
    ASSERT_NE(face.rec, nullptr);
    EXPECT_EQ(face.glyph(9, 32).points.size(), 65u * 4);
    for (FT_UInt g = 2; g <= 8; ++g) {
        FT_Error error = -1;
        const FTF_Outline o = face.glyph(g, 32, 0, &error);
        EXPECT_EQ(error, 0) << "glyph " << g;
        EXPECT_TRUE(o.points.empty()) << "glyph " << g;
        EXPECT_GT(o.phantom[1].x, 0) << "glyph " << g << " keeps its advance";
    }
}

TEST(FtfGlyph, LocationsOutsideTheGlyphTableGiveEmptyGlyphs)
{
    ftf::Tables written;
    ASSERT_TRUE(ftf::readTables(compactFont({{}, kSquare, kSquare}), written));
    Bytes& loca = written[ftf::tag("loca")];
    // Entries take four bytes, so glyph 2 runs from the entry at 8 to the one at 12. Glyph 1 uses
    // those at 4 and 8 and stays intact.
    ftf::set32(loca, 12, 0xFFFFFFF0u); // glyph 2 ends far past the table
    Face face(ftf::writeTables(written));
    EXPECT_FALSE(face.glyph(1, 32).points.empty());
    EXPECT_TRUE(face.glyph(2, 32).points.empty());
}
