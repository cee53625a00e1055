/*
 * Checks how a font atlas places rendered letters on its 512-pixel pages and what it records for
 * them. The layout tests take one route: a BoxFont describes rectangular glyphs, atlasOf() writes
 * it to a scratch file, opens it with FreeType and creates the atlas, prepareLetterDefinitions()
 * renders the letters and definition() reads back their cells. Boxes of whole pixels let the
 * expected positions be worked out exactly; DejaVu Sans serves where real letters are enough. The
 * content scale factor and the autorelease pool are shared state, which the fixture resets after
 * each test.
 */
#include "scene/text/FontAtlas.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/text/FontFreeType.h"
#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kite;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Atlases are reference counted, so the smart pointer gives back its one reference in place of
// deleting the object.
struct Release {
    void operator()(Ref* r) const { r->release(); }
};
using AtlasPtr = std::unique_ptr<FontAtlas, Release>;

// Box glyphs at 64 px for a 1024-unit em: 16 units make one pixel, so sizes are exact.
constexpr int kUnitsPerPixel = 16;
constexpr float kPixelSize = 64;

struct BoxFont {
    fixture::Font font;

    // One glyph of w x h pixels (sitting on the baseline) for each code.
    void add(const std::vector<uint16_t>& codes, int w, int h)
    {
        if (font.glyphs.empty()) {
            // Glyph 0 is the one TrueType fonts show for characters they lack, so it stays empty
            // and the boxes start at 1.
            font.glyphs.resize(1);
        }
        // All codes of one call share a single glyph, so hundreds of characters cost one outline.
        // A 16 x 32 box spans 256 x 512 units and advances by 18 * 16 = 288.
        fixture::Glyph g;
        g.contours = {fixture::box(0, 0, w * kUnitsPerPixel, h * kUnitsPerPixel)};
        g.advance = uint16_t((w + 2) * kUnitsPerPixel);
        font.glyphs.push_back(g);
        const auto id = uint16_t(font.glyphs.size() - 1);
        for (uint16_t c : codes) {
            font.charToGlyph.emplace_back(c, id);
        }
        // Calls may add codes in any order; the map is kept sorted by code, as character tables in
        // TrueType files are.
        std::sort(font.charToGlyph.begin(), font.charToGlyph.end());
    }
};

std::vector<uint16_t> codeRange(uint16_t first, int count)
{
    std::vector<uint16_t> codes;
    for (int i = 0; i < count; ++i) {
        codes.push_back(uint16_t(first + i));
    }
    return codes;
}

std::u32string textOf(const std::vector<uint16_t>& codes)
{
    return std::u32string(codes.begin(), codes.end());
}

class FontAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { Director::getInstance()->setContentScaleFactor(1.0f); }
    void TearDown() override
    {
        // One test sets the factor to 2; left in place, it would change cell sizes for whatever
        // runs next.
        Director::getInstance()->setContentScaleFactor(1.0f);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The font goes with the atlas, which the test owns.
    AtlasPtr atlasOf(const std::string& path, float size, bool distanceField = false, float outline = 0,
                     GlyphCollection glyphs = GlyphCollection::DYNAMIC)
    {
        FontFreeType* font = FontFreeType::create(path, size, glyphs, nullptr, distanceField, outline);
        if (!font) {
            return nullptr;
        }
        // The atlas has to exist before the pool is cleared: until then the pool's reference keeps
        // the new font alive, afterwards the atlas does.
        AtlasPtr atlas(font->createFontAtlas());
        PoolManager::getInstance()->getCurrentPool()->clear();
        return atlas;
    }
    AtlasPtr atlasOf(const BoxFont& box, bool distanceField = false)
    {
        return atlasOf(files.write("box" + std::to_string(++_fonts) + ".ttf", box.font.bytes()), kPixelSize,
                       distanceField);
    }

    // A code the atlas lacks gives a default definition and no error, because the result of the
    // lookup is dropped.
    static FontLetterDefinition definition(FontAtlas& atlas, char32_t code)
    {
        FontLetterDefinition d;
        atlas.getLetterDefinitionForChar(code, d);
        return d;
    }

    fixture::ScratchFiles files;

private:
    int _fonts = 0;
};

} // namespace

TEST_F(FontAtlasTest, OnlyNewCharactersAreRenderedOncePerAtlas)
{
    AtlasPtr atlas = atlasOf(kDejaVu, 24);
    ASSERT_NE(atlas, nullptr);
    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"abba"));
    EXPECT_EQ(atlas->getLetterDefinitions().size(), 2u) << "repeated letters make one definition each";
    EXPECT_FALSE(atlas->prepareLetterDefinitions(U"baab")) << "nothing new";
    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"abc"));
    EXPECT_EQ(atlas->getLetterDefinitions().size(), 3u);

    FontLetterDefinition untouched;
    untouched.U = 7;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(U'z', untouched));
    EXPECT_EQ(untouched.U, 7) << "a missing code leaves the output alone";

    const FontLetterDefinition a = definition(*atlas, U'a');
    EXPECT_TRUE(a.validDefinition);
    EXPECT_EQ(a.textureID, 0);
    EXPECT_GT(a.xAdvance, 0);
    EXPECT_EQ(atlas->getTextures().size(), 1u);
    EXPECT_EQ(atlas->getFontName(), "DejaVuSans.ttf");
}

