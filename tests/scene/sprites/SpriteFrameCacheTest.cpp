// Sprite sheets through the sprite-frame cache: sheets of the four formats packed by the
// project's sheet packer, read back frame by frame against the pictures they were made from,
// and hand-written property lists for the malformed cases. No GL context: textures get no GL
// name, but keep their pixel size, which is all the cache reads of them.

#include "scene/SceneTestSupport.h"
#include "scene/SheetFixtures.h"

#include "foundation/Configuration.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

// Four colours that differ in at least one channel, so a pixel taken from the wrong quarter cannot
// compare equal.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};

// 40 x 24 with a transparent border: the opaque 30 x 16 box at (4, 3) has four coloured
// quarters, so a wrong rotation or flip shows.
Picture trimmedPicture()
{
    Picture p(40, 24);
    p.fill(4, 3, 15, 8, kRed);
    p.fill(19, 3, 15, 8, kGreen);
    p.fill(4, 11, 15, 8, kBlue);
    p.fill(19, 11, 15, 8, kYellow);
    return p;
}

// 36 x 8, opaque: too wide for a 32-pixel sheet unless stored turned.
Picture widePicture()
{
    // Red covers the whole left end, green just the upper half of the right end. A flip along
    // either axis or a turn the wrong way therefore moves a colour.
    Picture p(36, 8, kBlue);
    p.fill(0, 0, 6, 8, kRed);
    p.fill(30, 0, 6, 4, kGreen);
    return p;
}

// Writes the source pictures to a scratch directory and feeds sheets to the shared frame cache in
// two ways: packed from those pictures, or built from property-list text. Frames are then looked
// up by name. Several tests reuse frame names, and the cache keeps a frame it already has, so
// loops must remove each sheet before loading the next.
class SheetTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        assumeGPUTextureLimit();
        cache = SpriteFrameCache::getInstance();
        writePng(dir.file("trimmed.png"), trimmedPicture());
        writePng(dir.file("wide.png"), widePicture());
    }
    void TearDown() override
    {
        // Some tests change the scale factor on the director. It is put back before the base class
        // tears down, so that the next test starts at 1.
        director->setContentScaleFactor(1.0f);
        DirectorTest::TearDown();
    }

    // Packs trimmed.png and wide.png into "<name>.png/.plist" and loads it.
    bool packAndLoad(const std::string& name, const std::string& options)
    {
        const std::string base = dir.file(name);
        // Callers assert on the result, so a failed packing stops the test here instead of showing
        // up later as a missing frame.
        if (!packSheet(base, {dir.file("trimmed.png"), dir.file("wide.png")}, options)) {
            return false;
        }
        cache->addSpriteFramesWithFile(base + ".plist", base + ".png");
        return true;
    }

    // A hand-written sheet over an 8 x 8 texture.
    void loadHandWritten(const std::string& name, const std::string& frames, int format)
    {
        writePng(dir.file("small.png"), Picture(8, 8, kRed));
        // The frames text goes in unchecked, which lets the tests pass broken entries. The
        // metadata size matches the 8 x 8 texture, so any fault found comes from the frames or the
        // format.
        const std::string body = "<key>frames</key><dict>" + frames
                                 + "</dict><key>metadata</key><dict><key>format</key><integer>"
                                 + std::to_string(format) + "</integer><key>size</key><string>{8,8}</string></dict>";
        // The property list is written first, and the path that write returns is what the cache
        // loads.
        cache->addSpriteFramesWithFile(dir.write(name, plistDocument(body)), dir.file("small.png"));
    }

    ScratchDir dir;
    SpriteFrameCache* cache = nullptr;
};

