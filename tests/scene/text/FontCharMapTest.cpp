/*
 * Checks how a character map font cuts an image into equal cells and lists them as letter
 * definitions in its atlas. The tests write an image or a property list, create the font from it
 * and read the atlas that atlasOf hands back. The content scale factor is global state, so an
 * atlas has to be created after the factor it should follow is set.
 */
#include "scene/text/FontCharMap.h"

#include "renderer/TextureCache.h"
#include "scene/text/FontAtlas.h"
#include "scene/LabelTestSupport.h"

using namespace kite;

namespace {

class FontCharMapTest : public labeltest::FontCacheTest {
protected:
    labeltest::RefPtr<FontAtlas> atlasOf(FontCharMap* font)
    {
        // A font that could not be created becomes a null atlas, so the caller needs only one
        // assertion.
        return labeltest::RefPtr<FontAtlas>(font ? font->createFontAtlas() : nullptr);
    }
    static FontLetterDefinition definition(FontAtlas& atlas, char32_t code)
    {
        FontLetterDefinition d;
        // A missing letter is a non-fatal failure: the test goes on with a default definition.
        EXPECT_TRUE(atlas.getLetterDefinitionForChar(code, d)) << uint32_t(code);
        return d;
    }
};

} // namespace

TEST_F(FontCharMapTest, CellsRunRowByRowFromTheFirstCharacter)
{
    const std::string image = files.write("grid.png", labeltest::solidPng(256, 64));
    auto atlas = atlasOf(FontCharMap::create(image, 16, 16, 32));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getLetterDefinitions().size(), 64u) << "codes 32 to 95";
    // The image has 256 / 16 = 16 columns, so code 48 is cell 48 - 32 = 16, the first of the
    // second row.
    const FontLetterDefinition zero = definition(*atlas, U'0');
    EXPECT_EQ(zero.U, 0);
    EXPECT_EQ(zero.V, 16);
    EXPECT_EQ(zero.xAdvance, 16);
    EXPECT_EQ(atlas->getLineHeight(), 16);
    FontLetterDefinition none;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(96, none));
    EXPECT_EQ(atlas->getFont()->getFontMaxHeight(), 0);
    int n = 0;
    EXPECT_EQ(atlas->getFont()->getHorizontalKerningForTextUTF32(U"01", n), nullptr);

    Director::getInstance()->setContentScaleFactor(2.0f);
    auto scaled = atlasOf(FontCharMap::create(image, 16, 16, 32));
    ASSERT_NE(scaled, nullptr);
    const FontLetterDefinition half = definition(*scaled, U'0');
    // Cell sizes and positions are divided by the factor, 16 / 2 = 8, but the advance stays in
    // image pixels.
    EXPECT_EQ(half.width, 8);
    EXPECT_EQ(half.V, 8);
    EXPECT_EQ(half.xAdvance, 16);

    Director::getInstance()->setContentScaleFactor(1.0f);
    // An image 8 pixels wide has no room for one 16 pixel column; the atlas exists but stays
    // empty.
    const std::string narrow = files.write("narrow.png", labeltest::solidPng(8, 64));
    auto empty = atlasOf(FontCharMap::create(narrow, 16, 16, 32));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getLetterDefinitions().empty());
}

TEST_F(FontCharMapTest, PropertyListsNeedCellsWithASize)
{
    files.write("grid.png", labeltest::solidPng(32, 16));
    auto plist = [&](const std::string& name, const std::string& keys) {
        return files.write(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>textureFilename</key><string>grid.png</string>" + keys + "</dict></plist>\n");
    };
    // The 32 by 16 image gives two cells, codes 0 and 1.
    auto atlas = atlasOf(FontCharMap::create(
        plist("map.plist", "<key>itemWidth</key><integer>16</integer><key>itemHeight</key><integer>16</integer>")));
    ASSERT_NE(atlas, nullptr);
    FontLetterDefinition d;
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(0, d)) << "no firstChar starts at code 0";
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(1, d));

    EXPECT_EQ(FontCharMap::create(plist("nowidth.plist", "<key>itemHeight</key><integer>16</integer>")), nullptr);
    EXPECT_EQ(FontCharMap::create(plist("zero.plist", "<key>itemWidth</key><integer>16</integer>"
                                                      "<key>itemHeight</key><integer>0</integer>")),
              nullptr);
    EXPECT_EQ(FontCharMap::create(files.dir() + "/missing.png", 16, 16, 0), nullptr);
    EXPECT_EQ(FontCharMap::create(static_cast<Texture2D*>(nullptr), 16, 16, 0), nullptr);
}
