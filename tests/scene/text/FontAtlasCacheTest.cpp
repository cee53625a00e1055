/*
 * Checks which requests share a font atlas and who keeps it alive. The cache holds one reference
 * to an atlas it hands out; a user adds its own with retain() and gives it back through
 * releaseFontAtlas(), which refuses atlases the cache does not hold. The tests compare returned
 * pointers to see whether two requests had the same key, and read reference counts to see who
 * still owns an atlas.
 */
#include "scene/text/FontAtlasCache.h"

#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/text/FontAtlas.h"
#include "scene/LabelTestSupport.h"
#include "scene/text/TTFConfig.h"

#include <string>
#include <vector>

using namespace kite;
using labeltest::kDejaVu;

namespace {

class FontAtlasCacheTest : public labeltest::FontCacheTest {};

TTFConfig config(float size, GlyphCollection glyphs = GlyphCollection::DYNAMIC, bool distanceField = false,
                 int outline = 0)
{
    return TTFConfig(kDejaVu, size, glyphs, nullptr, distanceField, outline);
}

// Gives null when the atlas was built from a font that is not a FontFreeType.
FontFreeType* fontOf(FontAtlas* atlas)
{
    return dynamic_cast<FontFreeType*>(atlas->getFont());
}

} // namespace

TEST_F(FontAtlasCacheTest, KeysTakeSizeOutlineAndDistanceFieldButNotTheGlyphs)
{
    const TTFConfig dynamic = config(24);
    const TTFConfig ascii = config(24, GlyphCollection::ASCII);
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(&dynamic);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&ascii), first) << "the first atlas of a key serves the others";
    // Empty although the second request asked for ASCII: the glyph collection of the first request
    // decides, and DYNAMIC renders nothing in advance.
    EXPECT_TRUE(first->getLetterDefinitions().empty());

    // Half a unit of size is enough for another key, so sizes are not cut to whole numbers there.
    const TTFConfig bigger = config(24.5f);
    EXPECT_NE(FontAtlasCache::getFontAtlasTTF(&bigger), first);

    const TTFConfig field = config(24, GlyphCollection::DYNAMIC, true);
    FontAtlas* df = FontAtlasCache::getFontAtlasTTF(&field);
    ASSERT_NE(df, nullptr);
    EXPECT_NE(df, first);
    EXPECT_TRUE(fontOf(df)->isDistanceFieldEnabled());

    // An outline wins over the distance field: the plain outline key and font.
    const TTFConfig outlined = config(24, GlyphCollection::DYNAMIC, false, 2);
    const TTFConfig outlinedField = config(24, GlyphCollection::DYNAMIC, true, 2);
    FontAtlas* outline = FontAtlasCache::getFontAtlasTTF(&outlined);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&outlinedField), outline);
    EXPECT_FALSE(fontOf(outline)->isDistanceFieldEnabled());
    EXPECT_GT(fontOf(outline)->getOutlineSize(), 0);

    const TTFConfig missing("/nonexistent/font.ttf", 24);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&missing), nullptr);
}

TEST_F(FontAtlasCacheTest, ReleasingDropsTheEntryOnlyWithTheCachesOwnReference)
{
    const TTFConfig c = config(30);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&c);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getReferenceCount(), 1u) << "the cache's own reference";
    atlas->retain(); // two labels
    // With the cache's own reference the count is now 3; the two releases below bring it back to 1
    // and leave the entry in place.
    FontAtlasCache::getFontAtlasTTF(&c)->retain();
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&c), atlas) << "still cached";

    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
    Font* font = atlas->getFont();
    // Built on the same font but not entered in the cache. The refusal leaves its count at 1, so
    // the test has to release it directly.
    auto* stranger = new FontAtlas(*font);
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(stranger));
    EXPECT_EQ(stranger->getReferenceCount(), 1u);
    stranger->release();

    // This gives back the cache's own reference, so atlas must not be used after this line; the
    // next request has to build a new one.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas)) << "the last reference takes the entry with it";
    FontAtlas* fresh = FontAtlasCache::getFontAtlasTTF(&c);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getReferenceCount(), 1u);
}

