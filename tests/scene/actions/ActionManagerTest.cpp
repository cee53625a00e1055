/*
 * Checks the order in which an ActionManager starts, steps, stops and releases actions, using
 * scripted ones that write each of these events to the shared journal. The manager belongs to the
 * fixture, and tests call update() on it themselves. Where the moment of freeing matters, drain()
 * has to follow addAction(): it leaves the manager with the last reference. A removed action is
 * then freed at once or, if it is the one being stepped, when its step returns.
 */
#include "scene/SceneTestSupport.h"

#include "scene/actions/Action.h"
#include "scene/actions/ActionManager.h"

#include <functional>

using namespace kite;
using namespace kite_test;

namespace {

// Records start, step, stop and destruction; done after `length` steps; may run a function in
// its step.
class ScriptedAction : public Action {
public:
    // 1000 steps are far more than these tests make, so by default an action does not finish by
    // itself.
    static ScriptedAction* create(const std::string& name, int length = 1000)
    {
        auto* action = new ScriptedAction(name, length);
        action->autorelease();
        return action;
    }
    ~ScriptedAction() override { journal().push_back(_name + ":freed"); }
    bool isDone() const override { return _steps >= _length; }
    void startWithTarget(Node* target) override
    {
        journal().push_back(_name + ":start");
        Action::startWithTarget(target);
    }
    void stop() override
    {
        journal().push_back(_name + ":stop");
        Action::stop();
    }
    void step(float) override
    {
        ++_steps;
        journal().push_back(_name + ":step");
        if (duringStep) {
            duringStep();
        }
    }
    std::function<void()> duringStep;

private:
    ScriptedAction(const std::string& name, int length) : _name(name), _length(length) {}
    std::string _name;
    int _length;
    // Not reset by startWithTarget(), so an action started again would go on from its old count.
    int _steps = 0;
};

class ActionManagerTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        // Separate from the director's manager, so running frames would not step it.
        manager = new ActionManager();
        target = ProbeNode::create("target");
        // This reference keeps the target alive whatever the manager lets go of. TearDown gives it
        // back.
        target->retain();
        target->recordDestruction = true;
        journal().clear();
    }
    void TearDown() override
    {
        // The manager goes first and gives up its actions and target, then the test's own
        // reference is dropped. The pool is emptied before the director is taken down.
        manager->release();
        target->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
        DirectorTest::TearDown();
    }
    void drain()
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    ActionManager* manager = nullptr;
    ProbeNode* target = nullptr;
};

} // namespace

TEST_F(ActionManagerTest, AFinishedActionIsStoppedBeforeItIsReleased)
{
    manager->addAction(ScriptedAction::create("a", 2), target, false);
    drain();
    manager->update(0.1f);
    // With a length of 2 this step makes the action done, so the same update also stops and
    // releases it.
    manager->update(0.1f);
    EXPECT_EQ(journal(), (Journal{"a:start", "a:step", "a:step", "a:stop", "a:freed"}));
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
}

TEST_F(ActionManagerTest, AStepThatRemovesItsTargetsActionsFinishesAndStopsTheRest)
{
    ScriptedAction* first = ScriptedAction::create("first");
    ScriptedAction* second = ScriptedAction::create("second");
    // The function is stored in the action it removes, so freeing that action at once would
    // destroy the function while it runs. second is not being stepped, so it is freed right away
    // and gets no step.
    first->duringStep = [this] { manager->removeAllActionsFromTarget(target); };
    manager->addAction(first, target, false);
    manager->addAction(second, target, false);
    drain();
    // Drops the start entries that addAction() has caused.
    journal().clear();
    manager->update(0.1f);
    EXPECT_EQ(journal(), (Journal{"first:step", "second:freed", "first:freed"}))
        << "removed actions are released without being stopped";
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 0);
}

TEST_F(ActionManagerTest, PausedTargetsStartAtOnceAndStepOnlyAfterResume)
{
    manager->addAction(ScriptedAction::create("a"), target, true);
    manager->addAction(ScriptedAction::create("b"), target, false);
    manager->update(0.1f);
    EXPECT_EQ(journal(), (Journal{"a:start", "b:start"})) << "the existing element keeps its paused state";
    manager->resumeTarget(target);
    manager->update(0.1f);
    EXPECT_EQ(journal(), (Journal{"a:start", "b:start", "a:step", "b:step"}));

    Vector<Node*> paused = manager->pauseAllRunningActions();
    EXPECT_EQ(paused.size(), 1);
    manager->update(0.1f);
    // Two starts and two steps make 4 entries and a paused update adds none. After the resume both
    // actions step once more, which makes 6.
    EXPECT_EQ(journal().size(), 4u);
    manager->resumeTargets(paused);
    manager->update(0.1f);
    EXPECT_EQ(journal().size(), 6u);
}

TEST_F(ActionManagerTest, RemovalByTagAndFlags)
{
    struct Tagged {
        const char* name;
        int tag;
        unsigned int flags;
    };
    for (const Tagged& s : {Tagged{"t1", 1, 0x1}, Tagged{"t1b", 1, 0x4}, Tagged{"t2", 2, 0x2}, Tagged{"t3", 3, 0x8}}) {
        ScriptedAction* action = ScriptedAction::create(s.name);
        action->setTag(s.tag);
        action->setFlags(s.flags);
        manager->addAction(action, target, false);
    }
    drain();
    manager->removeActionsByFlags(0, target);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 4);
    manager->removeActionByTag(1, target);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTargetByTag(target, 1), 1) << "the first match only";
    // 0x6 is 0x2 | 0x4, and one shared bit is enough: t2 (0x2) and t1b (0x4) go while t3 (0x8)
    // stays. The count of 1 also proves that the removal by tag took t1, since its 0x1 would not
    // match here and it would still be counted.
    manager->removeActionsByFlags(0x6, target);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(target), 1);
    EXPECT_NE(manager->getActionByTag(3, target), nullptr);
    manager->removeAllActionsByTag(3, target);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 0);
}

TEST_F(ActionManagerTest, ANodeHeldOnlyByTheManagerIsDroppedAfterItsTurn)
{
    manager->addAction(ScriptedAction::create("a"), target, false);
    drain();
    // The pool is already drained, so the manager now holds the last reference. It has to keep the
    // node through the whole turn and free the action before the node.
    target->release();
    journal().clear();
    manager->update(0.1f);
    EXPECT_EQ(journal(), (Journal{"a:step", "a:freed", "target:freed"}));
    // TearDown releases this member, so it needs a new node with a reference of its own.
    target = ProbeNode::create("replacement");
    target->retain();
}