TEST_F(FontAtlasTest, SpaceIsValidWithoutAreaAndTakesOnePixel)
{
    BoxFont box;
    box.add({'A'}, 10, 20);
    // A glyph without contours but with an advance of 8 pixels. add() would draw a box, so the
    // space is entered by hand and the map sorted again, as 32 comes before 'A'.
    box.font.glyphs.push_back(fixture::Glyph{{}, uint16_t(8 * kUnitsPerPixel)});
    box.font.charToGlyph.emplace_back(' ', uint16_t(box.font.glyphs.size() - 1));
    std::sort(box.font.charToGlyph.begin(), box.font.charToGlyph.end());
    AtlasPtr atlas = atlasOf(box);
    ASSERT_NE(atlas, nullptr);

    atlas->prepareLetterDefinitions(U" ");
    const FontLetterDefinition space = definition(*atlas, U' ');
    EXPECT_TRUE(space.validDefinition);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.xAdvance, 8);
    atlas->prepareLetterDefinitions(U"A");
    const FontLetterDefinition a = definition(*atlas, U'A');
    EXPECT_EQ(a.U, 1) << "the space moved the pen by one pixel";
    EXPECT_EQ(a.width, 10 + 2) << "glyph plus the edge extend";
    EXPECT_EQ(a.height, 20 + 2);
    // The extend is one pixel on each side, which makes the cell two pixels larger and starts it
    // one pixel to the left of the box and one above it.
    EXPECT_EQ(a.offsetX, -1);
    const int ascender = static_cast<FontFreeType*>(atlas->getFont())->getFontAscender();
    EXPECT_EQ(a.offsetY, static_cast<float>(ascender - 20 - 1)) << "from the top of the line";
}

TEST_F(FontAtlasTest, CellsEndingAtThePageEdgeStayOnTheShelf)
{
    // Cells of 16 + 2 pixels and one pixel between them: the 27th ends exactly at 512.
    BoxFont box;
    const std::vector<uint16_t> codes = codeRange('A', 28);
    box.add(codes, 16, 32);
    AtlasPtr atlas = atlasOf(box);
    ASSERT_NE(atlas, nullptr);
    atlas->prepareLetterDefinitions(textOf(codes));

    std::set<float> firstShelf;
    std::vector<FontLetterDefinition> below;
    for (uint16_t c : codes) {
        const FontLetterDefinition d = definition(*atlas, c);
        if (d.V == 0) {
            firstShelf.insert(d.U);
        } else {
            below.push_back(d);
        }
    }
    ASSERT_EQ(firstShelf.size(), 27u);
    // Each cell starts 19 pixels after the one before, so the 27th starts at 26 * 19 = 494 and
    // ends at 512. The 28th would start at 513.
    EXPECT_EQ(*firstShelf.rbegin() + 18, 512);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].U, 0);
    EXPECT_EQ(below[0].V, 34) << "the next shelf starts below the tallest cell";
}

TEST_F(FontAtlasTest, FullPageStartsTheNextAtItsOrigin)
{
    BoxFont box;
    // 16 shelves of 34 pixels would need 544, more than a page has, so some letters must go to
    // page 1 whatever the line height.
    const std::vector<uint16_t> codes = codeRange(0x100, 27 * 16);
    box.add(codes, 16, 32);
    AtlasPtr atlas = atlasOf(box);
    ASSERT_NE(atlas, nullptr);
    atlas->prepareLetterDefinitions(textOf(codes));

    // A new page once a new shelf's top plus a line reaches the page's bottom.
    int shelvesOnPage0 = 0;
    // Counts the shelves that may start below the first, which is added after the loop. With a
    // line height of 64, for example, 34 * 13 + 66 = 508 still passes and 34 * 14 + 66 = 542 does
    // not: 14 shelves, 378 letters on page 0 and 54 on page 1.
    while (34 * (shelvesOnPage0 + 1) + atlas->getLineHeight() + 2 < 512) {
        ++shelvesOnPage0;
    }
    shelvesOnPage0 += 1;
    std::map<int, int> perPage;
    bool originTaken = false;
    for (uint16_t c : codes) {
        const FontLetterDefinition d = definition(*atlas, c);
        perPage[d.textureID] += 1;
        if (d.textureID == 1 && d.U == 0 && d.V == 0) {
            originTaken = true;
        }
        EXPECT_LE(d.V + d.height, 512);
    }
    EXPECT_EQ(perPage[0], 27 * shelvesOnPage0);
    EXPECT_EQ(perPage[1], int(codes.size()) - 27 * shelvesOnPage0);
    EXPECT_TRUE(originTaken);
    EXPECT_EQ(atlas->getTextures().size(), 2u);
    EXPECT_EQ(atlas->getCurrentPage(), 1);
}

