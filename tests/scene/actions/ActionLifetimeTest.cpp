/*
 * Checks how long nodes and their actions live, and when actions advance, while a director runs
 * real frames. Actions are started with runAction(), so they go through the director's own manager
 * instead of being stepped by hand. Destructors report through a bool that belongs to the test,
 * and the node samples its position in its per-frame update.
 */
#include "scene/SceneTestSupport.h"

#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionInterval.h"
#include "scene/actions/ActionManager.h"
#include "scene/actions/ActionTransform.h"

#include <climits>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// A delay that says when it is freed.
class MortalDelay : public DelayTime {
public:
    static MortalDelay* create(float duration, bool* freed)
    {
        auto* delay = new MortalDelay(freed);
        delay->initWithDuration(duration);
        delay->autorelease();
        return delay;
    }
    ~MortalDelay() override { *_freed = true; }

private:
    explicit MortalDelay(bool* freed) : _freed(freed) {}
    // Points at a flag of the test, which must outlive the action because the destructor writes to
    // it.
    bool* _freed;
};

// Remembers the x position its own per-frame update sees.
class WatchingNode : public ProbeNode {
public:
    static WatchingNode* create(bool* freed)
    {
        auto* node = new WatchingNode(freed);
        node->init();
        node->autorelease();
        return node;
    }
    ~WatchingNode() override { *_freed = true; }
    void update(float dt) override
    {
        // Taken before the base update, so it shows what earlier work in this frame has left.
        seenX.push_back(getPositionX());
        ProbeNode::update(dt);
    }
    std::vector<float> seenX;

private:
    explicit WatchingNode(bool* freed) : _freed(freed) {}
    bool* _freed;
};

class ActionLifetimeTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        scene = ProbeScene::create("scene");
        director->runWithScene(scene);
        frames(1);
    }

    ProbeScene* scene = nullptr;
};

TEST_F(ActionLifetimeTest, ANodeRemovedWithRunningActionsIsFreedWithThem)
{
    for (bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup);
        bool nodeFreed = false;
        bool actionFreed = false;
        WatchingNode* node = WatchingNode::create(&nodeFreed);
        scene->addChild(node);
        node->runAction(RepeatForever::create(MortalDelay::create(0.5f, &actionFreed)));
        frames(2);
        ASSERT_FALSE(nodeFreed);
        EXPECT_EQ(director->getActionManager()->getNumberOfRunningActionsInTarget(node), 1);

        // One frame after the removal both objects must be gone, whichever cleanup value was
        // passed.
        scene->removeChild(node, cleanup);
        frames(1);
        EXPECT_TRUE(nodeFreed);
        EXPECT_TRUE(actionFreed);
        EXPECT_EQ(director->getActionManager()->getNumberOfRunningActions(), 0);
    }
}

TEST_F(ActionLifetimeTest, ActionsAdvanceBeforeEveryOtherUpdate)
{
    bool freed = false;
    WatchingNode* node = WatchingNode::create(&freed);
    scene->addChild(node);
    // INT_MIN + 1 is the second lowest priority value, so this update comes before any other that
    // is scheduled above it.
    node->scheduleUpdateWithPriority(INT_MIN + 1);
    node->runAction(MoveBy::create(1.0f, Vec2(60.0f, 0.0f)));
    // The move's first step ignores its dt, so x is about 0, 15 and 30 in the three frames.
    frames(3, 0.25f);
    ASSERT_EQ(node->seenX.size(), 3u);
    EXPECT_FLOAT_EQ(node->seenX.back(), node->getPositionX()) << "the move had already run in this frame";
    EXPECT_GT(node->seenX.back(), node->seenX.front());
    node->removeFromParent();
    // No frame follows here: the removal itself has to drop the last reference.
    EXPECT_TRUE(freed);
}

TEST_F(ActionLifetimeTest, ActionsOfANodeOffStageWaitUntilItEnters)
{
    bool freed = false;
    WatchingNode* node = WatchingNode::create(&freed);
    node->retain(); // off stage, the manager alone would not keep it
    node->runAction(MoveBy::create(0.5f, Vec2(10.0f, 0.0f)));
    frames(3);
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
    scene->addChild(node);
    // The 0.5 s begin to count now. Once the move is done the manager drops it, hence the count of
    // 0 below.
    frames(40);
    EXPECT_FLOAT_EQ(node->getPositionX(), 10.0f);
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActionsInTarget(node), 0);
    node->removeFromParent();
    // Pairs with the retain() above and gives up the last reference.
    node->release();
    EXPECT_TRUE(freed);
}

} // namespace
