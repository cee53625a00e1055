/*
 * Tests actions without duration: when the manager runs them, what their callbacks receive, and
 * what clone() and reverse() give. Adding an action starts it, but its effect comes with the next
 * update of the manager, which also removes it. Several tests rely on actions of one node being
 * stepped in the order they were added. The last test follows node lifetime, where pool, parent
 * and manager each hold a node and must let go in turn.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionTransform.h"

#include <typeinfo>

using namespace kite;
using namespace kite_test;

namespace {

// A node that says when it is freed.
class MortalNode : public Node {
public:
    // The flag is written by the destructor, so it must outlive the node; tests declare it first.
    // The pool holds the new node until it is drained or something else retains it.
    static MortalNode* create(bool* freed)
    {
        auto* node = new MortalNode(freed);
        node->init();
        node->autorelease();
        return node;
    }
    ~MortalNode() override { *_freed = true; }

private:
    explicit MortalNode(bool* freed) : _freed(freed) {}
    bool* _freed;
};

class ActionInstantTest : public ActionTest {
protected:
    // Drops the references of the pool, leaving alive only what a parent, the manager or a test
    // still retains.
    void drain() { PoolManager::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(ActionInstantTest, RunsAtTheNextActionUpdateAndIsRemovedThere)
{
    node->setVisible(false);
    manager->addAction(Show::create(), node, false);
    EXPECT_FALSE(node->isVisible()) << "adding starts it but does not run it";
    manager->update(5.0f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    manager->addAction(Hide::create(), node, false);
    // Even an update of no time runs it, as there is no duration to wait for.
    manager->update(0.0f);
    EXPECT_FALSE(node->isVisible());
}

TEST_F(ActionInstantTest, InstantActionsInOneSequenceAllRunInTheFirstUpdate)
{
    node->setVisible(false);
    Sequence* both = Sequence::createWithTwoActions(Show::create(), Hide::create());
    // The durations of the parts add up to 0, but the sequence lasts 1e-6 s. That is just what the
    // first step counts, so one update completes it.
    EXPECT_FLOAT_EQ(both->getDuration(), 1e-6f);
    manager->addAction(both, node, false);
    int shown = 0;
    // Added after the sequence and therefore stepped after it; it would count 1 if the hide were
    // left for a later update.
    manager->addAction(CallFunc::create([&] { shown += node->isVisible() ? 1 : 0; }), node, false);
    manager->update(0.1f);
    EXPECT_FALSE(node->isVisible());
    EXPECT_EQ(shown, 0) << "the show and the hide both ran before the next action";
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
}

TEST_F(ActionInstantTest, CallbacksReceiveTheirNode)
{
    std::vector<Node*> seen;
    auto remember = [&seen](Node* n) { seen.push_back(n); };
    manager->addAction(CallFuncN::create(remember), node, false);
    manager->addAction(Sequence::create(DelayTime::create(0.1f), CallFuncN::create(remember), nullptr), node, false);
    // The first update hardly advances the delay, the second completes its 0.1 s, and the third
    // leaves room for the callback.
    for (int i = 0; i < 3; ++i) {
        manager->update(0.1f);
    }
    EXPECT_EQ(seen, (std::vector<Node*>{node, node}));

    // The reverse of a callback calls the same function again.
    int calls = 0;
    CallFunc* call = CallFunc::create([&calls] { ++calls; });
    runToEnd(call->reverse(), node);
    runToEnd(call->clone(), node);
    EXPECT_EQ(calls, 2);
    // The declared type is CallFunc, so typeid has to show that the reverse still passes the node.
    CallFunc* reversedN = CallFuncN::create(remember)->reverse();
    const CallFunc& reversed = *reversedN;
    EXPECT_EQ(typeid(reversed), typeid(CallFuncN));
    runToEnd(reversedN, node);
    EXPECT_EQ(seen.size(), 3u);
    runToEnd(CallFunc::create(nullptr), node); // an empty function does nothing
}

// The callback adds to the manager while the manager is going through its actions, so the list
// grows during the update.
TEST_F(ActionInstantTest, ACallbackThatRunsAnActionStartsItAtOnce)
{
    ActionLog log;
    manager->addAction(CallFunc::create([&] {
                           manager->addAction(RecordingAction::create("late", 1.0f, &log), node, false);
                           EXPECT_EQ(log.size(), 1u) << "started at once";
                       }),
                       node, false);
    manager->update(0.5f);
    // The new action gets its first step in this update, and that counts as 1e-6 s, not as 0.5.
    EXPECT_TRUE(sameEvents(log, {{"late:start"}, {"late:update", 1e-6f}})) << "and stepped later in the same update";
}

// Show and Hide reverse into each other, while RemoveSelf reverses into its own kind: a removal
// can't be undone.
TEST_F(ActionInstantTest, ReverseAndCloneOfShowHideAndRemoveSelf)
{
    struct Case {
        ActionInstant* action;
        const std::type_info& clone;
        const std::type_info& reverse;
    };
    const Case cases[] = {
        {Show::create(), typeid(Show), typeid(Hide)},
        {Hide::create(), typeid(Hide), typeid(Show)},
        {RemoveSelf::create(false), typeid(RemoveSelf), typeid(RemoveSelf)},
    };
    for (const Case& c : cases) {
        const ActionInstant& copy = *c.action->clone();
        const ActionInstant& reversed = *c.action->reverse();
        EXPECT_EQ(typeid(copy), c.clone);
        EXPECT_EQ(typeid(reversed), c.reverse);
        EXPECT_FLOAT_EQ(reversed.getDuration(), 0.0f);
    }

    // The cleanup flag is carried over.
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    child->runAction(DelayTime::create(10.0f));
    // The clone is run, not the source, so a lost flag would show as a missing delay action below.
    runToEnd(RemoveSelf::create(false)->clone(), child);
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getActionManager()->getNumberOfRunningActionsInTarget(child), 1) << "no cleanup";
    // The 10 s delay survived the removal and would otherwise stay registered with the child's
    // manager.
    child->stopAllActions();
}

TEST_F(ActionInstantTest, RemoveSelfWithCleanupFreesTheNodeAndItsActions)
{
    bool nodeFreed = false;
    bool otherFreed = false;
    Node* parent = Node::create();
    // The parent is in the pool as well and has to survive drain(); the release at the end
    // balances this.
    parent->retain();
    MortalNode* coin = MortalNode::create(&nodeFreed);
    parent->addChild(coin);
    ActionLog log;
    // A flight that ends by removing the coin, next to another action of the same coin.
    manager->addAction(Sequence::create(MoveBy::create(0.2f, Vec2(10.0f, 0.0f)), RemoveSelf::create(true), nullptr),
                       coin, false);
    manager->addAction(RecordingAction::create("spin", 5.0f, &log), coin, false);
    // Cleanup stops a node's actions through the node's own manager, so it has to be the one that
    // this test updates.
    coin->setActionManager(manager);
    // From here on the coin is held by its parent and the manager, no longer by the pool.
    drain();
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(coin), 2);

    {
        MortalNode* probe = MortalNode::create(&otherFreed);
        // The delay is far from over after three updates of 0.1 s, so the probe is freed for want
        // of another owner and not because its action ended.
        manager->addAction(DelayTime::create(1.0f), probe, false);
        drain();
    }

    // The first update counts almost nothing and the second brings the flight to 0.1 of its 0.2 s,
    // so both actions are still there.
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(coin), 2);
    // Clear the earlier steps of "spin" so that the log shows just the last update.
    log.clear();
    manager->update(0.1f); // the flight ends: the coin is detached and cleaned up
    EXPECT_TRUE(log.empty()) << "the coin's other action is not stepped after the cleanup";
    EXPECT_TRUE(nodeFreed) << "the manager let go of the coin at the end of its turn";
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_TRUE(otherFreed) << "a node held only by the manager goes after its turn";
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
    parent->release();
}

} // namespace