// Each displayed pixel of the frame, found in the texture image where the frame says it is,
// must be the pixel of the picture the frame was packed from.
::testing::AssertionResult framePixelsMatch(SpriteFrame* frame, const Image& texture, const Picture& source)
{
    // The rect's size is the displayed size also for a turned frame, so the loops below run over
    // the picture as it is seen, and only the lookup in the texture takes the turn into account.
    const Rect& r = frame->getRectInPixels();
    const int w = int(r.size.width), h = int(r.size.height);
    const Vec2& off = frame->getOffsetInPixels();
    const Size& full = frame->getOriginalSizeInPixels();
    // Where the trimmed box starts in the untrimmed picture (y down); the offset's y points up.
    const int left = int(std::lround((full.width - w) / 2 + off.x));
    // The offset is measured between centres. For the trimmed picture, left is (40 - 30) / 2 - 1 =
    // 4 and top is (24 - 16) / 2 - 1 = 3, the corner where the picture was filled.
    const int top = int(std::lround((full.height - h) / 2 - off.y));
    const unsigned char* data = texture.getData();
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            // Stored a quarter turn clockwise: the displayed (u, v) is at (h - 1 - v, u).
            const int tx = int(r.origin.x) + (frame->isRotated() ? h - 1 - v : u);
            // For a turned 36 x 8 frame, (0, 0) is read at column 7, row 0 of the stored block and
            // (35, 0) at column 7, row 35: the block is 8 wide and 36 high.
            const int ty = int(r.origin.y) + (frame->isRotated() ? u : v);
            // Rows are read from the top with four bytes a pixel and no padding, so the sheet
            // image must have been decoded as 32-bit RGBA. The casts keep the product out of int
            // range limits.
            const unsigned char* t = data + (size_t(ty) * size_t(texture.getWidth()) + size_t(tx)) * 4;
            const Rgba& s = source.at(left + u, top + v);
            if (t[0] != s.r || t[1] != s.g || t[2] != s.b || t[3] != s.a) {
                return ::testing::AssertionFailure() << "pixel (" << u << ", " << v << ") differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(SheetTest, EveryFormatDescribesThePicturesItWasPackedFrom)
{
    // With a factor other than 1, a value that was left in pixels or divided twice cannot pass the
    // point checks below.
    director->setContentScaleFactor(2.5f);
    // The turned rows limit the sheet to 32 pixels across, so the 36-pixel picture fits only on
    // its side, while the trimmed 30 x 16 box still fits upright. The first two rows do not ask
    // for rotation.
    const struct {
        int format;
        const char* options;
        bool wideRotated;
    } cases[] = {
        {0, "--format 0 --trim", false},
        {1, "--format 1 --trim", false},
        {2, "--format 2 --trim --rotate --max-size 32x64", true},
        {3, "--format 3 --trim --rotate --max-size 32x64", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Each format gets file names of its own, so no case can pick up the texture or property
        // list of an earlier one.
        const std::string name = "f" + std::to_string(c.format);
        ASSERT_TRUE(packAndLoad(name, c.options));
        Image texture;
        // The sheet is decoded a second time, apart from the cache, because the pixels are
        // compared in memory and the texture has no GL copy to read back.
        ASSERT_TRUE(texture.initWithImageFile(dir.file(name + ".png")));

        SpriteFrame* trimmed = cache->getSpriteFrameByName("trimmed.png");
        SpriteFrame* wide = cache->getSpriteFrameByName("wide.png");
        ASSERT_NE(trimmed, nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(trimmed->getRectInPixels().size, Size(30, 16));
        EXPECT_EQ(trimmed->getOriginalSizeInPixels(), Size(40, 24));
        // The box's centre is (19, 11) in a picture centred on (20, 12): one pixel left and, with
        // y pointing up in the offset, one pixel up.
        EXPECT_EQ(trimmed->getOffsetInPixels(), Vec2(-1, 1));
        EXPECT_EQ(wide->isRotated(), c.wideRotated);
        EXPECT_EQ(wide->getRectInPixels().size, Size(36, 8)) << "the displayed size, also when stored turned";
        EXPECT_TRUE(framePixelsMatch(trimmed, texture, trimmedPicture()));
        EXPECT_TRUE(framePixelsMatch(wide, texture, widePicture()));
        // 30 / 2.5 = 12 and 16 / 2.5 = 6.4; the untrimmed 40 x 24 becomes 16 x 9.6 in the same
        // way.
        EXPECT_EQ(trimmed->getRect().size, Size(12, 6.4f)) << "points are pixels over the scale factor";
        EXPECT_EQ(trimmed->getOriginalSize(), Size(16, 9.6f));
        EXPECT_EQ(trimmed->getTexture()->getPixelsWide(), texture.getWidth());
        // All four sheets use the same two frame names. Without the removal the next load would
        // keep these frames, and the test would go on checking the first format.
        cache->removeSpriteFramesFromFile(dir.file(name + ".plist"));
        EXPECT_EQ(cache->getSpriteFrameByName("trimmed.png"), nullptr);
    }
}

TEST_F(SheetTest, ASecondLoadKeepsTheFirstFramesAndAliasesNameThem)
{
    ASSERT_TRUE(packAndLoad("aliased", "--format 3 --alias trimmed.png=hero --alias trimmed.png=hero-alt"));
    SpriteFrame* first = cache->getSpriteFrameByName("trimmed.png");
    ASSERT_NE(first, nullptr);
    // An alias must lead to the very same frame object, not to an equal copy, hence the pointer
    // comparison.
    EXPECT_EQ(cache->getSpriteFrameByName("hero"), first);
    EXPECT_EQ(cache->getSpriteFrameByName("hero-alt"), first);
    EXPECT_EQ(cache->getSpriteFrameByName("nobody"), nullptr);

    // The frames from this sheet are already present. Replacing them would leave code that holds
    // the old pointers with other frames than the cache hands out.
    cache->addSpriteFramesWithFile(dir.file("aliased.plist"), dir.file("aliased.png"));
    EXPECT_EQ(cache->getSpriteFrameByName("trimmed.png"), first);
}

TEST_F(SheetTest, ThePixelFormatOfASheetAppliesToItsTextureOnly)
{
    // Sets the default to a known value that differs from the sheet's own format. The last check
    // can then tell whether loading put the default back after using RGBA4444 for this texture.
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    ASSERT_TRUE(packAndLoad("reduced", "--format 2 --pixel-format RGBA4444"));
    SpriteFrame* frame = cache->getSpriteFrameByName("wide.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture()->getPixelFormat(), Texture2D::PixelFormat::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), Texture2D::PixelFormat::RGBA8888);
}

TEST_F(SheetTest, PolygonFramesCarryTheirMeshInPoints)
{
    // A factor of 2 separates points from pixels in the vertex checks.
    director->setContentScaleFactor(2.0f);
    ASSERT_TRUE(packAndLoad("mesh", "--format 3 --trim --polygons"));
    SpriteFrame* frame = cache->getSpriteFrameByName("trimmed.png");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->hasPolygonInfo());
    const PolygonInfo& poly = frame->getPolygonInfo();
    // Stops here on a wrong count, since vertices 0 and 2 are read from the array below.
    ASSERT_EQ(poly.triangles.vertCount, 4) << "half the number of \"vertices\" values";
    EXPECT_EQ(poly.triangles.indexCount, 6);
    // The trimmed box (4, 3)-(34, 19) of a 24-pixel-high picture, y turned upwards.
    const Vec3& first = poly.triangles.verts[0].vertices;
    const Vec3& third = poly.triangles.verts[2].vertices;
    // The corner (4, 3) is 24 - 3 = 21 pixels above the bottom, which halves to (2, 10.5). The
    // opposite corner (34, 19) is 5 above it and gives (17, 2.5).
    EXPECT_EQ(Vec2(first.x, first.y), Vec2(2.0f, 10.5f));
    EXPECT_EQ(Vec2(third.x, third.y), Vec2(17.0f, 2.5f));
    EXPECT_EQ(poly.triangles.verts[0].colors, Color4B::WHITE);
    const Rect& r = frame->getRectInPixels();
    const float texW = float(frame->getTexture()->getPixelsWide());
    // Positions are relative to the picture but texture coordinates to the sheet: the left edge of
    // the packed rect divided by the sheet's width in pixels.
    EXPECT_FLOAT_EQ(poly.triangles.verts[0].texCoords.u, r.origin.x / texW);
    // This rect is the untrimmed picture in pixels. Unlike the vertices it is not divided by the
    // scale factor.
    EXPECT_EQ(poly.getRect().size, Size(40, 24));
}

TEST_F(SheetTest, RemovingASheetDropsItsFramesWhileSpritesKeepTheirs)
{
    ASSERT_TRUE(packAndLoad("gone", "--format 1"));
    Sprite* sprite = Sprite::createWithSpriteFrameName("wide.png");
    ASSERT_NE(sprite, nullptr);
    // A plain pointer taken from the sprite. The checks after the removal read through it, so the
    // frame has to stay alive although the cache has let go of it.
    SpriteFrame* held = sprite->getSpriteFrame();
    cache->removeSpriteFramesFromFile(dir.file("gone.plist"));
    EXPECT_EQ(cache->getSpriteFrameByName("wide.png"), nullptr);
    // The frame that no sprite uses has to go as well: removal covers the whole sheet, in use or
    // not.
    EXPECT_EQ(cache->getSpriteFrameByName("trimmed.png"), nullptr);
    EXPECT_EQ(sprite->getSpriteFrame(), held);
    EXPECT_EQ(held->getRectInPixels().size, Size(36, 8));
    EXPECT_NE(held->getTexture(), nullptr);

    // The names were dropped above, so this load must create the frames anew from the same two
    // files.
    cache->addSpriteFramesWithFile(dir.file("gone.plist"), dir.file("gone.png"));
    EXPECT_NE(cache->getSpriteFrameByName("wide.png"), nullptr) << "the sheet can be loaded again";
}

TEST_F(SheetTest, MissingSheetsAndTexturesAddNothing)
{
    // Here the property list is missing and the texture exists; the next case turns that round,
    // with a sound list whose texture is missing.
    cache->addSpriteFramesWithFile(dir.file("absent.plist"), dir.file("trimmed.png"));
    ASSERT_TRUE(packSheet(dir.file("orphan"), {dir.file("wide.png")}, "--format 1"));
    cache->addSpriteFramesWithFile(dir.file("orphan.plist"), dir.file("absent.png"));
    EXPECT_EQ(cache->getSpriteFrameByName("wide.png"), nullptr);
    // Removing a sheet that was never loaded must do nothing. There is no check after it: the test
    // passes if the call returns.
    cache->removeSpriteFramesFromFile(dir.file("absent.plist"));
}

// One good and one bad frame per sheet: the bad one is left out with a line naming it.
TEST_F(SheetTest, MalformedFramesAreLeftOutWithALogLine)
{
    // Keys as formats 1 and 2 use them, with a rect that lies inside the 8 x 8 texture. Each bad
    // frame is loaded next to a good one, to show that one fault does not cost the rest of the
    // sheet.
    const std::string good1 = "<key>good</key><dict><key>frame</key><string>{{0,0},{4,4}}</string>"
                              "<key>offset</key><string>{0,0}</string><key>sourceSize</key><string>{4,4}</string>"
                              "<key>rotated</key><false/></dict>";
    // The same sound frame with the key names of format 3, which also expects an aliases array.
    const std::string good3 = "<key>good</key><dict><key>aliases</key><array/><key>spriteOffset</key>"
                              "<string>{0,0}</string><key>spriteSize</key><string>{4,4}</string>"
                              "<key>spriteSourceSize</key><string>{4,4}</string><key>textureRect</key>"
                              "<string>{{0,0},{4,4}}</string><key>textureRotated</key><false/></dict>";
    // Builds the bad entry with everything sound except what the caller passes in. The frame is
    // marked as rotated, so its size is swapped in the texture: {10,4} takes 4 across and 10 down,
    // too high for 8 pixels. A {4,4} rect is the same either way, and at x = 6 it would end at 10.
    auto format1 = [](const std::string& frame, const std::string& offset) {
        return "<key>bad</key><dict><key>frame</key><string>" + frame + "</string><key>offset</key><string>"
               + offset + "</string><key>sourceSize</key><string>{4,4}</string><key>rotated</key><true/></dict>";
    };
    const struct {
        const char* what;
        int format;
        std::string frames;
        // Part of the expected log line, short enough to leave the rest of the wording free.
        const char* logged;
    } cases[] = {
        {"missing key", 0,
         "<key>good</key><dict><key>x</key><integer>0</integer><key>y</key><integer>0</integer><key>width</key>"
         "<integer>2</integer><key>height</key><integer>2</integer><key>offsetX</key><real>0</real>"
         "<key>offsetY</key><real>0</real><key>originalWidth</key><integer>-2</integer><key>originalHeight</key>"
         "<integer>2</integer></dict><key>bad</key><dict><key>x</key><integer>0</integer><key>y</key>"
         "<integer>0</integer><key>height</key><integer>2</integer></dict>",
         "missing \"width\""},
        {"non-numeric brace text", 2, good1 + format1("{{a,0},{4,4}}", "{0,0}"), "\"frame\""},
        {"brace text of the wrong shape", 2, good1 + format1("{{0,0},{4,4}}", "{0,0,1}"), "\"offset\""},
        {"rect outside the texture", 2, good1 + format1("{{6,0},{4,4}}", "{0,0}"), "outside"},
        {"rotated rect outside the texture", 2, good1 + format1("{{0,0},{10,4}}", "{0,0}"), "outside"},
        {"negative origin", 2, good1 + format1("{{-1,0},{4,4}}", "{0,0}"), "outside"},
        {"entry not a dictionary", 3, good3 + "<key>bad</key><string>frame</string>", "not a dictionary"},
        {"aliases not an array", 3,
         good3 + "<key>bad</key><dict><key>aliases</key><string>x</string><key>spriteOffset</key>"
                 "<string>{0,0}</string><key>spriteSize</key><string>{4,4}</string><key>spriteSourceSize</key>"
                 "<string>{4,4}</string><key>textureRect</key><string>{{0,0},{4,4}}</string>"
                 "<key>textureRotated</key><false/></dict>",
         "\"aliases\""},
    };
    int sheet = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that a line logged for an earlier sheet cannot satisfy
        // the checks of this one.
        LogCapture log;
        const std::string name = "bad" + std::to_string(sheet++) + ".plist";
        loadHandWritten(name, c.frames, c.format);
        EXPECT_NE(cache->getSpriteFrameByName("good"), nullptr);
        EXPECT_EQ(cache->getSpriteFrameByName("bad"), nullptr);
        EXPECT_TRUE(log.contains("'bad'")) << "the frame is named";
        EXPECT_TRUE(log.contains(c.logged)) << "the fault is named";
        // Every case names its frame "good". If it stayed in the cache, the next case would find
        // it even when its own sheet added nothing.
        cache->removeSpriteFramesFromFile(dir.file(name));
    }
    // Loads the first case once more for its good frame, whose original width is written as -2. It
    // has to be loaded again because the loop removed it.
    loadHandWritten("negative.plist", cases[0].frames, 0);
    ASSERT_NE(cache->getSpriteFrameByName("good"), nullptr);
    EXPECT_EQ(cache->getSpriteFrameByName("good")->getOriginalSizeInPixels(), Size(2, 2))
        << "a negative original width reads as its absolute value";
}

TEST_F(SheetTest, AnUnknownFormatOrNoFramesDictionaryLoadsNothing)
{
    const std::string frame = "<key>any</key><dict><key>frame</key><string>{{0,0},{4,4}}</string></dict>";
    // The known formats are 0 to 3, so -1 and 4 test both ends of the range and 7 a value further
    // off.
    for (int format : {-1, 4, 7}) {
        LogCapture log;
        // The file name uses the format plus one, so -1 becomes format0.plist and the name has no
        // minus sign.
        loadHandWritten("format" + std::to_string(format + 1) + ".plist", frame, format);
        EXPECT_EQ(cache->getSpriteFrameByName("any"), nullptr) << format;
        EXPECT_TRUE(log.contains("format " + std::to_string(format))) << format;
    }
    LogCapture log;
    // Written by hand because loadHandWritten always wraps its text in a frames dictionary. Here
    // "frames" is present but holds a string, which must be reported and not read as a dictionary.
    writePng(dir.file("small.png"), Picture(8, 8, kRed));
    cache->addSpriteFramesWithFile(
        dir.write("noframes.plist", plistDocument("<key>frames</key><string>none</string>")), dir.file("small.png"));
    EXPECT_TRUE(log.contains("\"frames\""));
}

// The mesh is taken only when its three lists fit together; otherwise the frame stays a quad.
TEST_F(SheetTest, PolygonDataThatDoesNotFitTogetherLeavesAPlainQuad)
{
    std::string manyVertices;
    // Two values a vertex make 65537 vertices, one more than a 16-bit index can reach (0 to
    // 65535).
    for (int i = 0; i < 2 * 65537; ++i) {
        manyVertices += "1 ";
    }
    std::string manyIndices;
    // 98307 is 3 * 32769, so the list holds whole triangles, and index 0 is always a valid vertex.
    // That leaves the number of indices as the sole reason to refuse the mesh.
    for (int i = 0; i < 98307; ++i) {
        manyIndices += "0 ";
    }
    // The first row fits, and the others each break one rule while keeping the rest intact. The
    // odd list has texture coordinates of the same length, and the oversized one is used for both
    // lists, so a length mismatch cannot be what rejects them. With three vertices the highest
    // valid index is 2. A metadata width of 0 leaves nothing to scale the texture coordinates by.
    const struct {
        const char* what;
        std::string vertices, uvs, triangles, size;
        bool taken;
    } cases[] = {
        {"a fitting mesh", "0 0 4 0 4 4", "0 0 4 0 4 4", "0 1 2", "{8,8}", true},
        {"an odd vertex count", "0 0 4 0 4", "0 0 4 0 4", "0 1 2", "{8,8}", false},
        {"fewer texture coordinates", "0 0 4 0 4 4", "0 0 4 0", "0 1 2", "{8,8}", false},
        {"a partial triangle", "0 0 4 0 4 4", "0 0 4 0 4 4", "0 1 2 0", "{8,8}", false},
        {"an index past the vertices", "0 0 4 0 4 4", "0 0 4 0 4 4", "0 1 3", "{8,8}", false},
        {"a negative index", "0 0 4 0 4 4", "0 0 4 0 4 4", "0 1 -1", "{8,8}", false},
        {"too many vertices", manyVertices, manyVertices, "0 1 2", "{8,8}", false},
        {"too many indices", "0 0 4 0 4 4", "0 0 4 0 4 4", manyIndices, "{8,8}", false},
        {"no metadata size", "0 0 4 0 4 4", "0 0 4 0 4 4", "0 1 2", "{0,8}", false},
    };
    int sheet = 0;
    writePng(dir.file("small.png"), Picture(8, 8, kRed));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The frame around the mesh is the same sound format 3 entry in each case, so the outcome
        // depends on the three lists and the metadata size alone.
        const std::string body =
            "<key>frames</key><dict><key>mesh</key><dict><key>aliases</key><array/><key>spriteOffset</key>"
            "<string>{0,0}</string><key>spriteSize</key><string>{4,4}</string><key>spriteSourceSize</key>"
            "<string>{4,4}</string><key>textureRect</key><string>{{0,0},{4,4}}</string><key>textureRotated</key>"
            "<false/><key>vertices</key><string>"
            + c.vertices + "</string><key>verticesUV</key><string>" + c.uvs + "</string><key>triangles</key><string>"
            + c.triangles
            + "</string></dict></dict><key>metadata</key><dict><key>format</key><integer>3</integer>"
              "<key>size</key><string>"
            + c.size + "</string></dict>";
        const std::string name = "mesh" + std::to_string(sheet++) + ".plist";
        cache->addSpriteFramesWithFile(dir.write(name, plistDocument(body)), dir.file("small.png"));
        SpriteFrame* frame = cache->getSpriteFrameByName("mesh");
        // A refused mesh must not take the frame with it. The pointer is also needed for the next
        // check, so a null stops the test.
        ASSERT_NE(frame, nullptr) << "the frame itself is sound";
        EXPECT_EQ(frame->hasPolygonInfo(), c.taken);
        // The log line and the mesh exclude each other: a refused mesh is reported, and an
        // accepted one must stay silent.
        EXPECT_EQ(log.contains("plain quad"), !c.taken);
        // The frame is called "mesh" in each case, and the first one carries a valid mesh. Left in
        // the cache, it would be returned for all the cases that should be refused.
        cache->removeSpriteFramesFromFile(dir.file(name));
    }
}

TEST_F(SheetTest, NinePatchFramesStoreTheirInsetsOnTheTexture)
{
    // Marker pixels: a black run in the top row and the left column of a 12 x 12 picture.
    Picture panel(12, 12, Rgba{200, 200, 200, 255});
    // The top row and left column are cleared first and the black runs drawn over them, as the
    // order decides what remains: pixels 4 to 7 on both edges, with transparent pixels on either
    // side.
    panel.fill(0, 0, 12, 1, Rgba{0, 0, 0, 0});
    panel.fill(0, 0, 1, 12, Rgba{0, 0, 0, 0});
    panel.fill(4, 0, 4, 1, Rgba{0, 0, 0, 255});
    panel.fill(0, 4, 1, 4, Rgba{0, 0, 0, 255});
    writePng(dir.file("panel.9.png"), panel);
    // A second, ordinary picture shares the sheet, so the texture holds a nine-patch frame and a
    // plain one together.
    ASSERT_TRUE(packSheet(dir.file("nine"), {dir.file("panel.9.png"), dir.file("wide.png")}, "--format 1"));
    cache->addSpriteFramesWithFile(dir.file("nine.plist"), dir.file("nine.png"));
    SpriteFrame* frame = cache->getSpriteFrameByName("panel.9.png");
    ASSERT_NE(frame, nullptr);
    Texture2D* texture = frame->getTexture();
    // Checked before the insets are asked for, since they are kept with the texture and not in the
    // frame.
    ASSERT_TRUE(texture->hasNinePatchInfo());
    // The frame is the key for the lookup, because one texture can carry insets for several
    // frames.
    const Rect& insets = texture->getSpriteFrameCapInset(frame);
    // An empty rect would mean that the markers were lost on the way through the packer and the
    // cache. The exact position and size are not checked here.
    EXPECT_GT(insets.size.width, 0);
    EXPECT_GT(insets.size.height, 0);
}
