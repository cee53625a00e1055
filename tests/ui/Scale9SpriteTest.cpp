// Nine-slice sprites without GL: cap insets as stored and as turned into the sprite's centre
// rectangle (on plain, trimmed and nine-patch pictures), and initialisers given bad names.

#include "ui/UITestSupport.h"

#include "ui/Scale9Sprite.h"

#include <cmath>

using namespace kite;
using namespace kite_test;
using kite::ui::Scale9Sprite;

namespace {

// sliced() uses EXPECT_TRUE because googletest's ASSERT macros need a function returning void. A
// failed load is therefore reported, but the sprite is still returned and the test goes on with
// it. The empty Rect() passed to the initialiser is the texture rectangle, and the insets come
// after it.
class Scale9SpriteTest : public WidgetTest {
protected:
    Scale9Sprite* sliced(const std::string& file, const Rect& insets)
    {
        Scale9Sprite* sprite = Scale9Sprite::create();
        EXPECT_TRUE(sprite->initWithFile(file, Rect(), insets));
        return sprite;
    }
};

// Centre rectangles go through fractions of the texture rectangle and back.
::testing::AssertionResult near(const Rect& a, const Rect& b)
{
    // The four differences are summed, so the tolerance covers the whole rectangle and not each
    // side. A NaN in `a` makes the comparison false and so counts as a failure.
    const float d = std::fabs(a.origin.x - b.origin.x) + std::fabs(a.origin.y - b.origin.y)
                    + std::fabs(a.size.width - b.size.width) + std::fabs(a.size.height - b.size.height);
    if (d < 1e-3f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.origin.x << ", " << a.origin.y << ", " << a.size.width << ", "
                                         << a.size.height << ")";
}

// Only the x and y of the vertices are looked at, and a sprite without vertices passes.
bool verticesFinite(const Sprite* sprite)
{
    const TrianglesCommand::Triangles& t = sprite->getPolygonInfo().triangles;
    for (int i = 0; i < t.vertCount; ++i) {
        if (!std::isfinite(t.verts[i].vertices.x) || !std::isfinite(t.verts[i].vertices.y)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST_F(Scale9SpriteTest, CapInsetsAreStoredOnTheUntrimmedPictureAndCutTheCentre)
{
    const std::string file = plainPicture("p.png", 90, 60);
    // `given` goes to the initialiser, `stored` is what getCapInsets returns and `centre` is the
    // slice in use. Each value is corrected by itself: 200 on a picture 90 wide becomes 1 while
    // the x of 10 and the height of 40 stay. The values 61 and 91 lie just one past the picture's
    // 60 and 90.
    struct Row {
        const char* name;
        Rect given;
        Rect stored;
        Rect centre;
    };
    const Row rows[] = {
        {"zero insets become thirds", Rect(), Rect(30, 20, 30, 20), Rect(30, 20, 30, 20)},
        {"inside", Rect(10, 5, 60, 40), Rect(10, 5, 60, 40), Rect(10, 5, 60, 40)},
        {"too wide becomes width 1", Rect(10, 5, 200, 40), Rect(10, 5, 1, 40), Rect(10, 5, 1, 40)},
        {"too high becomes height 1", Rect(10, 5, 20, 61), Rect(10, 5, 20, 1), Rect(10, 5, 20, 1)},
        {"an origin beyond the picture becomes 0", Rect(91, 61, 20, 20), Rect(0, 0, 20, 20), Rect(0, 0, 20, 20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scale9Sprite* sprite = sliced(file, row.given);
        EXPECT_EQ(sprite->getCapInsets(), row.stored);
        EXPECT_TRUE(near(sprite->getCenterRect(), row.centre));
        EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::SLICE9);
    }
}

TEST_F(Scale9SpriteTest, SimpleRenderingStoresInsetsWithoutSlicing)
{
    Scale9Sprite* sprite = sliced(plainPicture("p.png", 90, 60), Rect(10, 10, 20, 20));
    // Insets set while rendering is simple are kept but leave the centre at the whole picture, (0,
    // 0, 1, 1) as fractions. Going back to slices applies the latest ones, (5, 5, 10, 10), and not
    // those given at the start.
    sprite->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    EXPECT_EQ(sprite->getRenderMode(), Sprite::RenderMode::QUAD);
    sprite->setCapInsets(Rect(5, 5, 10, 10));
    EXPECT_EQ(sprite->getCapInsets(), Rect(5, 5, 10, 10));
    EXPECT_EQ(sprite->getCenterRectNormalized(), Rect(0, 0, 1, 1));
    sprite->setRenderingType(Scale9Sprite::RenderingType::SLICE);
    EXPECT_TRUE(near(sprite->getCenterRect(), Rect(5, 5, 10, 10)));
}

TEST_F(Scale9SpriteTest, InsetsOnATrimmedFrameKeepTheirPlaceOnThePicture)
{
    // 40 x 24; the packer trims it to the opaque 30 x 16 at (4, 3).
    Picture p(40, 24);
    p.fill(4, 3, 30, 16, Rgba{0, 0, 255, 255});
    ASSERT_TRUE(packSheet(dir.file("sheet"), {picture("framed.png", p)}, "--format 3 --trim"));
    // The frame is looked up by name below, so the sheet must be in the cache first.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("sheet.plist"), dir.file("sheet.png"));

    Scale9Sprite* sprite = Scale9Sprite::create();
    ASSERT_TRUE(sprite->initWithSpriteFrameName("framed.png", Rect(10, 6, 20, 12)));
    ASSERT_EQ(sprite->getTextureRect().size, Size(30, 16));
    EXPECT_EQ(sprite->getCapInsets(), Rect(10, 6, 20, 12));
    // The insets are measured on the full 40 x 24 picture and the centre on the trimmed one, so
    // the trim offset (4, 3) is taken off: 10 - 4 = 6 and 6 - 3 = 3. The size stays 20 x 12
    // because it still fits in 30 x 16.
    EXPECT_TRUE(near(sprite->getCenterRect(), Rect(6, 3, 20, 12)));

    // Insets inside the trimmed-away margin leave a centre of no size, not a negative one,
    // and the sliced geometry stays finite at any size.
    sprite->setCapInsets(Rect(1, 1, 2, 1));
    // The insets span 1 to 3 across and 1 to 2 down, wholly inside the margins of 4 and 3. Taking
    // the offset off would give an origin of (-3, -2), which must not reach the slicing.
    EXPECT_TRUE(near(sprite->getCenterRect(), Rect(0, 0, 0, 0)));
    // Stretching divides by the size of the part that stretches, which is 0 here, so infinity or
    // NaN would show up in the factor or in the vertices.
    sprite->setPreferredSize(Size(100, 50));
    EXPECT_TRUE(std::isfinite(sprite->getStretchFactor().x));
    EXPECT_TRUE(std::isfinite(sprite->getStretchFactor().y));
    EXPECT_TRUE(verticesFinite(sprite));
}

TEST_F(Scale9SpriteTest, ANinePatchPictureGivesInsetsThatWinOverLaterOnes)
{
    // 92 x 62: a one-pixel marker border around 90 x 60; the top row marks columns 31..60,
    // the left column rows 21..40, that is 30..59 and 20..39 of the picture inside.
    Picture p(92, 62, Rgba{0, 0, 0, 0});
    p.fill(1, 1, 90, 60, Rgba{100, 150, 200, 255});
    p.fill(31, 0, 30, 1, Rgba{0, 0, 0, 255});
    p.fill(0, 21, 1, 20, Rgba{0, 0, 0, 255});
    const std::string file = picture("panel.9.png", p);

    Scale9Sprite* sprite = sliced(file, Rect(5, 5, 5, 5));
    EXPECT_TRUE(sprite->isPatch9());
    EXPECT_EQ(sprite->getTextureRect().size, Size(90, 60)) << "the marker border is skipped";
    // The marked insets are reported in place of the (5, 5, 5, 5) passed in.
    EXPECT_EQ(sprite->getCapInsets(), Rect(30, 20, 30, 20));

    // This overload takes the insets first. The same sprite is initialised twice more, first from
    // the nine-patch again and then from a plain picture of the same inner size, and neither
    // call's insets replace the marked ones.
    ASSERT_TRUE(sprite->initWithFile(Rect(2, 2, 2, 2), file));
    EXPECT_EQ(sprite->getCapInsets(), Rect(30, 20, 30, 20));
    ASSERT_TRUE(sprite->initWithFile(plainPicture("plain.png", 90, 60), Rect(), Rect(2, 2, 2, 2)));
    EXPECT_EQ(sprite->getCapInsets(), Rect(30, 20, 30, 20)) << "nine-patch insets are kept";
}

TEST_F(Scale9SpriteTest, InitialisersGivenNamesThatDoNotLoadFailAndChangeNothing)
{
    // The sprite starts with a good picture so that a failing initialiser has a texture and a size
    // it could spoil. Both are compared after all seven failures.
    Scale9Sprite* sprite = sliced(plainPicture("p.png", 90, 60), Rect(10, 10, 20, 20));
    Texture2D* texture = sprite->getTexture();
    EXPECT_FALSE(sprite->initWithFile(dir.file("missing.png")));
    EXPECT_FALSE(sprite->initWithFile(""));
    EXPECT_FALSE(sprite->initWithFile(dir.file("missing.png"), Rect(0, 0, 4, 4)));
    EXPECT_FALSE(sprite->initWithSpriteFrameName(""));
    EXPECT_FALSE(sprite->initWithSpriteFrameName("no-such-frame"));
    EXPECT_FALSE(sprite->initWithSpriteFrameName("no-such-frame", Rect(1, 1, 1, 1)));
    EXPECT_FALSE(sprite->initWithSpriteFrame(nullptr, Rect()));
    EXPECT_EQ(sprite->getTexture(), texture);
    EXPECT_EQ(sprite->getContentSize(), Size(90, 60));

    // No picture at all: insets on a size of 0 change nothing drawn.
    Scale9Sprite* empty = Scale9Sprite::create();
    empty->setCapInsets(Rect(1, 1, 1, 1));
    empty->setPreferredSize(Size(10, 10));
    EXPECT_TRUE(verticesFinite(empty));
}
