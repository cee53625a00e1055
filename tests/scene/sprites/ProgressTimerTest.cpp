// Progress timers without a GL context: their geometry, percentages, colours and the cases
// without a sprite or without a sweep.

#include "scene/SpriteTestSupport.h"

#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"

using namespace kite;
using namespace kite_test;

namespace {

// Builds timers over a sprite of known size, so the geometry can be compared with coordinates
// worked out by hand. The tests change a timer through its setters and then read its vertices
// straight from memory, which needs no drawing. Setter order matters: geometry is built when the
// percentage changes, so type, midpoint and rate are set first.
class ProgressTimerTest : public SpriteTest {
protected:
    // Over a 20 x 20 sprite, so that the unit square is (0, 0) to (20, 20).
    ProgressTimer* timer(ProgressTimer::Type type = ProgressTimer::Type::RADIAL)
    {
        ProgressTimer* t = ProgressTimer::create(Sprite::createWithTexture(texture(20, 20)));
        t->setType(type);
        return t;
    }
};

std::vector<Vec2> positions(const ProgressTimer* t)
{
    // An empty result means that the timer holds no geometry, which several tests check through
    // the vertex count.
    std::vector<Vec2> out;
    for (int i = 0; i < t->getVertexCount(); ++i) {
        out.emplace_back(t->getVertexData()[i].vertices);
    }
    return out;
}

::testing::AssertionResult near(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected)
{
    // The sizes must agree before the loop, which indexes both vectors by the length of the first.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " vertices, expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // The tolerance absorbs float rounding, mainly in the rows whose hit point comes from a
        // tangent.
        if (std::fabs(actual[i].x - expected[i].x) > 1e-4f || std::fabs(actual[i].y - expected[i].y) > 1e-4f) {
            return ::testing::AssertionFailure() << "vertex " << i << " is (" << actual[i].x << ", " << actual[i].y
                                                 << "), expected (" << expected[i].x << ", " << expected[i].y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ProgressTimerTest, RadialGeometryFansFromTheCentreThroughTwelveOClock)
{
    // Each row lists the centre, the 12 o'clock point, the corners passed clockwise, then the
    // point where the sweep ends. 60 percent is 216 degrees, 36 past 6 o'clock, so it ends on the
    // bottom edge at x = 10 - 10 tan 36°, about 2.73. 80 percent is 288 degrees, 18 past 9
    // o'clock, so it ends on the left edge at y of about 13.25.
    const struct {
        float percentage;
        std::vector<Vec2> vertices;
    } cases[] = {
        {0, {{10, 10}, {10, 20}, {10, 20}}},
        {25, {{10, 10}, {10, 20}, {20, 20}, {20, 10}}},
        {50, {{10, 10}, {10, 20}, {20, 20}, {20, 0}, {10, 0}}},
        {60, {{10, 10}, {10, 20}, {20, 20}, {20, 0}, {10 - 10 * std::tan(0.2f * 3.14159265f), 0}}},
        {80, {{10, 10}, {10, 20}, {20, 20}, {20, 0}, {0, 0}, {0, 10 + 10 * std::tan(0.1f * 3.14159265f)}}},
        {100, {{10, 10}, {10, 20}, {20, 20}, {20, 0}, {0, 0}, {0, 20}, {10, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percentage);
        ProgressTimer* t = timer();
        // Setting the percentage a timer already holds builds nothing, so the 0 row goes through 1
        // first to make 0 a real change. In the other rows the second call repeats the first and
        // has no effect.
        t->setPercentage(c.percentage == 0 ? 1.0f : c.percentage);
        t->setPercentage(c.percentage);
        EXPECT_TRUE(near(positions(t), c.vertices));
    }
}

TEST_F(ProgressTimerTest, BarGeometryCoversTheGrownRectangleSlidIntoTheSquare)
{
    // An axis with rate 1 is covered by the percentage, one with rate 0 stays full: 30 percent
    // along x gives 6 of 20 points across and the whole height. With the midpoint at (1, 1) a
    // 10-point bar centred there would run from 15 to 25, so it is expected at 10 to 20.
    const struct {
        Vec2 midpoint, rate;
        float percentage;
        float left, bottom, right, top; // in sprite points
    } cases[] = {
        {{0, 0}, {1, 0}, 30, 0, 0, 6, 20},
        {{0, 0.3f}, {1, 0}, 100, 0, 0, 20, 20},
        {{0.5f, 0.5f}, {1, 1}, 50, 5, 5, 15, 15},
        {{0.5f, 0}, {0, 1}, 40, 0, 0, 20, 8},
        {{1, 1}, {1, 1}, 50, 10, 10, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.midpoint.x << ", " << c.midpoint.y << " at " << c.percentage);
        ProgressTimer* t = timer(ProgressTimer::Type::BAR);
        t->setMidpoint(c.midpoint);
        t->setBarChangeRate(c.rate);
        t->setPercentage(c.percentage);
        // The corners come as a triangle strip: left top, left bottom, right top, right bottom.
        EXPECT_TRUE(near(positions(t), {{c.left, c.top}, {c.left, c.bottom}, {c.right, c.top}, {c.right, c.bottom}}));
    }

    ProgressTimer* reversed = timer(ProgressTimer::Type::BAR);
    reversed->setReverseDirection(true);
    reversed->setBarChangeRate(Vec2(1, 0));
    // The bar at 50 percent would cover x from 5 to 15. Reversed, that part is left out, and two
    // strips of four vertices cover 0 to 5 and 15 to 20.
    reversed->setPercentage(50);
    EXPECT_TRUE(near(positions(reversed),
                     {{0, 20}, {0, 0}, {5, 20}, {5, 0}, {15, 20}, {15, 0}, {20, 20}, {20, 0}}))
        << "the outside of the bar, left and right";
}

TEST_F(ProgressTimerTest, PercentagesClampAndOnlyAChangeRebuilds)
{
    ProgressTimer* t = timer();
    EXPECT_EQ(t->getVertexCount(), 0) << "nothing built before the first change";
    // 42 comes last because the vertex count below depends on it.
    for (auto [set, stored] : {std::pair<float, float>{150, 100}, {-5, 0}, {42, 42}}) {
        t->setPercentage(set);
        EXPECT_EQ(t->getPercentage(), stored);
    }
    // 42 percent is about 151 degrees, past the corners at 45 and 135: centre, 12 o'clock, two
    // corners and the end point make five.
    EXPECT_EQ(t->getVertexCount(), 5);

    t->setType(ProgressTimer::Type::BAR);
    EXPECT_EQ(t->getVertexCount(), 0) << "a type change frees the geometry";
    // The type change keeps the stored 42, so setting it again is skipped even though the geometry
    // is gone. A caller who switches the type needs a different percentage to get vertices back.
    t->setPercentage(42);
    EXPECT_EQ(t->getVertexCount(), 0) << "the same percentage is no change";
    t->setPercentage(43);
    EXPECT_EQ(t->getVertexCount(), 4);

    // Each component is clamped to 0..1 on its own.
    t->setMidpoint(Vec2(-1, 2));
    EXPECT_EQ(t->getMidpoint(), Vec2(0, 1));
}

TEST_F(ProgressTimerTest, ColourAndOpacitySetThroughTheTimerReachEveryVertex)
{
    ProgressTimer* t = timer();
    t->setPercentage(100);
    // The geometry exists before the colour is set, so the setters have to rewrite the vertices
    // already built.
    t->setColor(Color3B(10, 200, 30));
    t->setOpacity(128);
    EXPECT_EQ(t->getSprite()->getColor(), Color3B(10, 200, 30));
    EXPECT_EQ(t->getColor(), Color3B(10, 200, 30));
    EXPECT_EQ(t->getOpacity(), 128);
    // Stops here on a wrong count, as the loop below would pass without checking anything if there
    // were no vertices.
    ASSERT_EQ(t->getVertexCount(), 7);
    for (int i = 0; i < t->getVertexCount(); ++i) {
        EXPECT_EQ(t->getVertexData()[i].colors, Color4B(10, 200, 30, 128)) << "vertex " << i;
    }
}

TEST_F(ProgressTimerTest, WithoutASpriteOrASweepNothingIsBuilt)
{
    ProgressTimer* empty = ProgressTimer::create(nullptr);
    // A timer without a sprite is still a valid object, and the setters below must cope with the
    // null sprite.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getContentSize(), Size());
    empty->setPercentage(50);
    empty->setColor(Color3B::RED);
    EXPECT_EQ(empty->getVertexCount(), 0);

    Sprite* sprite = Sprite::createWithTexture(texture(20, 10));
    // The content size follows the sprite: 20 x 10 while it is set, zero again once it is taken
    // away.
    empty->setSprite(sprite);
    EXPECT_EQ(empty->getContentSize(), Size(20, 10));
    empty->setSprite(nullptr);
    EXPECT_EQ(empty->getContentSize(), Size());

    // With the midpoint at 12 o'clock the sweep's ray has no length.
    ProgressTimer* t = timer();
    // The sweep starts on the top edge straight above the midpoint, so at y = 1 the start and the
    // midpoint are the same point, whatever x is.
    t->setMidpoint(Vec2(0.3f, 1));
    t->setPercentage(30);
    EXPECT_EQ(t->getVertexCount(), 0);
    t->setPercentage(100);
    EXPECT_EQ(t->getVertexCount(), 7) << "full needs no ray";
}
