/*
 * Drives the director through its main loop one tick at a time and checks the order in which
 * scenes, cameras, the notification node, events and the autorelease pool are served. Probe
 * objects write entries such as "A:enter" to one shared journal, which the tests compare with an
 * exact sequence. A new scene takes over only at the next frame, so a typical test calls the
 * director, runs frame() and then reads the journal with take(). Entries nobody takes turn up in
 * the next comparison. The tests that expect the process to exit run their steps in a child
 * process.
 */
#include "scene/SceneTestSupport.h"

#include "scene/nodes/TransitionScene.h"

#include <gmock/gmock.h>

#include <cstdio>

using namespace kite;
using namespace kite_test;

namespace {

using ProbeTransition = Probe<TransitionScene>;

class SceneStackTest : public DirectorTest {
protected:
    void frame() { frames(1); }
    // Copies the journal before emptying it, so each comparison covers only what happened since
    // the previous take().
    Journal take()
    {
        Journal taken = journal();
        journal().clear();
        return taken;
    }
};

} // namespace

// One run through every stack operation, checking after each frame which scene runs, what
// the scenes were told and that every scene let go of is freed.
TEST_F(SceneStackTest, PushReplacePopAndPopToLevelOverSeveralFrames)
{
    // Later counts are differences from this baseline, so probes that were alive before the test
    // do not affect them.
    const int liveBefore = liveProbes();
    ProbeScene* a = ProbeScene::create("A");
    director->runWithScene(a);
    EXPECT_EQ(director->getRunningScene(), nullptr) << "a scene arrives at the next frame";
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(take(), (Journal{"A:enter", "A:enterDone"}));

    ProbeScene* b = ProbeScene::create("B");
    director->pushScene(b);
    frame();
    EXPECT_EQ(director->getRunningScene(), b);
    // A is exited but gets no "A:cleanup": it stays on the stack under B and can be entered again.
    EXPECT_EQ(take(), (Journal{"A:exitStart", "A:exit", "B:enter", "B:enterDone"}));
    EXPECT_EQ(director->getSceneStackSize(), 2);

    ProbeScene* c = ProbeScene::create("C");
    director->replaceScene(c);
    EXPECT_EQ(director->getRunningScene(), b) << "the old scene runs until the switch";
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_EQ(take(), (Journal{"B:exitStart", "B:exit", "B:cleanup", "C:enter", "C:enterDone"}));
    // The two left are A and C: replacing swaps the top entry, so the depth stays at 2 and B loses
    // its place.
    EXPECT_EQ(liveProbes() - liveBefore, 2) << "B is freed once replaced";

    // Each push gets a frame of its own, so D and E both really run. The stack is then A, C, D, E,
    // and the take() below drops the entries of getting there.
    director->pushScene(ProbeScene::create("D"));
    frame();
    director->pushScene(ProbeScene::create("E"));
    frame();
    take();
    EXPECT_EQ(director->getSceneStackSize(), 4);

    // Level 1 keeps only A. D and C were already exited when they were covered, so they need just
    // the cleanup, topmost first, and get it inside this call. E is still running and is exited
    // and cleaned up at the next frame.
    director->popToSceneStackLevel(1);
    EXPECT_EQ(take(), (Journal{"D:cleanup", "C:cleanup"})) << "covered scenes never run again";
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(take(), (Journal{"E:exitStart", "E:exit", "E:cleanup", "A:enter", "A:enterDone"}));
    EXPECT_EQ(director->getSceneStackSize(), 1);
    EXPECT_EQ(liveProbes() - liveBefore, 1) << "only the root scene is left";

    director->popToSceneStackLevel(1);
    frame();
    EXPECT_TRUE(take().empty()) << "popping to the current level changes nothing";
}

TEST_F(SceneStackTest, PushThenPopResumesTheCoveredSceneWithoutCleanup)
{
    ProbeScene* a = ProbeScene::create("A");
    director->runWithScene(a);
    frame();
    director->pushScene(ProbeScene::create("B"));
    frame();
    take();

    director->popScene();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(take(), (Journal{"B:exitStart", "B:exit", "B:cleanup", "A:enter", "A:enterDone"}));
}

