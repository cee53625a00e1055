// Progress timers drawn by the director on Mesa, against pictures the test computes: the
// sprite's pixels where the bar or the sector covers it, the clear colour elsewhere.

#include "scene/gl/GoldenImage.h"

#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <cmath>
#include <functional>

using namespace kite;
using namespace kite_test;

namespace {

// Covered or not, at a point of the sprite's unit square (y up).
using Coverage = std::function<bool(float u, float v)>;

// Quadrants red, green (top), blue, yellow (bottom) inside a transparent margin, so that wrong
// texture coordinates and wrong trimming show.
Picture quadrants(int width, int height, int marginX, int marginY)
{
    Picture p(width, height);
    // The margin is taken off both sides: 40 x 24 with margins of 5 and 3 leaves 30 x 18.
    const int w = width - 2 * marginX, h = height - 2 * marginY;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows count from the top of the picture, so the upper half has the smaller y.
            const bool left = x < w / 2, top = y < h / 2;
            p.at(marginX + x, marginY + y) = top ? (left ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255})
                                                 : (left ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 0, 255});
        }
    }
    return p;
}

// The picture where the coverage holds at the pixel's centre, transparent elsewhere.
Picture covered(const Picture& picture, const Coverage& coverage)
{
    Picture out = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Samples at pixel centres and turns y upwards: in a picture 32 high, row 0 gives v =
            // 1 - 0.5 / 32, about 0.984.
            const float u = (x + 0.5f) / float(picture.width);
            const float v = 1.0f - (y + 0.5f) / float(picture.height);
            if (!coverage(u, v)) {
                out.at(x, y) = Rgba{0, 0, 0, 0};
            }
        }
    }
    return out;
}

// The edges count as covered, but the empty bar(0, 0, 0, 0) still takes in no pixel, since a
// pixel's centre never lies on the border of the unit square.
Coverage bar(float left, float bottom, float right, float top)
{
    return [=](float u, float v) { return u >= left && u <= right && v >= bottom && v <= top; };
}

// Clockwise from 12 o'clock around the centre.
Coverage sector(float percentage)
{
    return [=](float u, float v) {
        // Passing the horizontal distance first makes the angle start at the top and grow
        // clockwise: straight right of the centre gives a quarter turn. The left half comes out
        // negative and gets a full turn added, so straight left is three quarters.
        float angle = std::atan2(u - 0.5f, v - 0.5f);
        if (angle < 0) {
            angle += 6.2831853f;
        }
        // Strictly less, so that 0 percent covers nothing, not even the pixels at angle 0. 60
        // percent reaches 216 degrees.
        return angle < 6.2831853f * percentage / 100.0f;
    };
}

class ProgressTimerGLTest : public GoldenTest {
protected:
    void SetUp() override
    {
        GoldenTest::SetUp();
        picturePath = dir.file("quadrants.png");
        writePng(picturePath, quadrants(32, 32, 0, 0));
    }

    // Without smoothing between texels each screen pixel keeps one colour of the picture and can
    // be compared almost exactly. The setting belongs to the texture, so it affects other sprites
    // that share it.
    static Sprite* nearest(Sprite* sprite)
    {
        sprite->getTexture()->setAliasTexParameters();
        return sprite;
    }

    ProgressTimer* timerAt(Sprite* sprite, ProgressTimer::Type type)
    {
        ProgressTimer* timer = ProgressTimer::create(sprite);
        timer->setType(type);
        timer->setPosition(32, 32);
        return timer;
    }

    ScratchDir dir;
    std::string picturePath;
};

} // namespace

