/*
 * Checks how Animate turns a share of its duration into the frame a sprite shows. The fixture cuts
 * four frames side by side from one texture; the first three make up the animation and the fourth
 * is what the sprite shows beforehand, so a restored frame can be told from an animated one. Tests
 * either step the action by hand with startWithTarget and update, or run it through with runToEnd,
 * and then read the shown frame back from its texture position. A listener on the Director's
 * dispatcher gathers the frame announcements, so SetUp and TearDown must stay in balance.
 */
#include "ActionTestSupport.h"

#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "renderer/Texture2D.h"
#include "scene/actions/Animate.h"
#include "scene/sprites/Animation.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"

#include <string>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Three frames of delay units 1, 1 and 2 at 0.25 s a unit: one loop lasts 1 s and the frames
// start at 0, 0.25 and 0.5 of it. The middle frame carries user info.
class AnimateTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        texture = new Texture2D();
        for (int i = 0; i < 4; ++i) {
            // The x origin carries the frame's number: frame 2 starts at 16, and shownIndex()
            // divides 16 by 8 to get 2 back. Changing the width here means changing it there too.
            SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(8.0f * i, 0.0f, 8.0f, 8.0f), false,
                                                                Vec2(), Size(8.0f, 8.0f));
            ASSERT_NE(frame, nullptr);
            frames.pushBack(frame);
        }
        sprite = Sprite::createWithSpriteFrame(frames.at(3));
        ASSERT_NE(sprite, nullptr);
        sprite->retain();
        dispatcher = Director::getInstance()->getEventDispatcher();
        // The dispatcher comes from the Director singleton, so its enabled state is noted here and
        // put back in TearDown.
        wasEnabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
        // The callback reads "name" from the user info, which makeAnimation() gives to the middle
        // frame alone. It captures the fixture, so it must be removed before the fixture goes.
        listener = dispatcher->addCustomEventListener(Animate::FRAME_DISPLAYED_NOTIFICATION, [this](EventCustom* e) {
            auto* info = static_cast<Animate::FrameDisplayedInfo*>(e->getUserData());
            announced.push_back(info->userInfo->at("name").asString());
            EXPECT_EQ(info->target, sprite);
        });
    }
    void TearDown() override
    {
        dispatcher->removeEventListener(listener);
        dispatcher->setEnabled(wasEnabled);
        sprite->release();
        frames.clear();
        texture->release();
        ActionTest::TearDown();
    }

    Animation* makeAnimation(unsigned int loops = 1)
    {
        // The units add up to 4, and 4 * 0.25 s gives 1 s a loop; two loops double the duration
        // but keep each frame's share of its loop.
        ValueMap named;
        named["name"] = Value("middle");
        Vector<AnimationFrame*> steps{AnimationFrame::create(frames.at(0), 1.0f, ValueMap()),
                                      AnimationFrame::create(frames.at(1), 1.0f, named),
                                      AnimationFrame::create(frames.at(2), 2.0f, ValueMap())};
        return Animation::create(steps, 0.25f, loops);
    }
    // Which of the frames the sprite shows, by its place in the texture (reversed animations
    // show clones of the frames).
    int shownIndex() const
    {
        return static_cast<int>(sprite->getSpriteFrame()->getRectInPixels().origin.x / 8.0f);
    }

    Texture2D* texture = nullptr;
    Vector<SpriteFrame*> frames;
    Sprite* sprite = nullptr;
    EventDispatcher* dispatcher = nullptr;
    EventListenerCustom* listener = nullptr;
    bool wasEnabled = false;
    std::vector<std::string> announced;
};