TEST_F(SceneStackTest, ReplaceWhileTheFirstSceneIsPendingStacksBoth)
{
    ProbeScene* a = ProbeScene::create("A");
    ProbeScene* b = ProbeScene::create("B");
    director->runWithScene(a);
    // No scene is running yet, so there is none to replace: B goes on top of A and the depth is 2.
    // A never becomes the running scene here, which is why the journal has no entry for it.
    director->replaceScene(b);
    EXPECT_EQ(director->getSceneStackSize(), 2);
    frame();
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_EQ(take(), (Journal{"B:enter", "B:enterDone"}));
}

TEST_F(SceneStackTest, SecondReplaceBeforeTheFrameCleansUpTheFirstPendingScene)
{
    const int liveBefore = liveProbes();
    director->runWithScene(ProbeScene::create("A"));
    frame();
    take();

    ProbeScene* b = ProbeScene::create("B");
    director->replaceScene(b);
    // B is still about to run, so naming it again must not clean it up; that would show as
    // "B:cleanup".
    director->replaceScene(b);
    EXPECT_TRUE(journal().empty()) << "the pending scene again is ignored";
    ProbeScene* c = ProbeScene::create("C");
    // C takes the place of the pending B at once, without a frame. A is still the running scene,
    // so it is A that the next frame exits and cleans up, leaving C as the only new probe alive.
    director->replaceScene(c);
    EXPECT_EQ(take(), (Journal{"B:cleanup"})) << "a scene that never ran is not exited";
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_EQ(take(), (Journal{"A:exitStart", "A:exit", "A:cleanup", "C:enter", "C:enterDone"}));
    EXPECT_EQ(liveProbes() - liveBefore, 1);
}

TEST_F(SceneStackTest, TransitionScenesEnterAndExitTheirScenesThemselves)
{
    director->runWithScene(ProbeScene::create("A"));
    frame();
    take();

    // With an ordinary scene here the journal would also hold A's exit and cleanup entries, as in
    // the replace tests above.
    director->replaceScene(ProbeTransition::create("T"));
    frame();
    EXPECT_EQ(take(), (Journal{"T:enter", "T:enterDone"})) << "the outgoing scene is not exited";

    director->replaceScene(ProbeScene::create("B"));
    frame();
    EXPECT_EQ(take(), (Journal{"T:exitStart", "T:exit", "T:cleanup"})) << "the incoming scene is not entered";
}

TEST_F(SceneStackTest, NotificationNodeIsEnteredReplacedAndDrawnAfterTheScene)
{
    ProbeScene* scene = ProbeScene::create("S");
    ProbeNode* child = ProbeNode::create("child");
    child->recordDraws = true;
    scene->addChild(child);
    director->runWithScene(scene);

    ProbeNode* first = ProbeNode::create("first");
    first->recordDraws = true;
    // The node is entered inside this call, so its entries are there before any frame has run.
    director->setNotificationNode(first);
    view->journalSwaps = true;
    EXPECT_EQ(take(), (Journal{"first:enter", "first:enterDone"}));
    director->setNotificationNode(first);
    EXPECT_TRUE(take().empty()) << "setting the same node again changes nothing";

    frame();
    // "cmd:child@0" comes before "draw:first": the scene's commands have run before the
    // notification node queues its own, so the node ends up on top of the scene.
    EXPECT_EQ(take(), (Journal{"S:enter", "child:enter", "S:enterDone", "child:enterDone", "draw:child@0",
                               "cmd:child@0", "draw:first", "cmd:first", "swap"}));

    // Null takes the node away at once, again without a frame, and cleans it up as well as exiting
    // it.
    director->setNotificationNode(nullptr);
    EXPECT_EQ(take(), (Journal{"first:exitStart", "first:exit", "first:cleanup"}));
    EXPECT_EQ(director->getNotificationNode(), nullptr);
}

