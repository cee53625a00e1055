// A sprite's nine-slice mode: the 4 x 4 vertex grid that keeps borders at texture size.

#include "scene/SpriteTestSupport.h"

#include "scene/sprites/Sprite.h"

#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Grid vertex positions: column xs from the left, row ys from the bottom.
::testing::AssertionResult gridIs(const Sprite* sprite, const std::vector<float>& xs, const std::vector<float>& ys)
{
    const PolygonInfo& poly = sprite->getPolygonInfo();
    // Four rows of four vertices enclose nine quads, and nine quads of two triangles take 9 * 6 =
    // 54 indices.
    if (poly.triangles.vertCount != 16 || poly.triangles.indexCount != 54) {
        return ::testing::AssertionFailure() << poly.triangles.vertCount << " vertices, " << poly.triangles.indexCount
                                             << " indices";
    }
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Vertices run row by row from the bottom, so vertex 5 is row 1, column 1.
            const V3F_C4B_T2F& v = poly.triangles.verts[row * 4 + col];
            if (!positionIs(v, xs[size_t(col)], ys[size_t(row)])) {
                return positionIs(v, xs[size_t(col)], ys[size_t(row)]) << " at row " << row << ", column " << col;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The centre is the middle half of a 40 x 40 region, which leaves borders of 10 on every side
// around a 20 x 20 centre. The expected numbers in the tests below follow from these sizes.
Sprite* sliced(Texture2D* texture, const Size& shown)
{
    Sprite* sprite = Sprite::createWithTexture(texture, Rect(0, 0, 40, 40));
    sprite->setCenterRectNormalized(Rect(0.25f, 0.25f, 0.5f, 0.5f));
    sprite->setContentSize(shown);
    return sprite;
}

} // namespace

TEST_F(SpriteTest, BordersKeepTheirSizeWhileTheCentreStretches)
{
    Sprite* sprite = sliced(texture(40, 40), Size(100, 60));
    ASSERT_EQ(sprite->getRenderMode(), Sprite::RenderMode::SLICE9);
    // The centre takes what the borders leave: (100 - 20) / 20 = 4 across and (60 - 20) / 20 = 2
    // up.
    EXPECT_EQ(sprite->getStretchFactor(), Vec2(4, 2));
    // The second column stays at 10, the third lies at 10 + 20 * 4 = 90, and the last border again
    // takes 10.
    EXPECT_TRUE(gridIs(sprite, {0, 10, 90, 100}, {0, 10, 50, 60}));

    // Texture coordinates of the grid: the quarter lines of the region, y downwards.
    const V3F_C4B_T2F* v = sprite->getPolygonInfo().triangles.verts;
    EXPECT_TRUE(texCoordsAre(v[0].texCoords, 0.0f, 1.0f));
    // Vertex 5 is 10 of 40 in from the left and from the bottom: u is 0.25, and v is 0.75 because
    // it counts from the top.
    EXPECT_TRUE(texCoordsAre(v[5].texCoords, 0.25f, 0.75f));
    EXPECT_TRUE(texCoordsAre(v[15].texCoords, 1.0f, 0.0f));

    // The two triangles of the centre quad (bottom-left vertex 5).
    const unsigned short* index = sprite->getPolygonInfo().triangles.indices;
    // The centre is the fifth of the nine quads, so its indices start at 4 * 6 = 24. Vertices 5
    // and 6 are its lower corners, 9 and 10 its upper ones.
    EXPECT_EQ(std::vector<unsigned short>(index + 24, index + 30), (std::vector<unsigned short>{9, 5, 10, 6, 10, 5}));
}

TEST_F(SpriteTest, BordersWiderThanTheSpriteShareItsWidth)
{
    Sprite* sprite = sliced(texture(40, 40), Size(16, 60));
    // The borders want 20 of a width of 16, which would leave -4 for the centre. The stretch stops
    // at 0 and each border shrinks to 8; the height has room enough and keeps its borders of 10.
    EXPECT_EQ(sprite->getStretchFactor().x, 0);
    EXPECT_TRUE(gridIs(sprite, {0, 8, 8, 16}, {0, 10, 50, 60}));
}

TEST_F(SpriteTest, ACentreOfNoSizeStretchesByZeroNotInfinity)
{
    Sprite* sprite = Sprite::createWithTexture(texture(40, 40), Rect(0, 0, 40, 40));
    sprite->setCenterRectNormalized(Rect(0.25f, 0.25f, 0.0f, 0.5f));
    sprite->setContentSize(Size(100, 60));
    // Across, the borders are 10 and 30 and the centre is 0 wide, so (100 - 40) / 0 has to be
    // caught. With a stretch of 0 the grid ends at 40, short of the content width of 100.
    EXPECT_EQ(sprite->getStretchFactor(), Vec2(0, 2));
    EXPECT_TRUE(gridIs(sprite, {0, 10, 10, 40}, {0, 10, 50, 60}));
}

TEST_F(SpriteTest, AFlippedSliceMirrorsTheGrid)
{
    Sprite* sprite = sliced(texture(40, 40), Size(100, 60));
    sprite->setFlippedX(true);
    EXPECT_TRUE(gridIs(sprite, {0, 10, 90, 100}, {0, 10, 50, 60}));
    const V3F_C4B_T2F* v = sprite->getPolygonInfo().triangles.verts;
    // Both borders are 10 wide, so the mirrored positions equal the unflipped ones and only the
    // texture coordinates can show the flip.
    EXPECT_TRUE(texCoordsAre(v[0].texCoords, 1.0f, 1.0f)) << "the left edge shows the right of the picture";
    EXPECT_TRUE(texCoordsAre(v[3].texCoords, 0.0f, 1.0f));
}

TEST_F(SpriteTest, TheWholeRectangleTurnsSlicingOff)
{
    Sprite* sprite = Sprite::createWithTexture(texture(40, 40));
    sprite->setCenterRectNormalized(Rect(0, 0, 1, 1));
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::QUAD);

    sprite->setCenterRectNormalized(Rect(0.1f, 0.2f, 0.5f, 0.4f));
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::SLICE9);
    const Rect got = sprite->getCenterRectNormalized();
    EXPECT_FLOAT_EQ(got.origin.x, 0.1f);
    EXPECT_FLOAT_EQ(got.origin.y, 0.2f) << "given and returned with a top-left origin";
    EXPECT_FLOAT_EQ(got.size.width, 0.5f);
    // The height in points is 0.4 of the 40 the texture is high.
    EXPECT_FLOAT_EQ(sprite->getCenterRect().size.height, 16.0f);

    sprite->setColor(Color3B(10, 20, 30));
    EXPECT_EQ(sprite->getPolygonInfo().triangles.verts[15].colors, Color4B(10, 20, 30, 255)) << "all 16 coloured";

    sprite->setCenterRectNormalized(Rect(0, 0, 1, 1));
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::QUAD);
    EXPECT_EQ(sprite->getPolygonInfo().triangles.vertCount, 4);
    // In quad mode the polygon info points at the sprite's own quad instead of a separate grid, so
    // this compares addresses, not contents.
    EXPECT_EQ(sprite->getPolygonInfo().triangles.verts, reinterpret_cast<const V3F_C4B_T2F*>(&sprite->getQuad()));
}

TEST_F(SpriteTest, ACentreRectInPointsNeedsARegionToSlice)
{
    Sprite* empty = Sprite::create();
    // A sprite that shows nothing has no size to relate the points to, so the call must leave the
    // mode as it is.
    empty->setCenterRect(Rect(1, 1, 2, 2));
    EXPECT_EQ(empty->getRenderMode(), Sprite::RenderMode::QUAD) << "untrimmed size zero";

    Sprite* sprite = Sprite::createWithTexture(texture(40, 40));
    sprite->setCenterRect(Rect(10, 10, 20, 20));
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::SLICE9);
    EXPECT_EQ(sprite->getCenterRect(), Rect(10, 10, 20, 20));
}
