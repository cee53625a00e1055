// Sprites drawn by the director on Mesa, compared with reference pictures the test computes:
// from a file and from rotated and trimmed sheet frames, flipped, tinted and faded, nine-sliced
// at three sizes, culled and batched.

#include "scene/gl/GoldenImage.h"

#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <functional>

using namespace kite;
using namespace kite_test;

namespace {

class SpriteGLTest : public GoldenTest {
protected:
    void SetUp() override
    {
        GoldenTest::SetUp();
        picturePath = dir.file("picture.png");
        writePng(picturePath, markedPicture());
    }

    ScratchDir dir;
    std::string picturePath;
};

} // namespace

// A 20 x 14 sprite centred at (32, 32) covers columns 22 to 41 and rows 25 to 38 from the top.
TEST_F(SpriteGLTest, AFileAndItsRotatedAndTrimmedSheetFramesDrawTheSamePixels)
{
    ASSERT_TRUE(packSheet(dir.file("turned"), {picturePath}, "--format 2 --rotate --max-size 16x40"));
    ASSERT_TRUE(packSheet(dir.file("trimmed"), {picturePath}, "--format 3 --trim"));
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();

    Sprite* file = Sprite::create(picturePath);
    ASSERT_NE(file, nullptr);
    file->setPosition(32, 32);
    const Picture fromFile = draw(file);
    // Tolerance 1: the reference is exact, the GL may round a channel.
    EXPECT_TRUE(matches(fromFile, placed(markedPicture(), 22, 25, W, H), 1, "file"));

    cache->addSpriteFramesWithFile(dir.file("turned.plist"), dir.file("turned.png"));
    Sprite* turned = Sprite::createWithSpriteFrameName("picture.png");
    ASSERT_NE(turned, nullptr);
    ASSERT_TRUE(turned->isTextureRectRotated());
    turned->setPosition(32, 32);
    // Tolerance 0: the same texels through other texture coordinates.
    EXPECT_TRUE(matches(draw(turned), fromFile, 0, "rotated-frame"));

    cache->removeSpriteFramesFromFile(dir.file("turned.plist"));
    cache->addSpriteFramesWithFile(dir.file("trimmed.plist"), dir.file("trimmed.png"));
    Sprite* trimmed = Sprite::createWithSpriteFrameName("picture.png");
    ASSERT_NE(trimmed, nullptr);
    ASSERT_EQ(trimmed->getTextureRect().size, Size(14, 10));
    trimmed->setPosition(32, 32);
    EXPECT_TRUE(matches(draw(trimmed), fromFile, 0, "trimmed-frame"));
}

