// Sprites without a GL context: their quads, texture coordinates, colours, frames and culling.

#include "scene/SheetFixtures.h"
#include "scene/SpriteTestSupport.h"

#include "renderer/TextureCache.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

using namespace kite;
using namespace kite_test;

namespace {

// Checks sprites through the values they hold: quad corners, texture coordinates, vertex colours,
// frames and flags. Most tests build a sprite from a small texture or frame, change one property
// and compare the quad with numbers worked out by hand. The helpers compare all four corners of a
// quad and report the first that differs. The last two tests need more around the sprite: a batch
// node for the dirty flags, and a running scene for culling.
struct Corners {
    Tex2F bl, br, tl, tr;
};

::testing::AssertionResult cornersAre(const V3F_C4B_T2F_Quad& q, const Corners& c)
{
    for (auto pair : {std::make_pair(q.bl.texCoords, c.bl), std::make_pair(q.br.texCoords, c.br),
                      std::make_pair(q.tl.texCoords, c.tl), std::make_pair(q.tr.texCoords, c.tr)}) {
        // The comparison is made a second time on failure to return its own message for the corner
        // that differs.
        if (!texCoordsAre(pair.first, pair.second.u, pair.second.v)) {
            return texCoordsAre(pair.first, pair.second.u, pair.second.v);
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult coloursAre(const V3F_C4B_T2F_Quad& q, const Color4B& c)
{
    for (const V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
        if (v->colors != c) {
            // The casts to int print the channels as numbers; byte-sized values would come out as
            // characters.
            return ::testing::AssertionFailure() << "(" << int(v->colors.r) << ", " << int(v->colors.g) << ", "
                                                 << int(v->colors.b) << ", " << int(v->colors.a) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(SpriteTest, ADefaultSpriteShowsTheSharedWhiteTextureAtSizeZero)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    Texture2D* white = director->getTextureCache()->getTextureForKey(Sprite::WHITE_TEXTURE_KEY);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(sprite->getTexture(), white);
    EXPECT_EQ(white->getPixelsWide(), 2);
    EXPECT_EQ(sprite->getTextureRect(), Rect());
    EXPECT_EQ(sprite->getContentSize(), Size());
    EXPECT_EQ(sprite->getStretchFactor(), Vec2(0, 0)) << "0 / 0 stretches to nothing";
    EXPECT_EQ(Sprite::create()->getTexture(), white) << "made once";
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::QUAD);
}

TEST_F(SpriteTest, CreationFailsWithoutAPicture)
{
    // Failure is reported by a null result, unlike Sprite::create() without arguments, which gives
    // a usable sprite of size zero.
    EXPECT_EQ(Sprite::create(""), nullptr);
    EXPECT_EQ(Sprite::create("/no/such/picture.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("no-such-frame"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
}

TEST_F(SpriteTest, TextureCoordinatesFollowTheRectRotationAndFlips)
{
    // (8, 4, 16, 8) in a 64 x 32 texture: 0.125 to 0.375 across and down; stored turned, the
    // region is 8 wide and 16 high.
    const float L = 0.125f, R = 0.375f, T = 0.125f, B = 0.375f;
    // Turned, the region ends at (8 + 8) / 64 = 0.25 across and (4 + 16) / 32 = 0.625 down; the
    // left and top edges stay the same.
    const float rR = 0.25f, rB = 0.625f;
    // Corners are listed as bl, br, tl, tr. In the turned case the sprite's bottom edge runs down
    // the left side of the stored region, from (L, T) to (L, rB). A flip in x swaps bl with br and
    // tl with tr, a flip in y swaps bl with tl and br with tr, and this holds for the turned
    // region too because flips apply to the sprite as shown.
    const struct {
        bool rotated, flipX, flipY;
        Corners expected;
    } cases[] = {
        {false, false, false, {{L, B}, {R, B}, {L, T}, {R, T}}},
        {false, true, false, {{R, B}, {L, B}, {R, T}, {L, T}}},
        {false, false, true, {{L, T}, {R, T}, {L, B}, {R, B}}},
        {true, false, false, {{L, T}, {L, rB}, {rR, T}, {rR, rB}}},
        {true, true, false, {{L, rB}, {L, T}, {rR, rB}, {rR, T}}},
        {true, false, true, {{rR, T}, {rR, rB}, {L, T}, {L, rB}}},
    };
    // At scale 2 the rectangle is passed as (4, 2, 8, 4) in points and still means the pixels (8,
    // 4, 16, 8). The texture coordinates therefore match at both scales, while the quad shrinks to
    // 8 x 4.
    for (float scale : {1.0f, 2.0f}) {
        director->setContentScaleFactor(scale);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "rotated " << c.rotated << " flipX " << c.flipX << " flipY "
                                            << c.flipY << " scale " << scale);
            Sprite* sprite = Sprite::createWithTexture(texture(64, 32), Rect(8 / scale, 4 / scale, 16 / scale, 8 / scale),
                                                       c.rotated);
            ASSERT_NE(sprite, nullptr);
            sprite->setFlippedX(c.flipX);
            sprite->setFlippedY(c.flipY);
            EXPECT_TRUE(cornersAre(sprite->getQuad(), c.expected));
            EXPECT_TRUE(positionIs(sprite->getQuad().bl, 0, 0));
            // Width and height are not swapped for a turned region: the quad has the size of the
            // rectangle as given.
            EXPECT_TRUE(positionIs(sprite->getQuad().tr, 16 / scale, 8 / scale)) << "the displayed size";
        }
    }
}

TEST_F(SpriteTest, TheQuadStretchesToTheContentSizeOrStaysCentred)
{
    Sprite* sprite = Sprite::createWithTexture(texture(32, 16));
    sprite->setContentSize(Size(64, 32));
    EXPECT_EQ(sprite->getStretchFactor(), Vec2(2, 2));
    EXPECT_TRUE(positionIs(sprite->getQuad().bl, 0, 0));
    EXPECT_TRUE(positionIs(sprite->getQuad().tr, 64, 32));
    // Without stretching the picture keeps its 32 x 16 and is centred in the 64 x 32 box: (64 -
    // 32) / 2 = 16 from the left and (32 - 16) / 2 = 8 from the bottom.
    sprite->setStretchEnabled(false);
    EXPECT_TRUE(positionIs(sprite->getQuad().bl, 16, 8));
    EXPECT_TRUE(positionIs(sprite->getQuad().tr, 48, 24));
}

TEST_F(SpriteTest, ATrimmedFrameSitsAtItsOffsetInsideTheUntrimmedBox)
{
    // A 10 x 6 remainder of a 20 x 10 picture, whose centre lies 2 to the right of and 1 below the
    // centre of the whole.
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(texture(64, 32), Rect(0, 0, 10, 6), false, Vec2(2, -1), Size(20, 10));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(20, 10));
    // offset + (untrimmed - rect) / 2 = (2 + 5, -1 + 2)
    EXPECT_TRUE(positionIs(sprite->getQuad().bl, 7, 1));
    // The bottom-left corner plus the trimmed size: 7 + 10 and 1 + 6.
    EXPECT_TRUE(positionIs(sprite->getQuad().tr, 17, 7));
    sprite->setFlippedX(true);
    // The offset of 2 becomes -2, so the left edge moves to -2 + 5 = 3. This equals the gap of 20
    // - 17 that was on the right before.
    EXPECT_TRUE(positionIs(sprite->getQuad().bl, 3, 1)) << "a flip mirrors the offset";
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));
}

TEST_F(SpriteTest, OpacityIsMultipliedIntoTheColourOnlyForPremultipliedTextures)
{
    Sprite* premultiplied = Sprite::createWithTexture(texture(4, 4, true));
    EXPECT_EQ(premultiplied->getBlendFunc().src, BlendFunc::ALPHA_PREMULTIPLIED.src);
    EXPECT_EQ(premultiplied->getBlendFunc().dst, BlendFunc::ALPHA_PREMULTIPLIED.dst);
    premultiplied->setOpacity(128);
    // White at opacity 128 gives 255 * 128 / 255 = 128 in each colour channel as well as in alpha.
    EXPECT_TRUE(coloursAre(premultiplied->getQuad(), Color4B(128, 128, 128, 128)));

    Sprite* straight = Sprite::createWithTexture(texture(4, 4, false));
    EXPECT_EQ(straight->getBlendFunc().src, BlendFunc::ALPHA_NON_PREMULTIPLIED.src);
    straight->setOpacity(128);
    // With straight alpha the opacity goes into the alpha channel alone, and a colour set later
    // keeps its full values.
    EXPECT_TRUE(coloursAre(straight->getQuad(), Color4B(255, 255, 255, 128)));
    straight->setColor(Color3B(200, 100, 50));
    EXPECT_TRUE(coloursAre(straight->getQuad(), Color4B(200, 100, 50, 128)));
}

TEST_F(SpriteTest, AMissingFrameChangesNothing)
{
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture(64, 32), Rect(0, 0, 10, 6), false, Vec2(), Size(10, 6));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    // Opened before the three calls, so that the message naming the missing frame is caught.
    LogCapture log;
    // The cast selects the overload for frames; the two calls after it look a frame up by name.
    sprite->setSpriteFrame(static_cast<SpriteFrame*>(nullptr));
    sprite->setSpriteFrame("no-such-frame");
    sprite->setSpriteFrame("");
    EXPECT_EQ(sprite->getSpriteFrame(), frame);
    EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 10, 6));
    EXPECT_EQ(sprite->getContentSize(), Size(10, 6));
    EXPECT_TRUE(log.contains("no-such-frame"));
}

