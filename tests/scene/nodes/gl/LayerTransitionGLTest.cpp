// Layers, draw nodes and a slide transition drawn by the director on Mesa, compared with
// reference pictures the test computes.

#include "scene/gl/GoldenImage.h"

#include "scene/sprites/DrawNode.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionSlideIn.h"

#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

class LayerTransitionGLTest : public GoldenTest {
protected:
    Picture drawScene(Scene* scene)
    {
        director->runWithScene(scene);
        frames(2);
        return capture();
    }
};

} // namespace

TEST_F(LayerTransitionGLTest, AGradientLayerBlendsFromTheBottomToTheTop)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
    Picture expected(W, H);
    for (int y = 0; y < H; ++y) {
        // Row y from the top; the colour at its centre, a fraction t of the way up.
        const float t = (float(H - 1 - y) + 0.5f) / H;
        for (int x = 0; x < W; ++x) {
            expected.at(x, y) = Rgba{uint8_t(std::lround(255 * (1 - t))), 0, uint8_t(std::lround(255 * t)), 255};
        }
    }
    // Tolerance 2: colours are interpolated in the GL's precision.
    EXPECT_TRUE(matches(drawScene(scene), expected, 2, "gradient"));
}

// Blended source-over, a colour layer of alpha 0 changes no pixel, so it is not drawn at all (a
// full-screen one cost the software rasteriser as much as the game's background).
TEST_F(LayerTransitionGLTest, AColourLayerOfAlphaZeroIsNotDrawnAndLeavesThePictureAsItWas)
{
    const struct {
        const char* name;
        Color4B colour;
        bool additive;
        bool drawn;
        Rgba shown;
    } cases[] = {
        {"clear", Color4B(0, 0, 0, 0), false, false, {20, 60, 200, 255}},
        {"red of alpha 0", Color4B(255, 0, 0, 0), false, false, {20, 60, 200, 255}},
        {"red of alpha 0, added", Color4B(255, 0, 0, 0), true, true, {20, 60, 200, 255}},
        {"half red", Color4B(255, 0, 0, 128), false, true, {138, 30, 99, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node* layers = Node::create();
        layers->addChild(LayerColor::create(Color4B(20, 60, 200, 255)));
        LayerColor* over = LayerColor::create(c.colour);
        if (c.additive) {
            over->setBlendFunc(BlendFunc::ADDITIVE);
        }
        layers->addChild(over);
        const Picture shown = draw(layers);
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), c.drawn ? 2u : 1u);
        EXPECT_TRUE(matches(shown, Picture(W, H, c.shown), 1, "alpha-zero-layer"));
    }
}

TEST_F(LayerTransitionGLTest, ADrawNodeFillsAndOutlinesPolygonsAndDrawsLines)
{
    DrawNode* node = DrawNode::create();
    const Vec2 square[] = {{8, 8}, {40, 8}, {40, 40}, {8, 40}};
    node->drawPolygon(square, 4, Color4F(1, 0, 0, 1), 2, Color4F(0, 0, 1, 1));
    const Vec2 triangle[] = {{48, 8}, {60, 8}, {48, 20}};
    node->drawPolygon(triangle, 3, Color4F(1, 1, 0, 1), 0, Color4F(0, 0, 0, 0));
    node->drawLine(Vec2(4, 56.5f), Vec2(60, 56.5f), Color4F(0, 1, 0, 1));
    Scene* scene = Scene::create();
    scene->addChild(node);

    // Coordinates from the bottom: the border straddles the square's edges by 2 on each side.
    auto colourAt = [](float x, float y) {
        if (x > 10 && x < 38 && y > 10 && y < 38) {
            return Rgba{255, 0, 0, 255};
        }
        if (x > 6 && x < 42 && y > 6 && y < 42) {
            return Rgba{0, 0, 255, 255};
        }
        if (x > 48 && y > 8 && x + y < 68) {
            return Rgba{255, 255, 0, 255};
        }
        if (y > 56 && y < 57 && x > 4 && x < 60) {
            return Rgba{0, 255, 0, 255};
        }
        return Rgba{0, 0, 0, 255};
    };
    Picture expected(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            expected.at(x, y) = colourAt(x + 0.5f, float(H - 1 - y) + 0.5f);
        }
    }
    // Pixels an edge passes through are left out; the rest match exactly (tolerance 0).
    auto awayFromEdges = [](int x, int y) {
        const float cx = x + 0.5f, cy = float(H - 1 - y) + 0.5f;
        for (float edge : {6.0f, 10.0f, 38.0f, 42.0f}) {
            const bool acrossX = std::fabs(cx - edge) < 1.5f && cy > 5 && cy < 43;
            const bool acrossY = std::fabs(cy - edge) < 1.5f && cx > 5 && cx < 43;
            if (acrossX || acrossY) {
                return false;
            }
        }
        const bool nearTriangle = cx > 46 && cy > 6 && cy < 22 && std::fabs(cx + cy - 68) < 2;
        const bool nearTriangleEdges = (std::fabs(cx - 48) < 1.5f || std::fabs(cy - 8) < 1.5f) && cx > 46 && cy < 22;
        const bool nearLine = cy > 54 && cy < 59 && (cy < 56 || cy > 57 || cx < 6 || cx > 58);
        return !nearTriangle && !nearTriangleEdges && !nearLine;
    };
    EXPECT_TRUE(matches(drawScene(scene), expected, 0, "draw-node", awayFromEdges));
}

TEST_F(LayerTransitionGLTest, HalfWayThroughASlideTheIncomingSceneCoversItsShare)
{
    Scene* outgoing = Scene::create();
    outgoing->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
    director->runWithScene(outgoing);
    frames(1);
    Scene* incoming = Scene::create();
    incoming->addChild(LayerColor::create(Color4B(0, 255, 0, 255)));
    director->replaceScene(TransitionSlideInR::create(0.25f, incoming));
    frames(1, 0);           // the transition takes over
    frames(1, 1.0f / 240);  // an action's first step counts no time
    frames(30, 1.0f / 240); // half of 0.25 s

    const float edge = incoming->getPositionX();
    // Eased out by t^(1/2): at half time 70.7 percent of the 63.5-point slide is done.
    EXPECT_NEAR(edge, 63.5f * (1 - std::sqrt(0.5f)), 0.5f);
    Picture expected(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            expected.at(x, y) = x + 0.5f < edge ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
        }
    }
    // The column the edge runs through is left out; the others match exactly (tolerance 0).
    const int edgeColumn = int(edge);
    EXPECT_TRUE(matches(capture(), expected, 0, "slide-midpoint", [edgeColumn](int x, int) { return x != edgeColumn; }));
}