TEST_F(SpriteGLTest, FlippedTintedAndFadedSpritesDrawTheirPictureSoChanged)
{
    const struct {
        const char* name;
        bool flipX, flipY;
        Color3B tint;
        uint8_t opacity;
    } cases[] = {
        {"flip-x", true, false, Color3B::WHITE, 255},
        {"flip-y", false, true, Color3B::WHITE, 255},
        {"tint", false, false, Color3B(255, 128, 0), 255},
        {"fade", false, false, Color3B::WHITE, 128},
        {"all", true, true, Color3B(0, 200, 255), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* sprite = Sprite::create(picturePath);
        sprite->setPosition(32, 32);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        sprite->setColor(c.tint);
        sprite->setOpacity(c.opacity);
        const Picture expected =
            placed(tinted(flipped(markedPicture(), c.flipX, c.flipY), c.tint, c.opacity), 22, 25, W, H);
        // Tolerance 2: the GL multiplies colours in its own precision.
        EXPECT_TRUE(matches(draw(sprite), expected, 2, c.name));
    }
}

TEST_F(SpriteGLTest, ANineSlicedSpriteKeepsItsBordersAtThreeSizes)
{
    // 4-pixel borders: a colour per corner, per edge and for the centre.
    const Rgba corner[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    const Rgba edge[4] = {{0, 255, 255, 255}, {255, 0, 255, 255}, {200, 200, 200, 255}, {100, 100, 100, 255}};
    const Rgba centre{50, 120, 200, 255};
    // Region of a coordinate: 0 first border, 1 centre, 2 last border.
    auto colourOf = [&](int column, int row) {
        if (row != 1 && column != 1) {
            return corner[(row == 2 ? 2 : 0) + (column == 2 ? 1 : 0)];
        }
        if (row == 0) {
            return edge[0];
        }
        if (row == 2) {
            return edge[1];
        }
        if (column == 0) {
            return edge[2];
        }
        return column == 2 ? edge[3] : centre;
    };
    Picture panel(12, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            panel.at(x, y) = colourOf(x < 4 ? 0 : x < 8 ? 1 : 2, y < 4 ? 0 : y < 8 ? 1 : 2);
        }
    }
    const std::string panelPath = dir.file("panel.png");
    writePng(panelPath, panel);

    for (const Size& size : {Size(12, 12), Size(40, 24), Size(30, 6)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        Sprite* sprite = Sprite::create(panelPath);
        ASSERT_NE(sprite, nullptr);
        // Nearest filtering, so that each pixel shows one texel of its region.
        sprite->getTexture()->setAliasTexParameters();
        sprite->setCenterRect(Rect(4, 4, 4, 4));
        sprite->setContentSize(size);
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(4, 4);

        const int w = int(size.width), h = int(size.height);
        const int side = w < 8 ? w / 2 : 4;
        const int cap = h < 8 ? h / 2 : 4;
        Picture expected(W, H, Rgba{0, 0, 0, 255});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int column = x < side ? 0 : x >= w - side ? 2 : 1;
                const int row = y < cap ? 0 : y >= h - cap ? 2 : 1; // y from the top of the sprite
                expected.at(4 + x, H - 4 - h + y) = colourOf(column, row);
            }
        }
        // Tolerance 0: nearest filtering gives exact texels.
        EXPECT_TRUE(matches(draw(sprite), expected, 0, "slice-" + std::to_string(w) + "x" + std::to_string(h)));
    }
}

// The renderer counts 6 indices per quad it was handed; culled sprites hand it nothing.
TEST_F(SpriteGLTest, SpritesOutsideTheVisibleAreaQueueNoCommand)
{
    Scene* scene = Scene::create();
    const Vec2 places[] = {{10, 10}, {32, 32}, {60, 5}, {5, 60}, {-20, 32}, {90, 32}, {32, -20}, {32, 90}};
    std::vector<Sprite*> sprites;
    for (const Vec2& p : places) {
        Sprite* s = Sprite::create(picturePath);
        s->setScale(0.4f);
        s->setPosition(p);
        scene->addChild(s);
        sprites.push_back(s);
    }
    director->runWithScene(scene);
    frames(2);
    Renderer* renderer = director->getRenderer();
    EXPECT_EQ(renderer->getDrawnVertices(), 4u * 6u) << "four inside";
    EXPECT_EQ(renderer->getDrawnBatches(), 1u) << "one texture, one draw";

    sprites[4]->setPosition(20, 40);
    frames(1);
    EXPECT_EQ(renderer->getDrawnVertices(), 5u * 6u);
}

TEST_F(SpriteGLTest, ABatchNodeDrawsItsSpritesAsTheyWouldDrawThemselves)
{
    Texture2D* texture = Sprite::create(picturePath)->getTexture();
    auto layout = [&](const std::function<void(Sprite*)>& add) {
        const Vec2 places[] = {{16, 16}, {40, 20}, {30, 48}};
        int i = 0;
        for (const Vec2& p : places) {
            Sprite* s = Sprite::createWithTexture(texture);
            s->setPosition(p);
            s->setRotation(i == 1 ? 180.0f : 0.0f);
            s->setOpacity(i == 2 ? 150 : 255);
            add(s);
            ++i;
        }
    };
    Node* loose = Node::create();
    layout([&](Sprite* s) { loose->addChild(s); });
    const Picture selfRendered = draw(loose);

    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
    layout([&](Sprite* s) { batch->addChild(s); });
    // Tolerance 1: the batch's vertices are transformed by the GL, the sprites' on the CPU.
    EXPECT_TRUE(matches(draw(batch), selfRendered, 1, "batched"));
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);

    batch->removeAllChildrenWithCleanup(true);
    frames(1);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0u) << "an empty batch node queues nothing";
}
