// Sprite batch nodes: the atlas that holds the sprites' quads in drawing order.

#include "scene/SpriteTestSupport.h"

#include "renderer/TextureAtlas.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"

using namespace kite;
using namespace kite_test;

namespace {

// Gives each test a batch and sprites cut from the same texture. The tests add, insert, sort or
// remove sprites and then compare three views that must agree: the index stored in the sprite, the
// batch's list of descendants and the quads in its atlas.
class BatchTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        sheet = texture(32, 32);
        // A capacity of 0 does not give an empty atlas: the batch falls back to the 29 quads that
        // the first test expects.
        batch = SpriteBatchNode::createWithTexture(sheet, 0);
    }
    Sprite* sprite() { return Sprite::createWithTexture(sheet, Rect(0, 0, 8, 8)); }

    Texture2D* sheet = nullptr;
    SpriteBatchNode* batch = nullptr;
};

} // namespace

TEST_F(BatchTest, TheAtlasStartsAt29QuadsAndGrowsByAThird)
{
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    for (int i = 0; i < 29; ++i) {
        batch->addChild(sprite());
    }
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    // The 30th quad is the first that does not fit. The new capacity matches (29 + 1) * 4 / 3 =
    // 40; a third on top of 29 alone would give 38.
    batch->addChild(sprite());
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
    EXPECT_EQ(batch->getDescendants().size(), 30u);
    EXPECT_EQ(batch->getDescendants().back()->getAtlasIndex(), 29);
    EXPECT_EQ(SpriteBatchNode::createWithTexture(nullptr), nullptr);
}

TEST_F(BatchTest, AQuadInsertedPastTheCapacityGrowsTheAtlasUntilItFits)
{
    Sprite* letter = sprite();
    // Index 60 needs room for 61 quads, so one growth step is not enough. Each step takes
    // (capacity + 1) * 4 / 3 rounded down: 41 * 4 / 3 is 54, 55 * 4 / 3 is 73.
    batch->insertQuadFromSprite(letter, 60);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 73) << "29 -> 40 -> 54 -> 73";
    EXPECT_EQ(letter->getAtlasIndex(), 60);
    EXPECT_EQ(letter->getBatchNode(), batch);
    EXPECT_EQ(letter->getParent(), nullptr) << "not part of the tree";
}

TEST_F(BatchTest, RemovingASpriteMovesTheLaterOnesDown)
{
    Sprite* a = sprite();
    Sprite* b = sprite();
    Sprite* c = sprite();
    for (Sprite* s : {a, b, c}) {
        batch->addChild(s);
    }
    // Taking out index 0 closes the gap, so both the quads and the indices the other sprites store
    // must move down by one. A stale index would make a sprite write into its neighbour's quad.
    batch->removeChild(a, true);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 1);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(a->getRenderMode(), Sprite::RenderMode::QUAD) << "draws on its own again";
    EXPECT_EQ(a->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
}

TEST_F(BatchTest, ChildrenWithNegativeZComeBeforeTheirParent)
{
    Sprite* parent = sprite();
    Sprite* behind = sprite();
    Sprite* front = sprite();
    batch->addChild(parent);
    // The front child is added before the one behind, so the expected order can come from z alone
    // and not from the order of adding.
    parent->addChild(front, 1);
    parent->addChild(behind, -1);
    batch->sortAllChildren();
    EXPECT_EQ(behind->getAtlasIndex(), 0);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(front->getAtlasIndex(), 2);
    // The descendants list must match the atlas: position i in the list is the sprite whose quad
    // is at index i.
    const std::vector<Sprite*> order{behind, parent, front};
    EXPECT_EQ(batch->getDescendants(), order);
}

TEST_F(BatchTest, TheAtlasQuadFollowsTheSpritesTransform)
{
    Sprite* s = sprite();
    batch->addChild(s);
    s->setPosition(100, 50);
    s->setScale(2);
    // No frame is drawn in the test, so the new position and scale are written to the atlas by
    // this direct call.
    s->updateTransform();
    const V3F_C4B_T2F_Quad& q = batch->getTextureAtlas()->getQuads()[0];
    // 8 x 8 about its centre, doubled: 92..108 across, 42..58 up.
    EXPECT_TRUE(positionIs(q.bl, 92, 42));
    EXPECT_TRUE(positionIs(q.tr, 108, 58));
    // A hidden sprite keeps its place in the atlas, here index 0, and shows nothing because its
    // corners fall together at the origin.
    s->setVisible(false);
    s->updateTransform();
    EXPECT_TRUE(positionIs(batch->getTextureAtlas()->getQuads()[0].tr, 0, 0)) << "a hidden sprite collapses";
}

TEST_F(BatchTest, RemovingAllChildrenEmptiesTheAtlas)
{
    Sprite* a = sprite();
    Sprite* b = sprite();
    batch->addChild(a);
    // The grandchild has a quad in the same atlas, so emptying the batch has to release it too,
    // not just the direct child.
    a->addChild(b);
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_TRUE(batch->getDescendants().empty());
    EXPECT_EQ(a->getBatchNode(), nullptr);
    EXPECT_EQ(b->getRenderMode(), Sprite::RenderMode::QUAD);
}

TEST_F(BatchTest, OnlySpritesJoinABatch)
{
    // A plain node has no quad to put in the atlas, so it is refused both here and below a batched
    // sprite; the child counts show that nothing was added.
    batch->addChild(Node::create());
    EXPECT_EQ(batch->getChildrenCount(), 0);
    Sprite* s = sprite();
    batch->addChild(s);
    s->addChild(Node::create());
    EXPECT_EQ(s->getChildrenCount(), 0) << "a batched sprite takes sprites only";
}
