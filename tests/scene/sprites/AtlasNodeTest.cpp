// Atlas nodes: the grid of a texture and colours with the opacity premultiplied.

#include "scene/SpriteTestSupport.h"

#include "renderer/TextureAtlas.h"
#include "scene/sprites/AtlasNode.h"

using namespace kite;
using namespace kite_test;

namespace {

// A minimal concrete atlas node with square tiles, which lets the tests run the base class's
// initialisation and see whether it failed.
class Grid : public AtlasNode {
public:
    static Grid* create(Texture2D* texture, int tile, int items)
    {
        auto* grid = new Grid();
        if (!grid->initWithTexture(texture, tile, tile, items)) {
            // Deleted directly, as the object has not been given to the autorelease pool yet.
            delete grid;
            return nullptr;
        }
        grid->autorelease();
        return grid;
    }
};

} // namespace

TEST_F(SpriteTest, AnAtlasNodeCountsWholeItemsOfItsTexture)
{
    // At a scale factor of 2 the texture of 200 by 64 pixels measures 100 by 32 points. Tiles of
    // 30 then fit 3 times across and once down, with the rest ignored.
    director->setContentScaleFactor(2.0f);
    Grid* grid = Grid::create(texture(200, 64), 30, 5);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getItemsPerRow(), 3) << "100 points across";
    EXPECT_EQ(grid->getItemsPerColumn(), 1);
    // The number of quads is the one asked for, even though the grid has just 3 whole tiles.
    EXPECT_EQ(grid->getQuadsToDraw(), 5);
    EXPECT_EQ(grid->getTextureAtlas()->getCapacity(), 5);
}

TEST_F(SpriteTest, AnAtlasNodeOverAPremultipliedTextureShowsTheColourTimesTheOpacity)
{
    Grid* grid = Grid::create(texture(64, 64, true), 16, 1);
    ASSERT_TRUE(grid->isOpacityModifyRGB());
    EXPECT_EQ(grid->getBlendFunc().src, BlendFunc::ALPHA_PREMULTIPLIED.src);
    grid->setColor(Color3B(200, 100, 50));
    grid->setOpacity(128);
    // Each channel is multiplied by 128 / 255: 200 gives about 100.4, 100 about 50.2 and 50 about
    // 25.1, kept as 100, 50 and 25. getColor() still returns the colour as it was set.
    EXPECT_EQ(grid->getDisplayedColor(), Color3B(100, 50, 25));
    EXPECT_EQ(grid->getColor(), Color3B(200, 100, 50));

    Grid* straight = Grid::create(texture(64, 64, false), 16, 1);
    EXPECT_FALSE(straight->isOpacityModifyRGB());
    straight->setColor(Color3B(200, 100, 50));
    straight->setOpacity(128);
    EXPECT_EQ(straight->getDisplayedColor(), Color3B(200, 100, 50));
}

TEST_F(SpriteTest, AnAtlasNodeWhoseAtlasCannotBeMadeFailsToInitialise)
{
    EXPECT_EQ(Grid::create(texture(64, 64), 16, -1), nullptr);
}