TEST_F(SpriteTest, WithoutAFrameTheSpriteDescribesWhatItShows)
{
    director->setContentScaleFactor(2.0f);
    Texture2D* t = texture(64, 32);
    Sprite* sprite = Sprite::createWithTexture(t, Rect(4, 2, 8, 4));
    // No frame was set, so the one returned is put together from the texture and rectangle shown.
    // With a content scale of 2 the points (4, 2, 8, 4) become the pixels (8, 4, 16, 8).
    SpriteFrame* frame = sprite->getSpriteFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture(), t);
    EXPECT_EQ(frame->getRectInPixels(), Rect(8, 4, 16, 8));
    EXPECT_EQ(frame->getOriginalSizeInPixels(), Size(16, 8));
}

TEST_F(SpriteTest, APolygonFrameDrawsItsMeshAndAPlainFrameAQuadAgain)
{
    Texture2D* t = texture(16, 16);
    PolygonInfo mesh;
    mesh.triangles.verts = new V3F_C4B_T2F[3];
    mesh.triangles.indices = new unsigned short[3]{0, 1, 2};
    mesh.triangles.vertCount = 3;
    mesh.triangles.indexCount = 3;
    // A right triangle over half of the 8 x 8 frame. Only positions are filled in, as the test
    // reads nothing else of the vertices.
    mesh.triangles.verts[0].vertices = Vec3(0, 0, 0);
    mesh.triangles.verts[1].vertices = Vec3(8, 0, 0);
    mesh.triangles.verts[2].vertices = Vec3(0, 8, 0);
    SpriteFrame* meshFrame = SpriteFrame::createWithTexture(t, Rect(0, 0, 8, 8), false, Vec2(), Size(8, 8));
    meshFrame->setPolygonInfo(mesh);
    SpriteFrame* plainFrame = SpriteFrame::createWithTexture(t, Rect(8, 8, 8, 8), false, Vec2(), Size(8, 8));

    Sprite* sprite = Sprite::createWithSpriteFrame(plainFrame);
    // The flip is set while the plain frame is shown, so the mesh that arrives next has to be
    // mirrored without another call to setFlippedX.
    sprite->setFlippedX(true);
    sprite->setSpriteFrame(meshFrame);
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::POLYGON);
    ASSERT_EQ(sprite->getPolygonInfo().triangles.vertCount, 3);
    EXPECT_EQ(sprite->getPolygonInfo().triangles.verts[1].vertices.x, 0) << "flipped: 8 - 8";
    // Mirroring rewrites positions, which in a shared buffer would change the mesh for everything
    // else that uses it.
    EXPECT_NE(sprite->getPolygonInfo().triangles.verts, mesh.triangles.verts) << "a copy of its own";

    sprite->setSpriteFrame(plainFrame);
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::QUAD);
    EXPECT_EQ(sprite->getPolygonInfo().triangles.vertCount, 4);
}

