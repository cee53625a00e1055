/*
 * Checks how a bitmap font description becomes a font, an atlas and kerning arrays. Each test
 * writes a small description and usually the image it names, creates the font from the path and
 * looks at the letter definitions or the kerning. Errors show at two stages: an unreadable
 * description or an unknown sprite frame makes create return null, while missing characters, line
 * height or image show only when the atlas is made.
 */
#include "scene/text/FontFNT.h"

#include "scene/text/FontAtlas.h"
#include "scene/LabelTestSupport.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <memory>

using namespace kite;

namespace {

class FontFNTTest : public labeltest::FontCacheTest {
protected:
    std::string description(const std::string& name, const std::string& chars, const std::string& image = "g.png")
    {
        // Every description gets size 20 and line height 24, so a test spells out just its
        // characters or kerning lines.
        return files.write(name, "info face=\"t\" size=20 padding=0,0,0,0\ncommon lineHeight=24\n"
                                 "page id=0 file=\"" + image + "\"\n" + chars);
    }
    labeltest::RefPtr<FontAtlas> atlasOf(FontFNT* font)
    {
        return labeltest::RefPtr<FontAtlas>(font ? font->createFontAtlas() : nullptr);
    }
};

} // namespace

TEST_F(FontFNTTest, AtlasTakesTheCharactersAndTheImageRectangle)
{
    files.write("g.png", labeltest::solidPng(64, 64));
    const std::string fnt = description(
        "a.fnt", "char id=65 x=10 y=20 width=8 height=12 xoffset=-1 yoffset=4 xadvance=9\n"
                 "char id=70000 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5\n");
    FontFNT* font = FontFNT::create(fnt);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getOriginalFontSize(), 20);
    EXPECT_EQ(font->getFontMaxHeight(), 0);
    auto atlas = atlasOf(font);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getLineHeight(), 24);
    EXPECT_EQ(atlas->getLetterDefinitions().size(), 1u) << "codes of 65536 and above are left out";
    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(U'A', a));
    EXPECT_EQ(a.U, 10);
    EXPECT_EQ(a.V, 20);
    EXPECT_EQ(a.width, 8);
    EXPECT_EQ(a.offsetX, -1);
    EXPECT_EQ(a.offsetY, 4);
    EXPECT_EQ(a.xAdvance, 9);
    EXPECT_FALSE(a.rotated);
    ASSERT_NE(atlas->getTexture(0), nullptr);

    // A rotated frame at (100, 50), 200 pixels high, at content scale factor 2.
    Director::getInstance()->setContentScaleFactor(2.0f);
    auto rotated = atlasOf(FontFNT::create(fnt, Rect(100, 50, 300, 200), true));
    ASSERT_NE(rotated, nullptr);
    ASSERT_TRUE(rotated->getLetterDefinitionForChar(U'A', a));
    // The page is the rectangle in points, origin (50, 25) and height 100, and the letter is 4 by
    // 6 at (5, 10). Rotation swaps the axes: U = 50 + 100 - 10 - 6 = 134 and V = 25 + 5 = 30.
    // Width and height keep their unrotated meaning.
    EXPECT_EQ(a.U, 134);
    EXPECT_EQ(a.V, 30);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 6);
    EXPECT_TRUE(a.rotated);
}

TEST_F(FontFNTTest, SubTextureKeysNameASpriteFrame)
{
    const std::string image = files.write("g.png", labeltest::solidPng(512, 512));
    const std::string fnt =
        description("s.fnt", "char id=65 x=10 y=20 width=8 height=12 xoffset=0 yoffset=0 xadvance=9\n");
    const std::string sheet = files.write(
        "sheet.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>"
        "<key>glyphs</key><dict><key>frame</key><string>{{100,50},{300,200}}</string>"
        "<key>offset</key><string>{0,0}</string><key>rotated</key><true/>"
        "<key>sourceSize</key><string>{200,300}</string></dict></dict>"
        "<key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>\n");
    // The frame has the same origin, size and rotation as the rectangle of the test above, so both
    // ways of naming a part of an image must give the same letters.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet, image);
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("glyphs"), nullptr);

    EXPECT_EQ(FontFNT::create(fnt, "no such frame"), nullptr);
    Director::getInstance()->setContentScaleFactor(2.0f);
    // This goes through the atlas cache instead of atlasOf, with the frame name in place of a
    // rectangle.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(fnt, "glyphs");
    ASSERT_NE(atlas, nullptr);
    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(U'A', a));
    EXPECT_EQ(a.U, 134) << "50 + 100 - 10 - 6, as for the rotated rectangle";
    EXPECT_EQ(a.V, 30);
    EXPECT_TRUE(a.rotated);
    // The frame cache is a singleton, so the frame added here could otherwise reach later tests in
    // the same process.
    SpriteFrameCache::destroyInstance();
}

TEST_F(FontFNTTest, FontsWithoutCharactersLineHeightOrImageMakeNoAtlas)
{
    const std::string noChars = description("empty.fnt", "");
    const std::string noImage = description("noimage.fnt", "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
                                            "missing.png");
    // There is no common line here, hence no line height; the page and the character are valid, so
    // nothing else can stop the atlas.
    const std::string noHeight = files.write("flat.fnt", "info face=\"t\" size=20\npage id=0 file=\"g.png\"\n"
                                                         "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n");
    // The image is written so that only noimage.fnt fails for lack of one.
    files.write("g.png", labeltest::solidPng(8, 8));
    for (const std::string& path : {noChars, noImage, noHeight}) {
        FontFNT* font = FontFNT::create(path);
        ASSERT_NE(font, nullptr) << path;
        EXPECT_EQ(atlasOf(font), nullptr) << path;
    }
    EXPECT_EQ(FontFNT::create(files.dir() + "/none.fnt"), nullptr);
}

TEST_F(FontFNTTest, KerningIsOfEachLetterAgainstThePreviousOne)
{
    files.write("g.png", labeltest::solidPng(8, 8));
    FontFNT* font = FontFNT::create(description("k.fnt", "kerning first=65 second=86 amount=-3\n"
                                                         "kerning first=86 second=65 amount=2\n"));
    ASSERT_NE(font, nullptr);
    // Starting at -1 shows that the call writes the count itself, even for empty text, where it
    // must be 0.
    int n = -1;
    // The caller owns the array, which has one entry per letter. Entry 1 is the pair A, V with -3,
    // entry 2 is V, A with 2; the first letter has no predecessor and the pair A, x is not listed,
    // so both are 0.
    std::unique_ptr<int[]> k(font->getHorizontalKerningForTextUTF32(U"AVAx", n));
    ASSERT_EQ(n, 4);
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[1], -3);
    EXPECT_EQ(k[2], 2);
    EXPECT_EQ(k[3], 0);
    EXPECT_EQ(font->getHorizontalKerningForTextUTF32(U"", n), nullptr);
    EXPECT_EQ(n, 0);
}
