// Label effects: outline, glow, shadow, bold, italics, underline and strike-through, and the
// culling of the draw.

#include "scene/text/Label.h"

#include "scene/sprites/DrawNode.h"
#include "scene/text/FontAtlas.h"
#include "scene/LabelTestSupport.h"
#include "scene/SceneTestSupport.h"
#include "scene/sprites/Sprite.h"

#include <string>

using namespace kite;
using labeltest::kDejaVu;
using labeltest::LabelProbe;

namespace {

class LabelEffectsTest : public labeltest::FontCacheTest {
protected:
    // Asking for the content size makes the label lay out its text, so tests start from a finished
    // layout and not from pending changes.
    LabelProbe* ttf(const std::string& text, float size = 24, Size box = Size())
    {
        LabelProbe* label = LabelProbe::createWithTTF(text, kDejaVu, size, box);
        EXPECT_NE(label, nullptr);
        label->getContentSize();
        return label;
    }
    // A label on a bitmap font that describes a single glyph, code 65 or 'A', which is why the
    // text is "AA". The .fnt names its page image by file name, so both files are written through
    // the same helper.
    LabelProbe* bitmap()
    {
        files.write("g.png", labeltest::solidPng(32, 32));
        const std::string fnt = files.write("b.fnt", "info face=\"b\" size=16\ncommon lineHeight=20\n"
                                                     "page id=0 file=\"g.png\"\n"
                                                     "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 "
                                                     "xadvance=9\n");
        LabelProbe* label = LabelProbe::create();
        EXPECT_TRUE(label->setBMFontFilePath(fnt));
        label->setString("AA");
        label->getContentSize();
        return label;
    }
};

// Null when the label's font is not a FreeType one. Fetch it again after an effect changes, since
// the label may then use another atlas.
FontFreeType* fontOf(Label* label)
{
    return dynamic_cast<FontFreeType*>(label->getFontAtlas()->getFont());
}

} // namespace

TEST_F(LabelEffectsTest, OutlineRebuildsTheAtlasWithOutlinedGlyphs)
{
    LabelProbe* label = ttf("Outline");
    FontAtlas* plain = label->getFontAtlas();
    label->enableOutline(Color4B::RED, 0);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL) << "size 0 without an outline does nothing";
    EXPECT_EQ(label->getFontAtlas(), plain);

    label->enableOutline(Color4B::RED, 2);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    EXPECT_EQ(label->getEffectColor(), Color4F(1, 0, 0, 1));
    EXPECT_GT(fontOf(label)->getOutlineSize(), 0);
    // Enabling the effect only marks the layout as stale; the getContentSize call below rebuilds
    // it with the outlined glyphs.
    EXPECT_TRUE(label->contentDirty());
    const Size outlined = label->getContentSize();
    EXPECT_GT(outlined.height, 0);

    label->disableEffect(LabelEffect::OUTLINE);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_EQ(fontOf(label)->getOutlineSize(), 0);
}

TEST_F(LabelEffectsTest, OutlineKeepsGlyphsThatHaveNoOutline)
{
    // Two emoji of four UTF-8 bytes each, so the label has letters 0 and 1. Their glyphs are
    // colour bitmaps, with no vector outline to stroke.
    LabelProbe* label = LabelProbe::createWithTTF("\xF0\x9F\x98\x80\xF0\x9F\x98\x81",
                                                  "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 109);
    ASSERT_NE(label, nullptr);
    const float plain = label->getContentSize().width;
    EXPECT_GT(plain, 0);
    label->enableOutline(Color4B::RED, 2);
    // At least as wide, not equally wide, because an outline may add to the width but must not
    // lose a letter.
    EXPECT_GE(label->getContentSize().width, plain) << "colour bitmaps were dropped from the outlined label";
    EXPECT_TRUE(label->letterValid(0) && label->letterValid(1));
}

TEST_F(LabelEffectsTest, GlowNeedsADistanceFieldAndATrueTypeFont)
{
    LabelProbe* bmfont = bitmap();
    bmfont->enableGlow(Color4B::YELLOW);
    EXPECT_EQ(bmfont->getLabelEffectType(), LabelEffect::NORMAL);

    LabelProbe* label = ttf("Glow");
    // The label was made without a distance field; enabling the glow switches it on in the config
    // and in the font behind it.
    label->enableGlow(Color4B::YELLOW);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::GLOW);
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_TRUE(fontOf(label)->isDistanceFieldEnabled());
    label->disableEffect(LabelEffect::GLOW);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
}