TEST_F(SpriteTest, ATransformChangeMarksTheBatchedSubtreeOnceUntilTheNextUpdate)
{
    Texture2D* t = texture(16, 16);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(t);
    Sprite* parent = Sprite::createWithTexture(t);
    Sprite* child = Sprite::createWithTexture(t);
    batch->addChild(parent);
    parent->addChild(child);
    // Building the tree leaves sprites marked; this update clears the marks so that the checks
    // start from a known state.
    parent->updateTransform();
    EXPECT_FALSE(child->isDirty());

    parent->setPosition(1, 1);
    EXPECT_TRUE(child->isDirty());
    // Only the child's mark is cleared by hand. The parent is still marked from its first move, so
    // the second move does not go down the subtree again and the child stays unmarked.
    child->setDirty(false);
    parent->setPosition(2, 2);
    EXPECT_FALSE(child->isDirty()) << "already marked in this frame";
    // The update clears the parent's mark, and the next move reaches the child again.
    parent->updateTransform();
    parent->setPosition(3, 3);
    EXPECT_TRUE(child->isDirty());
}

TEST_F(SpriteTest, OnlySpritesInsideTheVisibleAreaAreDrawn)
{
    Scene* scene = Scene::create();
    Texture2D* t = texture(16, 16);
    // One place in the middle, one where the 16 x 16 sprite just touches the corner with its edges
    // at 0, then one too far left, one too high, and one both too far right and too low.
    const Vec2 places[] = {{320, 480}, {8, 8}, {-100, 480}, {320, 1200}, {900, -50}};
    std::vector<Sprite*> sprites;
    for (const Vec2& p : places) {
        Sprite* s = Sprite::createWithTexture(t);
        s->setPosition(p);
        scene->addChild(s);
        sprites.push_back(s);
    }
    director->runWithScene(scene);
    // The checks read what culling decided, so frames have to run first.
    frames(2);
    EXPECT_TRUE(sprites[0]->isInsideBounds());
    EXPECT_TRUE(sprites[1]->isInsideBounds());
    EXPECT_FALSE(sprites[2]->isInsideBounds());
    EXPECT_FALSE(sprites[3]->isInsideBounds());
    EXPECT_FALSE(sprites[4]->isInsideBounds());

    sprites[2]->setPosition(320, 100);
    frames(1);
    EXPECT_TRUE(sprites[2]->isInsideBounds()) << "moving in is noticed";
}