TEST_F(AnimateTest, FramesChangeAtTheirShareOfTheLoop)
{
    Animate* animate = Animate::create(makeAnimation());
    EXPECT_FLOAT_EQ(animate->getDuration(), 1.0f);
    animate->startWithTarget(sprite);
    struct Step {
        float t;
        int frame;
    };
    // Each change is tried shortly before its start and exactly on it: 0.2 still shows frame 0,
    // while 0.25 already belongs to frame 1.
    for (const Step& s : {Step{0.0f, 0}, Step{0.2f, 0}, Step{0.25f, 1}, Step{0.49f, 1}, Step{0.5f, 2}, Step{1.0f, 2}}) {
        animate->update(s.t);
        EXPECT_EQ(shownIndex(), s.frame) << "at " << s.t;
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"middle"})) << "only a frame with user info is announced";
}

TEST_F(AnimateTest, ALongFrameShowsEveryFrameItPassed)
{
    BlendFunc blend{1, 0x0303};
    sprite->setBlendFunc(blend);
    Animate* animate = Animate::create(makeAnimation());
    animate->startWithTarget(sprite);
    // One jump to 0.75 passes the starts at 0, 0.25 and 0.5, so all three frames fall due in a
    // single update.
    animate->update(0.75f);
    EXPECT_EQ(animate->getCurrentFrameIndex(), 2);
    EXPECT_EQ(announced.size(), 1u) << "the skipped middle frame still announced itself";
    EXPECT_EQ(sprite->getBlendFunc().src, blend.src) << "frame changes keep the blend function";
    EXPECT_EQ(sprite->getBlendFunc().dst, blend.dst);
}

TEST_F(AnimateTest, LoopsStartOverAndTheEndShowsTheLastFrame)
{
    Animate* animate = Animate::create(makeAnimation(2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 2.0f);
    animate->startWithTarget(sprite);
    animate->update(0.4f); // 0.8 of the first loop
    EXPECT_EQ(shownIndex(), 2);
    animate->update(0.55f); // 0.1 of the second loop
    EXPECT_EQ(shownIndex(), 0);
    // The end is an edge case: 1.0 * 2 loops leaves a fraction of 0, which taken as a loop
    // position would mean frame 0 again.
    animate->update(1.0f);
    EXPECT_EQ(shownIndex(), 2);
    // One announcement for each loop; the jump from 0.55 to 1.0 passes the middle frame of the
    // second loop.
    EXPECT_EQ(announced.size(), 2u);
}

TEST_F(AnimateTest, RestoresTheEarlierFrameOnStopWhenAsked)
{
    for (bool restore : {false, true}) {
        // Frame 3 is not part of the animation, so ending on 3 can only mean a restore, and ending
        // on 2 that the last frame stayed.
        sprite->setSpriteFrame(frames.at(3));
        Animation* animation = makeAnimation();
        animation->setRestoreOriginalFrame(restore);
        Animate* animate = Animate::create(animation);
        runToEnd(animate, sprite);
        EXPECT_EQ(shownIndex(), restore ? 3 : 2);
    }

    // Any other node is left alone.
    announced.clear();
    Animate* animate = Animate::create(makeAnimation());
    // An empty list shows that not even the middle frame, which would announce itself, was
    // displayed for this target.
    runToEnd(animate, node);
    EXPECT_TRUE(announced.empty());
}

TEST_F(AnimateTest, CloneAndReverse)
{
    Animation* animation = makeAnimation();
    animation->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(animation);
    Animate* copy = animate->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getAnimation(), animation);
    EXPECT_EQ(copy->getAnimation()->getFrames().at(0), animation->getFrames().at(0)) << "frames are shared";

    Animate* reversed = animate->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 1.0f);
    EXPECT_TRUE(reversed->getAnimation()->getRestoreOriginalFrame());
    reversed->startWithTarget(sprite);
    reversed->update(0.0f);
    EXPECT_EQ(shownIndex(), 2) << "the last frame comes first";
    // Reversed, the units run 2, 1, 1, so the frames start at 0, 0.5 and 0.75, and 0.5 is exactly
    // where the middle frame begins.
    reversed->update(0.5f); // the long frame took the first half
    EXPECT_EQ(shownIndex(), 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Animate::create(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Animate::initWithAnimation: argument Animation must be non-nullptr\n");
}

} // namespace