TEST_F(FontAtlasTest, CellsFitDownAndLargeGlyphsAreClipped)
{
    // Three 200-pixel-tall glyphs: the third would reach below the page, so it starts page 1
    // even though the font's line is short.
    BoxFont tall;
    // These are font units: 200 / 16 is 12.5 pixels, far less than the 200 pixels of the glyphs.
    tall.font.ascender = 200;
    tall.font.descender = -20;
    const std::vector<uint16_t> codes = codeRange('A', 3 * 22);
    tall.add(codes, 20, 200);
    AtlasPtr atlas = atlasOf(tall);
    ASSERT_NE(atlas, nullptr);
    // Makes sure of the premise: below two shelves of 202 pixels a third would fit by line height
    // alone, so it is the cell height that has to decide.
    ASSERT_LT(atlas->getLineHeight() + 2 + 404, 512);
    atlas->prepareLetterDefinitions(textOf(codes));
    std::map<int, int> perPage;
    for (uint16_t c : codes) {
        const FontLetterDefinition d = definition(*atlas, c);
        perPage[d.textureID] += 1;
        EXPECT_LE(d.V + d.height, 512) << "page " << d.textureID;
        EXPECT_LE(d.U + d.width, 512);
    }
    // Cells are 22 wide and 23 apart: the 22nd ends at 21 * 23 + 22 = 505, and a 23rd would end at
    // 528.
    EXPECT_EQ(perPage[0], 2 * 22) << "two shelves of 22 cells fit";
    EXPECT_EQ(perPage[1], 22);

    // A glyph larger than a page keeps a clipped cell on a page of its own.
    BoxFont huge;
    huge.add({'A'}, 10, 10);
    huge.add({'W'}, 700, 600);
    AtlasPtr big = atlasOf(huge);
    ASSERT_NE(big, nullptr);
    // A is rendered in a call of its own, so page 0 is already in use when W arrives and W has to
    // open page 1.
    big->prepareLetterDefinitions(U"A");
    big->prepareLetterDefinitions(U"W");
    const FontLetterDefinition w = definition(*big, U'W');
    EXPECT_TRUE(w.validDefinition);
    EXPECT_EQ(w.width, 512);
    EXPECT_EQ(w.height, 512);
    EXPECT_EQ(w.textureID, 1);
    EXPECT_EQ(w.U, 0);
    EXPECT_EQ(w.V, 0);
}