// What a frame does, in order: the scheduler between its two events, the switch to the new
// scene after the clearing, the render per camera, the notification node, the commands queued
// since, the swap, and only then the autorelease pool's drain.
TEST_F(SceneStackTest, OneFrameRunsItsStepsInOrder)
{
    listen({"director_before_update", "director_after_update", "director_before_draw",
            "director_before_set_next_scene", "director_after_set_next_scene", "director_after_visit",
            "director_after_draw"});
    ProbeScene* scene = ProbeScene::create("S");
    ProbeNode* child = ProbeNode::create("child");
    child->recordDraws = true;
    scene->addChild(child);
    // A second camera makes the scene render twice: the child's draw and command appear under @0
    // and again under @1, each camera's command running before the next camera's draw.
    Camera* second = Camera::create();
    second->setDepth(1);
    scene->addChild(second);
    director->runWithScene(scene);

    ProbeNode* overlay = ProbeNode::create("overlay");
    overlay->recordDraws = true;
    director->setNotificationNode(overlay);

    // Only the address of this local matters: it is the target under which the callback is
    // scheduled and later unscheduled.
    int tick = 0;
    director->getScheduler()->schedulePerFrame(
        [](float) {
            journal().push_back("scheduler");
            // Nothing retains this node, so the autorelease pool holds the only reference. Its
            // "temporary:freed" entry therefore marks the moment the pool drains.
            ProbeNode* temporary = ProbeNode::create("temporary");
            temporary->recordDestruction = true;
        },
        &tick, 0, false);
    view->journalSwaps = true;
    // Drops the entries made by setting the overlay, which was entered at once, so that the
    // comparison starts with the frame.
    journal().clear();

    frame();
    EXPECT_EQ(journal(), (Journal{"director_before_update", "scheduler", "director_after_update",
                                  "director_before_draw", "director_before_set_next_scene", "S:enter",
                                  "child:enter", "S:enterDone", "child:enterDone", "director_after_set_next_scene",
                                  "draw:child@0", "cmd:child@0", "draw:child@1", "cmd:child@1",
                                  "director_after_visit", "draw:overlay", "cmd:overlay", "director_after_draw",
                                  "swap", "temporary:freed"}));
    // The scheduler must let go of the target before tick goes out of scope.
    director->getScheduler()->unscheduleAllForTarget(&tick);
}

TEST_F(SceneStackTest, AnInvisibleCameraRendersNothing)
{
    ProbeScene* scene = ProbeScene::create("S");
    ProbeNode* child = ProbeNode::create("child");
    child->recordDraws = true;
    scene->addChild(child);
    director->runWithScene(scene);
    scene->getDefaultCamera()->setVisible(false);
    frame();
    // The journal is not empty, as the scene is still entered, so only the prefixes are checked.
    // rfind(prefix, 0) can match at position 0 alone, which makes it a "starts with" test.
    for (const std::string& entry : journal()) {
        EXPECT_NE(entry.rfind("draw:", 0), 0u) << entry;
        EXPECT_NE(entry.rfind("cmd:", 0), 0u) << entry;
    }
}

TEST_F(SceneStackTest, StoppedAnimationDrawsNothingAndKeepsAutoreleasedObjects)
{
    director->runWithScene(ProbeScene::create("S"));
    frame();
    take();

    director->stopAnimation();
    // Created while the animation is stopped and held only by the pool, so it shows whether a
    // stopped tick drains the pool. It outlives three ticks and is freed after the first swap once
    // the animation starts again.
    ProbeNode* temporary = ProbeNode::create("temporary");
    temporary->recordDestruction = true;
    const unsigned int framesBefore = director->getTotalFrames();
    frames(3);
    EXPECT_EQ(director->getTotalFrames(), framesBefore);
    EXPECT_TRUE(take().empty()) << "nothing drawn, nothing freed";

    view->journalSwaps = true;
    director->startAnimation();
    frame();
    EXPECT_EQ(take(), (Journal{"swap", "temporary:freed"}));
}