// Bold adds 1 to the kerning and draws a shadow 0.9 to the right. Enabling it twice must not add
// up: the four letters of "Bold" grow by 4 in total, not 8.
TEST_F(LabelEffectsTest, BoldIsAShadowInTheTextColourAndOnePixelMoreAdvance)
{
    LabelProbe* label = ttf("Bold");
    const float width = label->getContentSize().width;
    label->enableBold();
    label->enableBold(); // once only
    EXPECT_EQ(label->additionalKerning(), 1);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_EQ(label->getShadowOffset(), Size(0.9f, 0));
    EXPECT_EQ(label->getContentSize().width, width + 4) << "four letters, one pixel each";

    label->disableEffect(LabelEffect::BOLD);
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_EQ(label->additionalKerning(), 0);
    EXPECT_FALSE(label->contentDirty()) << "the spacing stays until the next rebuild";
    // The kerning is back to 0, but nothing marked the layout as stale, so getContentSize returns
    // the old width. Code that needs the narrower size has to cause a rebuild first.
    EXPECT_EQ(label->getContentSize().width, width + 4);
}

TEST_F(LabelEffectsTest, StylesFromTheConfigAndDisablingThemAll)
{
    TTFConfig config(kDejaVu, 20);
    config.italics = true;
    config.strikethrough = true;
    LabelProbe* label = LabelProbe::create();
    ASSERT_TRUE(label->setTTFConfig(config));
    label->setString("Line one\nLine two");
    label->getContentSize();
    EXPECT_EQ(label->getRotationSkewX(), 12);
    // Strike-through draws with the same node as the underline, so underline() is set although the
    // config asks for no underline.
    ASSERT_NE(label->underline(), nullptr);
    EXPECT_EQ(label->underline()->getLocalZOrder(), 100000);
    // Each line has two end points, so two text lines make 4 vertices.
    EXPECT_EQ(label->underline()->getLineVertexCount(), 4) << "one line per text line";
    // The thickness is a sixth of one line's height: the desired height is shared by the two
    // lines, then divided by 6.
    EXPECT_FLOAT_EQ(label->underline()->getLineWidth(), label->desiredHeight() / 2 / 6);

    label->disableEffect(LabelEffect::ALL);
    EXPECT_EQ(label->getRotationSkewX(), 0);
    EXPECT_EQ(label->underline(), nullptr);
    EXPECT_EQ(label->getChildrenCount(), 0);

    LabelProbe* plain = ttf("Plain");
    // A skew set by hand, without italics, is reset as well, so disableEffect() does not preserve
    // a caller's own skew.
    plain->setRotationSkewX(5);
    plain->disableEffect();
    EXPECT_EQ(plain->getRotationSkewX(), 0);
    EXPECT_EQ(plain->getLabelEffectType(), LabelEffect::NORMAL);
    EXPECT_FALSE(plain->contentDirty());
}

// A system font label draws its text and its shadow as sprites. A new offset only moves the
// existing shadow sprite, while a new colour needs another texture, because the colour is part of
// the image.
TEST_F(LabelEffectsTest, SystemFontShadowIsMovedWhenOnlyTheOffsetChanges)
{
    LabelProbe* label = LabelProbe::create();
    label->setSystemFontName("DejaVu Sans");
    label->setSystemFontSize(18);
    label->setString("Shadow");
    label->enableShadow(Color4B::BLACK, Size(2, -2));
    label->getContentSize();
    Sprite* shadow = label->shadowSprite();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->getPosition(), Vec2(2, -2));

    label->enableShadow(Color4B::BLACK, Size(4, -4));
    EXPECT_EQ(label->shadowSprite(), shadow);
    EXPECT_EQ(shadow->getPosition(), Vec2(4, -4));
    label->enableShadow(Color4B::RED, Size(4, -4));
    // The sprite is fetched anew here, since the colour change may have replaced the one that the
    // local pointer names.
    ASSERT_NE(label->shadowSprite(), nullptr);
    EXPECT_NE(label->shadowSprite()->getTexture(), label->textSprite()->getTexture()) << "a red copy of the text";

    label->setTextColor(Color4B::GREEN);
    EXPECT_TRUE(label->contentDirty()) << "the colour is baked into the texture";
}

// Culling is decided while a scene is drawn, so these tests need a running director and not just
// the font cache.
class LabelCullingTest : public kite_test::DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        kite_test::assumeGPUTextureLimit();
    }
};

TEST_F(LabelCullingTest, LabelsOutsideTheViewAreNotDrawn)
{
    Scene* scene = Scene::create();
    LabelProbe* inside = LabelProbe::createWithTTF("in", kDejaVu, 20);
    LabelProbe* outside = LabelProbe::createWithTTF("out", kDejaVu, 20);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(outside, nullptr);
    inside->setPosition(100, 100);
    outside->setPosition(-5000, 100);
    scene->addChild(inside);
    scene->addChild(outside);
    director->runWithScene(scene);
    // insideBounds() reports what the last draw found, so frames have to run before it says
    // anything about the positions set above.
    frames(2);
    EXPECT_TRUE(inside->insideBounds());
    EXPECT_FALSE(outside->insideBounds());
    // Moving the label must make the next draw repeat the test; a result kept from x = -5000 would
    // leave it hidden for good.
    outside->setPosition(200, 200);
    frames(1);
    EXPECT_TRUE(outside->insideBounds()) << "a moved label is tested again";
}
