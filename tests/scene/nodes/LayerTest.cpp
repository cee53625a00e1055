// Layers: input switches, colour and gradient fills.

#include "scene/SceneTestSupport.h"

#include "scene/nodes/Layer.h"
#include "scene/nodes/LayerColor.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

// Counts began callbacks by delivery mode: oneByOne rises per touch, allAtOnce per batch of
// touches.
class CountingLayer : public Layer {
public:
    static CountingLayer* create()
    {
        auto* layer = new CountingLayer();
        layer->init();
        layer->autorelease();
        return layer;
    }
    bool onTouchBegan(Touch*, Event*) override
    {
        ++oneByOne;
        return true;
    }
    void onTouchesBegan(const std::vector<Touch*>&, Event*) override { ++allAtOnce; }
    int oneByOne = 0;
    int allAtOnce = 0;
};

class LayerTest : public DirectorTest {};

::testing::AssertionResult colourNear(const Color4F& c, float r, float g, float b, float a)
{
    // Byte values divided by 255 are rounded in float, so exact comparison would be brittle. One
    // byte step is about 0.0039, far more than this margin.
    const float eps = 1e-5f;
    if (std::fabs(c.r - r) < eps && std::fabs(c.g - g) < eps && std::fabs(c.b - b) < eps && std::fabs(c.a - a) < eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

} // namespace

TEST_F(LayerTest, ALayerCoversTheWindow)
{
    Layer* layer = Layer::create();
    EXPECT_EQ(layer->getContentSize(), director->getWinSize());
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = -1>");
}

TEST_F(LayerTest, TouchListenersAreMadeOnceAndReplacedWhenTheModeChanges)
{
    Scene* scene = Scene::create();
    CountingLayer* layer = CountingLayer::create();
    scene->addChild(layer);
    director->runWithScene(scene);
    frames(1);

    layer->setTouchEnabled(true);
    // Enabling twice must not register twice: with two listeners the single tap would count 2.
    layer->setTouchEnabled(true);
    tap(100, 100);
    EXPECT_EQ(layer->allAtOnce, 1) << "one listener";
    // Switching the mode while touch is enabled swaps the listener at once. The next tap raises
    // oneByOne to 1 and leaves allAtOnce at 1; leaving the old listener in place would raise both.
    layer->setTouchMode(Layer::TouchMode::ONE_BY_ONE);
    tap(100, 100);
    EXPECT_EQ(layer->allAtOnce, 1);
    EXPECT_EQ(layer->oneByOne, 1);
    layer->setTouchEnabled(false);
    tap(100, 100);
    EXPECT_EQ(layer->oneByOne, 1);
}

TEST_F(LayerTest, AColourLayerFillsItsRectangleWithItsColour)
{
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 128), 640, 1136);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getBlendFunc().src, BlendFunc::ALPHA_NON_PREMULTIPLIED.src);
    EXPECT_EQ(layer->getBlendFunc().dst, BlendFunc::ALPHA_NON_PREMULTIPLIED.dst);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(colourNear(layer->getSquareColors()[i], 0, 0, 0, 128 / 255.0f));
    }
    // The node's opacity ends up in the alpha of the vertex colours, replacing the 128 given at
    // creation.
    layer->setOpacity(255);
    EXPECT_TRUE(colourNear(layer->getSquareColors()[3], 0, 0, 0, 1));

    Scene* scene = Scene::create();
    layer->setPosition(10, 20);
    scene->addChild(layer);
    director->runWithScene(scene);
    frames(1);
    // Read after a frame has run. Vertices 0 and 3 are opposite corners: the position (10, 20)
    // itself, and 10 + 640 = 650 by 20 + 1136 = 1156.
    const Vec3* world = layer->getWorldVertices();
    EXPECT_EQ(Vec2(world[0].x, world[0].y), Vec2(10, 20));
    EXPECT_EQ(Vec2(world[3].x, world[3].y), Vec2(650, 1156));
    EXPECT_EQ(LayerColor::create()->getContentSize(), director->getWinSize());
}

TEST_F(LayerTest, AGradientRunsFromStartAtTheBottomToEndAtTheTop)
{
    LayerGradient* gradient = LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255));
    ASSERT_NE(gradient, nullptr);
    // The pointer is fetched once and read again after each setter, so the layer has to rewrite
    // this same array in place.
    const Color4F* c = gradient->getSquareColors();
    EXPECT_TRUE(colourNear(c[0], 1, 0, 0, 1));
    EXPECT_TRUE(colourNear(c[1], 1, 0, 0, 1));
    EXPECT_TRUE(colourNear(c[2], 0, 0, 1, 1));
    EXPECT_TRUE(colourNear(c[3], 0, 0, 1, 1));

    // Vertex 0 now holds the end colour and vertex 3 the start colour, the reverse of the vertical
    // gradient above.
    gradient->setVector(Vec2(1, 1));
    EXPECT_TRUE(colourNear(c[0], 0, 0, 1, 1)) << "a compressed diagonal reaches the full colours at the corners";
    EXPECT_TRUE(colourNear(c[3], 1, 0, 0, 1));

    // A zero vector cannot be normalized, so this case needs its own path; all four vertices take
    // the start colour.
    gradient->setVector(Vec2(0, 0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(colourNear(c[i], 1, 0, 0, 1)) << "no direction keeps the flat colour";
    }
    gradient->setVector(Vec2(0, -1));
    // Both ends were created with alpha 255, so the result is simply 128 / 255, about 0.502.
    gradient->setOpacity(128);
    EXPECT_NEAR(c[2].a, 128 / 255.0f, 1e-5f) << "the node's opacity scales both ends";
}