// The 32 x 32 sprite centred at (32, 32) covers columns and rows 16 to 47.
TEST_F(ProgressTimerGLTest, BarsAndSectorsShowTheCoveredPartOfTheSprite)
{
    // A rate of {1, 0} lets the bar grow in width only and {0, 1} in height only, with the other
    // side at full length. The midpoint is where it grows from: at {0.5, 0.5} with both rates 1,
    // 50 percent spans 0.25 to 0.75 each way. Sectors start at 12 o'clock.
    const struct {
        const char* name;
        ProgressTimer::Type type;
        Vec2 midpoint, rate;
        float percentage;
        Coverage coverage;
    } cases[] = {
        {"bar-0", ProgressTimer::Type::BAR, {0, 0}, {1, 0}, 0, bar(0, 0, 0, 0)},
        {"bar-30", ProgressTimer::Type::BAR, {0, 0}, {1, 0}, 30, bar(0, 0, 0.3f, 1)},
        {"bar-50", ProgressTimer::Type::BAR, {0, 0}, {1, 0}, 50, bar(0, 0, 0.5f, 1)},
        {"bar-100", ProgressTimer::Type::BAR, {0, 0}, {1, 0}, 100, bar(0, 0, 1, 1)},
        {"bar-middle-50", ProgressTimer::Type::BAR, {0.5f, 0.5f}, {1, 1}, 50, bar(0.25f, 0.25f, 0.75f, 0.75f)},
        {"bar-bottom-40", ProgressTimer::Type::BAR, {0.5f, 0}, {0, 1}, 40, bar(0, 0, 1, 0.4f)},
        {"radial-0", ProgressTimer::Type::RADIAL, {0.5f, 0.5f}, {1, 1}, 0, sector(0)},
        {"radial-12.5", ProgressTimer::Type::RADIAL, {0.5f, 0.5f}, {1, 1}, 12.5f, sector(12.5f)},
        {"radial-25", ProgressTimer::Type::RADIAL, {0.5f, 0.5f}, {1, 1}, 25, sector(25)},
        {"radial-60", ProgressTimer::Type::RADIAL, {0.5f, 0.5f}, {1, 1}, 60, sector(60)},
        {"radial-100", ProgressTimer::Type::RADIAL, {0.5f, 0.5f}, {1, 1}, 100, sector(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressTimer* timer = timerAt(nearest(Sprite::create(picturePath)), c.type);
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        // The 0 percent cases pass through 1 first, so that setting 0 is a real change that must
        // take away what was covered. The other cases set the same value twice.
        timer->setPercentage(c.percentage == 0 ? 1.0f : c.percentage);
        timer->setPercentage(c.percentage);
        const Picture expected = placed(covered(quadrants(32, 32, 0, 0), c.coverage), 16, 16, W, H);
        // Pixels cut by the edge of the bar or sector may fall on either side of it, so they are
        // left out of the comparison.
        EXPECT_TRUE(matchesAwayFromEdges(draw(timer), expected, 1, std::string("timer-") + c.name));
        // This holds at 0 percent too: the timer still submits one batch, though its shape covers
        // no pixel.
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1u) << "one draw call";
        EXPECT_EQ(director->getRenderer()->getDrawnVertices(), size_t(timer->getVertexCount()));
    }
}

TEST_F(ProgressTimerGLTest, NothingIsDrawnAfterATypeChangeUntilThePercentageChanges)
{
    ProgressTimer* timer = timerAt(Sprite::create(picturePath), ProgressTimer::Type::RADIAL);
    timer->setPercentage(100);
    draw(timer);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1u);

    // The shape built for the old type is no longer valid, and a new one is made only when the
    // percentage changes. Until then the frame shows the black clear colour alone.
    timer->setType(ProgressTimer::Type::BAR);
    frames(1);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0u);
    EXPECT_TRUE(matches(capture(), Picture(W, H, Rgba{0, 0, 0, 255}), 0, "timer-after-type-change"));

    // A value other than the earlier 100, so that it counts as a change.
    timer->setPercentage(50);
    frames(1);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1u);

    ProgressTimer* empty = ProgressTimer::create(nullptr);
    empty->setPercentage(50);
    draw(empty);
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0u) << "no sprite, no draw";
}

// 40 x 24 with a margin of 5 and 3: the trimmed frame is the picture scaled by 3/4 about its
// centre, so the sector's edges run through the same pixels.
TEST_F(ProgressTimerGLTest, RotatedAndTrimmedSheetFramesGiveThePlainSpritesSector)
{
    const std::string path = dir.file("framed.png");
    writePng(path, quadrants(40, 24, 5, 3));
    // The picture is 40 wide and the sheet at most 32, so it fits only when turned, as 24 x 40.
    ASSERT_TRUE(packSheet(dir.file("turned"), {path}, "--format 2 --rotate --max-size 32x64"));
    ASSERT_TRUE(packSheet(dir.file("trimmed"), {path}, "--format 3 --trim"));
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();

    const auto sectorOver = [&](Sprite* sprite) {
        ProgressTimer* timer = timerAt(nearest(sprite), ProgressTimer::Type::RADIAL);
        timer->setPercentage(60);
        return draw(timer);
    };
    // The plain sprite is checked against the computed picture first, then serves as the reference
    // for both sheet frames. Centred at (32, 32) it starts at 32 - 20 = 12 and 32 - 12 = 20.
    const Picture plain = sectorOver(Sprite::create(path));
    EXPECT_TRUE(matchesAwayFromEdges(plain, placed(covered(quadrants(40, 24, 5, 3), sector(60)), 12, 20, W, H), 1,
                                     "timer-plain-frame"));

    cache->addSpriteFramesWithFile(dir.file("turned.plist"), dir.file("turned.png"));
    Sprite* turned = Sprite::createWithSpriteFrameName("framed.png");
    ASSERT_NE(turned, nullptr);
    ASSERT_TRUE(turned->isTextureRectRotated());
    EXPECT_TRUE(matchesAwayFromEdges(sectorOver(turned), plain, 1, "timer-rotated-frame"));
    // Both sheets call their frame framed.png, so the turned one has to leave the shared cache
    // before the trimmed sheet is loaded and looked up by that name.
    cache->removeSpriteFramesFromFile(dir.file("turned.plist"));

    cache->addSpriteFramesWithFile(dir.file("trimmed.plist"), dir.file("trimmed.png"));
    Sprite* trimmed = Sprite::createWithSpriteFrameName("framed.png");
    ASSERT_NE(trimmed, nullptr);
    // Proves that the margin was really cut off: 40 - 2 * 5 and 24 - 2 * 3.
    ASSERT_EQ(trimmed->getTextureRect().size, Size(30, 18));
    EXPECT_TRUE(matchesAwayFromEdges(sectorOver(trimmed), plain, 1, "timer-trimmed-frame"));
    // The cache is a shared instance, so the frames are taken out again rather than left for later
    // tests.
    cache->removeSpriteFramesFromFile(dir.file("trimmed.plist"));
}
