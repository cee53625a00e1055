// Frame animations and the animation cache.

#include "scene/SpriteTestSupport.h"

#include "scene/sprites/Animation.h"
#include "scene/sprites/AnimationCache.h"
#include "scene/sprites/SpriteFrame.h"

using namespace kite;
using namespace kite_test;

namespace {

// Cuts frames of 1 by 1 from the texture's top row, side by side: frame 3 covers the rectangle at
// (3, 0). The texture should be at least count wide for them to lie inside it.
Vector<SpriteFrame*> framesOf(Texture2D* texture, int count)
{
    Vector<SpriteFrame*> frames;
    for (int i = 0; i < count; ++i) {
        frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(float(i), 0, 1, 1), false, Vec2(), Size(1, 1)));
    }
    return frames;
}

} // namespace

TEST_F(SpriteTest, AnAnimationLastsItsDelayUnitsTimesTheDelay)
{
    Animation* ten = Animation::createWithSpriteFrames(framesOf(texture(16, 1), 10), 0.1f, 1);
    ASSERT_NE(ten, nullptr);
    // Each frame made from a plain sprite frame counts as one delay unit, so ten of them at 0.1
    // last 1.0.
    EXPECT_FLOAT_EQ(ten->getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(ten->getTotalDelayUnits(), 10.0f);
    EXPECT_EQ(ten->getFrames().size(), 10);
    EXPECT_EQ(ten->getLoops(), 1u);

    // An empty list is valid and gives an animation of no length, not a null pointer.
    Animation* none = Animation::createWithSpriteFrames(Vector<SpriteFrame*>(), 0.1f, 1);
    ASSERT_NE(none, nullptr);
    EXPECT_FLOAT_EQ(none->getDuration(), 0.0f);

    Vector<AnimationFrame*> weighted;
    weighted.pushBack(AnimationFrame::create(framesOf(texture(1, 1), 1).at(0), 3.0f, ValueMap()));
    weighted.pushBack(AnimationFrame::create(framesOf(texture(1, 1), 1).at(0), 1.5f, ValueMap()));
    Animation* uneven = Animation::create(weighted, 0.2f, 4);
    // The units are 3 + 1.5 = 4.5, and 4.5 * 0.2 = 0.9. The four loops do not enter into the
    // duration, which is that of a single pass.
    EXPECT_FLOAT_EQ(uneven->getDuration(), 0.9f);
    EXPECT_EQ(uneven->getLoops(), 4u);
}

TEST_F(SpriteTest, ClonesShareAnimationFramesButNotSpriteFrames)
{
    Animation* original = Animation::createWithSpriteFrames(framesOf(texture(4, 1), 3), 0.1f, 2);
    original->setRestoreOriginalFrame(true);
    Animation* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    // Compares pointers: the copied animation holds the very same frame objects, so a change to
    // one of them would show in both animations.
    EXPECT_EQ(copy->getFrames().at(1), original->getFrames().at(1));
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_EQ(copy->getLoops(), 2u);

    ValueMap info{{"tag", Value("hello")}};
    AnimationFrame* frame = AnimationFrame::create(original->getFrames().at(0)->getSpriteFrame(), 2.0f, info);
    AnimationFrame* frameCopy = frame->clone();
    // Cloning a single animation frame goes deeper than cloning an animation: the sprite frame is
    // a new object with an equal rectangle.
    EXPECT_NE(frameCopy->getSpriteFrame(), frame->getSpriteFrame());
    EXPECT_EQ(frameCopy->getSpriteFrame()->getRect(), frame->getSpriteFrame()->getRect());
    EXPECT_FLOAT_EQ(frameCopy->getDelayUnits(), 2.0f);
    EXPECT_EQ(frameCopy->getUserInfo().at("tag").asString(), "hello");
}

TEST_F(SpriteTest, AMissingSpriteFrameMakesNoAnimationFrame)
{
    EXPECT_EQ(AnimationFrame::create(nullptr, 1.0f, ValueMap()), nullptr);
    // A name that was not added gives null, so callers have to check the result.
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("anything"), nullptr);
}
