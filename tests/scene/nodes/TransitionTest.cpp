// Slide transitions driven by director frames: where the scenes are, what they are told, and
// that no touch gets through while one runs.

#include "scene/SceneTestSupport.h"

#include "foundation/events/EventListenerTouch.h"
#include "scene/nodes/TransitionSlideIn.h"

#include <algorithm>
#include <cmath>

using namespace kite;
using namespace kite_test;

namespace {

class TransitionTest : public DirectorTest {
protected:
    bool logged(const std::string& entry) const
    {
        return std::find(journal().begin(), journal().end(), entry) != journal().end();
    }
    // The first frame only switches scenes; movement starts with the next one.
    void runFor(float seconds)
    {
        const int steps = int(std::lround(seconds * 240));
        frames(steps, 1.0f / 240);
    }
};

} // namespace

TEST_F(TransitionTest, SlidingInFromTheRightMovesBothScenesByTheWindowWidthEasedOut)
{
    ProbeScene* a = ProbeScene::create("A");
    a->retain(); // looked at after the director has let it go
    director->runWithScene(a);
    frames(1);
    ProbeScene* b = ProbeScene::create("B");
    director->replaceScene(TransitionSlideInR::create(0.25f, b));
    journal().clear();
    frames(1, 0);
    EXPECT_FLOAT_EQ(b->getPositionX(), 639.5f);
    frames(1, 1.0f / 240); // an action's first step counts no time
    EXPECT_TRUE(logged("B:enter"));
    EXPECT_TRUE(logged("A:exitStart"));
    EXPECT_FALSE(logged("A:exit"));

    runFor(0.125f);
    // Eased out by t^(1/2): half the time covers about 70.7 percent.
    EXPECT_NEAR(b->getPositionX(), 639.5f * (1 - std::sqrt(0.5f)), 0.5f);
    EXPECT_NEAR(a->getPositionX(), -639.5f * std::sqrt(0.5f), 0.5f);

    runFor(0.125f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    EXPECT_TRUE(logged("A:exit"));
    EXPECT_TRUE(logged("A:cleanup")) << "a replaced scene is cleaned up";
    EXPECT_TRUE(logged("B:enterDone"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isRunning());
    EXPECT_EQ(a->getPosition(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(a->getScale(), 1.0f);
    a->release();
}

TEST_F(TransitionTest, NoTouchGetsThroughWhileATransitionRuns)
{
    int began = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&began](Touch*, Event*) {
        ++began;
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 30);
    director->runWithScene(Scene::create());
    frames(1);
    tap(10, 10);
    EXPECT_EQ(began, 1);

    director->replaceScene(TransitionSlideInL::create(0.25f, Scene::create()));
    frames(1);
    tap(10, 10);
    runFor(0.1f);
    tap(10, 10);
    EXPECT_EQ(began, 1) << "held off during the transition";
    runFor(0.2f);
    frames(2);
    tap(10, 10);
    EXPECT_EQ(began, 2) << "back once it has ended";
}

TEST_F(TransitionTest, SlidingInFromTheLeftStartsLeftOfTheWindowAndKeepsAPushedSceneAlive)
{
    ProbeScene* a = ProbeScene::create("A");
    director->runWithScene(a);
    frames(1);
    ProbeScene* b = ProbeScene::create("B");
    TransitionSlideInL* slide = TransitionSlideInL::create(0.25f, b);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->getInScene(), b);
    EXPECT_FLOAT_EQ(slide->getDuration(), 0.25f);
    director->pushScene(slide);
    journal().clear();
    frames(1, 0);
    EXPECT_FLOAT_EQ(b->getPositionX(), -639.5f);
    runFor(0.3f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_FALSE(logged("A:cleanup")) << "a covered scene is kept";
    EXPECT_EQ(director->getSceneStackSize(), 2);
    director->popScene();
    frames(1);
    EXPECT_EQ(director->getRunningScene(), a);
}

TEST_F(TransitionTest, WithNothingRunningATransitionStillEndsOnItsScene)
{
    ProbeScene* b = ProbeScene::create("B");
    director->replaceScene(TransitionSlideInR::create(0.25f, b));
    frames(1);
    runFor(0.3f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_TRUE(b->isRunning());
}

TEST_F(TransitionTest, ATransitionNeedsAnotherScene)
{
    EXPECT_EQ(TransitionSlideInR::create(0.25f, nullptr), nullptr);
    Scene* running = Scene::create();
    director->runWithScene(running);
    frames(1);
    EXPECT_EQ(TransitionSlideInR::create(0.25f, running), nullptr);
}
