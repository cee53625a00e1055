/*
 * Checks how a label cut from a fixed grid of character cells turns text into textured quads. The
 * fixture loads the built-in statistics image through the texture cache and hands it to a
 * LabelAtlas, and the tests then read texture coordinates, positions and colours back from the
 * label's texture atlas. Setting a new text rewrites the quads in place, and the atlas grows when
 * the text needs more.
 */
#include "scene/text/LabelAtlas.h"

#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "scene/director/FpsImage.h"
#include "scene/LabelTestSupport.h"

using namespace kite;

namespace {

class LabelAtlasTest : public labeltest::FontCacheTest {
protected:
    // The statistics grid: 12 x 32 cells from '.', in pixels.
    LabelAtlas* stats(const std::string& text)
    {
        auto* image = new Image();
        EXPECT_TRUE(image->initWithImageData(getFpsImagesData(), getFpsImagesLength()));
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(image, "/test_fps_images");
        image->release();
        LabelAtlas* label = LabelAtlas::create();
        // Set before initWithString, so that the grid worked out there already counts in pixels
        // whatever the content scale.
        label->setIgnoreContentScaleFactor(true);
        EXPECT_TRUE(label->initWithString(text, texture, 12, 32, '.'));
        return label;
    }
    // Refers into the atlas's own array, so read it before the next setString rewrites the quads.
    static const V3F_C4B_T2F_Quad& quad(LabelAtlas* label, int i) { return label->getTextureAtlas()->getQuads()[i]; }
};

} // namespace

TEST_F(LabelAtlasTest, CellsFollowFromTheCodeMinusTheStartCharacter)
{
    Director::getInstance()->setContentScaleFactor(2.5f); // ignored: the grid is in pixels
    LabelAtlas* label = stats("0.");
    EXPECT_EQ(label->getItemsPerRow(), 83);
    EXPECT_EQ(label->getContentSize(), Size(24, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 2);
    const V3F_C4B_T2F_Quad& zero = quad(label, 0);
    EXPECT_FLOAT_EQ(zero.tl.texCoords.u, 24.0f / 999) << "'0' is cell 2 of the first row";
    EXPECT_FLOAT_EQ(zero.br.texCoords.u, 36.0f / 999);
    EXPECT_FLOAT_EQ(zero.tl.texCoords.v, 0);
    EXPECT_FLOAT_EQ(zero.br.texCoords.v, 32.0f / 54);
    EXPECT_EQ(quad(label, 1).tl.texCoords.u, 0);
    EXPECT_EQ(quad(label, 1).bl.vertices.x, 12);
    EXPECT_EQ(quad(label, 1).tr.vertices.y, 32);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = '0.'>");

    // A code before the start character wraps around the 256 cells.
    label->setString("-");
    // '-' is 45 and '.' is 46, so the cell is -1, which wraps to 255. With 83 cells in a row, the
    // integer division puts it in row 3.
    EXPECT_FLOAT_EQ(quad(label, 0).tl.texCoords.v, float(255 / 83) * 32 / 54);
}

TEST_F(LabelAtlasTest, TextsGrowTheAtlasAndShorterOnesDrawFewerQuads)
{
    LabelAtlas* label = stats("");
    EXPECT_EQ(label->getContentSize(), Size(0, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 0);

    label->setString("GL calls:   123");
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 15);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 15);
    // The 13 surplus quads stay in the atlas; the draw count alone hides them.
    label->setString("12");
    EXPECT_EQ(label->getQuadsToDraw(), 2);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 15);
    EXPECT_EQ(label->getContentSize(), Size(24, 32));
}

TEST_F(LabelAtlasTest, OpacityDarkensPremultipliedColours)
{
    LabelAtlas* label = stats("00");
    label->setOpacityModifyRGB(true);
    label->setOpacity(128);
    // White scaled by the opacity: 255 * 128 / 255 = 128 in each colour channel.
    const Color4B c = quad(label, 1).tr.colors;
    EXPECT_EQ(c, Color4B(128, 128, 128, 128));
}