TEST_F(FontAtlasCacheTest, PurgeResetsHeldAtlasesAndDropsTheRest)
{
    const TTFConfig held = config(20, GlyphCollection::ASCII);
    const TTFConfig unheld = config(21, GlyphCollection::ASCII);
    FontAtlas* kept = FontAtlasCache::getFontAtlasTTF(&held);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(FontAtlasCache::getFontAtlasTTF(&unheld), nullptr);
    // kept now has two references, the cache's and this one, while the atlas of size 21 has just
    // the cache's and goes with it in the purge.
    kept->retain();

    std::vector<void*> purged;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    auto* listener = dispatcher->addCustomEventListener(FontAtlas::CMD_RESET_FONTATLAS,
                                                         [&](EventCustom* e) { purged.push_back(e->getUserData()); });
    FontAtlasCache::purgeCachedData();
    // The listener writes to the local purged vector, so it has to be removed before the test
    // returns.
    dispatcher->removeEventListener(listener);

    EXPECT_EQ(purged, std::vector<void*>{kept}) << "only the atlas someone still holds is reset";
    EXPECT_TRUE(kept->getLetterDefinitions().empty());
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    FontAtlas* again = FontAtlasCache::getFontAtlasTTF(&held);
    ASSERT_NE(again, nullptr);
    // 95 is the number of printable ASCII characters, codes 32 to 126. kept is still alive and was
    // found empty above, so these letters belong to another atlas.
    EXPECT_EQ(again->getLetterDefinitions().size(), 95u) << "a new atlas, prefilled";
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(kept)) << "the purged atlas left the cache";
    kept->release();
}

TEST_F(FontAtlasCacheTest, BitmapFontsAndCharacterMapsAreSharedByTheirKeys)
{
    const std::string image = files.write("glyphs.png", labeltest::solidPng(64, 32));
    const std::string fnt = files.write("font.fnt", "info face=\"x\" size=16 padding=0,0,0,0\n"
                                                    "common lineHeight=20\npage id=0 file=\"glyphs.png\"\n"
                                                    "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 "
                                                    "xadvance=9\n");
    FontAtlas* plain = FontAtlasCache::getFontAtlasFNT(fnt);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(fnt, Rect(0, 0, 10, 10), false), plain)
        << "the rectangle's size is not part of the key";
    FontAtlas* shifted = FontAtlasCache::getFontAtlasFNT(fnt, Rect(16, 8, 0, 0), false);
    ASSERT_NE(shifted, nullptr);
    EXPECT_NE(shifted, plain);
    FontLetterDefinition a;
    // Character 65 lies at (0, 0) in the description, so its position becomes the origin of the
    // rectangle itself, (16, 8).
    ASSERT_TRUE(shifted->getLetterDefinitionForChar(U'A', a));
    EXPECT_EQ(a.U, 16);
    EXPECT_EQ(a.V, 8);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(fnt, "no such frame"), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(files.dir() + "/missing.fnt"), nullptr);

    FontAtlas* fromFile = FontAtlasCache::getFontAtlasCharMap(image, 8, 16, 32);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(image, 8, 16, 32), fromFile);
    // The first code is part of the key: the same image and cell size starting at 48 make another
    // atlas.
    EXPECT_NE(FontAtlasCache::getFontAtlasCharMap(image, 8, 16, 48), fromFile);
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(image);
    ASSERT_NE(texture, nullptr);
    FontAtlas* fromTexture = FontAtlasCache::getFontAtlasCharMap(texture, 8, 16, 32);
    ASSERT_NE(fromTexture, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(texture, 8, 16, 32), fromTexture);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(image, 0, 16, 32), nullptr) << "cells without a width";
}