TEST_F(SceneStackTest, TimeStepIsZeroAfterEachStartAndOtherwiseTheCallersClampedStep)
{
    ProbeScene* scene = ProbeScene::create("S");
    ProbeNode* node = ProbeNode::create("n");
    scene->addChild(node);
    node->scheduleUpdate();
    director->runWithScene(scene);

    frames(2, 0.5f);        // the first frame enters the scene; updates start with the second
    frames(1, -1.0f);       // negative becomes 0
    frames(1, 10.0f);       // large passes unchanged
    director->pause();
    frames(2, 0.5f);        // paused: no updates
    director->resume();
    frames(2, 0.5f);        // first step after resume is 0
    // Eight ticks give five updates: the one that enters the scene and the two while paused give
    // none. What remains is 0.5, then -1 raised to 0, 10 as passed, 0 for the first tick after
    // resume, and 0.5.
    EXPECT_EQ(node->updates, (std::vector<float>{0.5f, 0.0f, 10.0f, 0.0f, 0.5f}));
    EXPECT_EQ(director->getDeltaTime(), 0.5f);
}

TEST_F(SceneStackTest, PauseSlowsToFourFramesAndResumeRestoresTheFirstSavedInterval)
{
    const float interval = director->getAnimationInterval();
    EXPECT_FLOAT_EQ(interval, 1.0f / 60);
    director->runWithScene(ProbeScene::create("S"));
    frame();

    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.25f);
    // Pausing twice must not save the slowed interval of 0.25 as the one to restore, or resume
    // would leave the director at four frames a second instead of 60.
    director->pause();
    const unsigned int drawn = director->getTotalFrames();
    frames(2);
    EXPECT_EQ(director->getTotalFrames(), drawn + 2) << "a paused director still draws";

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), interval);
}

TEST_F(SceneStackTest, ProjectionAndResetEventsCarryTheDirector)
{
    std::vector<void*> senders;
    // The name is captured by value because the loop variable changes; the literal it points to
    // lives as long as the program.
    for (const char* name : {"director_projection_changed", "director_reset"}) {
        director->getEventDispatcher()->addCustomEventListener(name, [&senders, name](EventCustom* event) {
            journal().push_back(name);
            senders.push_back(event->getUserData());
        });
    }
    director->setProjection(Director::Projection::_2D);
    director->restart();
    director->mainLoop(0.0f);
    EXPECT_EQ(journal(), (Journal{"director_projection_changed", "director_reset"}));
    EXPECT_EQ(senders, (std::vector<void*>{director, director}));
    // Comes after the checks, since another change of projection may add an entry to the journal.
    director->setProjection(Director::Projection::_3D);
}

using SceneStackDeathTest = SceneStackTest;

TEST_F(SceneStackDeathTest, PoppingTheLastSceneEndsTheProcessAtTheNextTick)
{
    // In this style the child runs the test binary afresh instead of carrying on from a fork of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "still running" line proves that popScene() itself returns and that the exit happens
    // inside the next tick. The steps run in the child, so this process keeps its director.
    EXPECT_EXIT(
        {
            director->runWithScene(ProbeScene::create("S"));
            frame();
            director->popScene();
            fprintf(stderr, "still running\n");
            director->mainLoop(1.0f / 60);
            fprintf(stderr, "not reached\n");
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("still running"), ::testing::Not(::testing::HasSubstr("not reached"))));
}

// A stopped director skips its frames, so the request to end has to be looked at before that
// check; otherwise the tick would return and "not reached" would be printed.
TEST_F(SceneStackDeathTest, EndIsServedEvenWhileTheAnimationIsStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            director->runWithScene(ProbeScene::create("S"));
            frame();
            director->stopAnimation();
            director->end();
            director->mainLoop(1.0f / 60);
            fprintf(stderr, "not reached\n");
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("not reached")));
}