TEST_F(FontAtlasTest, DistanceFieldCellsCarryTheSpreadAndPointsFollowTheScale)
{
    BoxFont box;
    box.add({'A'}, 16, 32);
    AtlasPtr plain = atlasOf(box);
    AtlasPtr field = atlasOf(box, true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(field, nullptr);
    plain->prepareLetterDefinitions(U"A");
    field->prepareLetterDefinitions(U"A");
    const FontLetterDefinition p = definition(*plain, U'A');
    const FontLetterDefinition f = definition(*field, U'A');
    // A spread of 3 pixels on each side adds 6 to both sizes and moves both offsets by -3.
    EXPECT_EQ(f.width, p.width + 6);
    EXPECT_EQ(f.height, p.height + 6);
    EXPECT_EQ(f.offsetX, p.offsetX - 3);
    EXPECT_EQ(f.offsetY, p.offsetY - 3);
    EXPECT_EQ(f.width, 16 + 8) << "padding 6 and extend 2 around the glyph box";

    // U, V and the cell size are points; offsets and the advance stay pixels.
    Director::getInstance()->setContentScaleFactor(2.0f);
    BoxFont twice;
    twice.add({'A', 'B'}, 8, 16); // 16 x 32 pixels at twice the scale
    AtlasPtr scaled = atlasOf(twice);
    ASSERT_NE(scaled, nullptr);
    scaled->prepareLetterDefinitions(U"AB");
    const FontLetterDefinition a = definition(*scaled, U'A');
    const FontLetterDefinition b = definition(*scaled, U'B');
    // The cell is 16 + 2 by 32 + 2 pixels, halved to 9 x 17 points; the advance stays at (8 + 2) *
    // 2 = 20 pixels.
    EXPECT_EQ(a.width, 9);
    EXPECT_EQ(a.height, 17);
    EXPECT_EQ(std::abs(a.U - b.U), 9.5f) << "19 pixels apart";
    EXPECT_EQ(a.xAdvance, 20);
    EXPECT_EQ(a.offsetX, -1);
}

TEST_F(FontAtlasTest, OutlinePagesHoldTwoBytesAndALongerLine)
{
    AtlasPtr plain = atlasOf(kDejaVu, 30);
    AtlasPtr outlined = atlasOf(kDejaVu, 30, false, 2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    // An outline of 2 counts twice, above and below the line.
    EXPECT_EQ(outlined->getLineHeight(), plain->getLineHeight() + 4);
    outlined->prepareLetterDefinitions(U"Ag");
    plain->prepareLetterDefinitions(U"Ag");
    ASSERT_NE(outlined->getTexture(0), nullptr);
    ASSERT_NE(plain->getTexture(0), nullptr);
    EXPECT_TRUE(definition(*outlined, U'A').validDefinition);
    EXPECT_EQ(outlined->getTexture(0)->getPixelFormat(), PixelFormat::AI88);
    EXPECT_EQ(plain->getTexture(0)->getPixelFormat(), PixelFormat::A8);
}

TEST_F(FontAtlasTest, CollectionsPrefillOnceAndScalingLeavesPositions)
{
    AtlasPtr latin = atlasOf(kDejaVu, 20, false, 0, GlyphCollection::ASCII_LATIN1);
    AtlasPtr ascii = atlasOf(kDejaVu, 20, false, 0, GlyphCollection::ASCII);
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(latin->getLetterDefinitions().size(), 189u);
    EXPECT_EQ(ascii->getLetterDefinitions().size(), 95u);
    EXPECT_EQ(ascii->getFont()->createFontAtlas(), ascii.get()) << "the font keeps its one atlas";
    EXPECT_FALSE(ascii->prepareLetterDefinitions(U"Hello"));

    const FontLetterDefinition before = definition(*ascii, U'H');
    ascii->scaleLetterDefinitions(0.5f);
    const FontLetterDefinition after = definition(*ascii, U'H');
    EXPECT_EQ(after.U, before.U);
    EXPECT_EQ(after.V, before.V);
    EXPECT_EQ(after.width, before.width * 0.5f);
    EXPECT_EQ(after.offsetY, before.offsetY * 0.5f);
    // The advance is an integer, so scaling cuts off the fraction: 15 would become 7.
    EXPECT_EQ(after.xAdvance, int(float(before.xAdvance) * 0.5f));
}

TEST_F(FontAtlasTest, GB2312FontsTakeGbkCodesCharacterByCharacter)
{
    BoxFont gb;
    gb.font.cmapEncoding = 3; // PRC
    gb.add({'A'}, 10, 10);
    // The map holds GBK codes, not Unicode ones, so the text has to be converted before a glyph is
    // looked up. The three boxes differ in width, which would reveal a character that got its
    // neighbour's glyph.
    gb.add({0xD6D0}, 12, 30);  // 中
    gb.add({0xCEC4}, 14, 14);  // 文
    AtlasPtr atlas = atlasOf(gb);
    ASSERT_NE(atlas, nullptr);
    // U+1F600 has no GBK form: it must not shift the character after it.
    atlas->prepareLetterDefinitions(U"A\U0001F600\u4E2D\u6587");
    EXPECT_EQ(definition(*atlas, U'A').width, 12);
    EXPECT_EQ(definition(*atlas, U'\u4E2D').width, 14);
    EXPECT_EQ(definition(*atlas, U'\u4E2D').height, 32);
    EXPECT_EQ(definition(*atlas, U'\u6587').width, 16);
}

TEST_F(FontAtlasTest, PurgeResetsTheAtlasAndTellsTheLabels)
{
    AtlasPtr atlas = atlasOf(kDejaVu, 24);
    ASSERT_NE(atlas, nullptr);
    atlas->prepareLetterDefinitions(U"purge");
    std::vector<std::string> heard;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    dispatcher->setEnabled(true);
    auto* purge = dispatcher->addCustomEventListener(FontAtlas::CMD_PURGE_FONTATLAS, [&](EventCustom* e) {
        heard.push_back(e->getUserData() == atlas.get() ? "purge" : "other");
    });
    auto* reset = dispatcher->addCustomEventListener(FontAtlas::CMD_RESET_FONTATLAS, [&](EventCustom* e) {
        heard.push_back(e->getUserData() == atlas.get() ? "reset" : "other");
    });
    atlas->purgeTexturesAtlas();
    // Both listeners refer to locals of this test, so they must be gone before it returns.
    dispatcher->removeEventListener(purge);
    dispatcher->removeEventListener(reset);
    EXPECT_EQ(heard, (std::vector<std::string>{"purge", "reset"}));
    EXPECT_TRUE(atlas->getLetterDefinitions().empty());
    EXPECT_EQ(atlas->getTextures().size(), 1u);
    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"purge")) << "the letters are rendered again";
}
