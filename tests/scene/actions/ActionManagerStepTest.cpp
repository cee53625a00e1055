/*
 * Steps a private ActionManager by hand and checks what happens to a target's actions when some
 * are added, removed or looked up, even in the middle of an update. The probes write steps, stops
 * and destruction into one journal, which therefore shows both order and lifetime. For a removal
 * to show up as a freed entry, drain() has to be called first, so that the manager holds the last
 * reference.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionInterval.h"

#include <functional>
#include <string>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// Writes its steps, stops and destruction into a shared journal; never done by itself.
class StepProbe : public Action {
public:
    static StepProbe* create(const std::string& name, std::vector<std::string>* journal)
    {
        auto* action = new StepProbe(name, journal);
        action->autorelease();
        return action;
    }
    ~StepProbe() override { _journal->push_back(_name + ":freed"); }
    bool isDone() const override { return false; }
    void stop() override
    {
        _journal->push_back(_name + ":stop");
        Action::stop();
    }
    void step(float) override
    {
        _journal->push_back(_name + ":step");
        if (duringStep) {
            duringStep();
        }
    }
    // Called from within step(), after the step entry is written, so a test can change the
    // manager's lists while it is walking them.
    std::function<void()> duringStep;

private:
    StepProbe(const std::string& name, std::vector<std::string>* journal) : _name(name), _journal(journal) {}
    std::string _name;
    std::vector<std::string>* _journal;
};

class ActionManagerStepTest : public ActionTest {
protected:
    // The caller does not own the result. After drain() the pointer is valid just as long as the
    // manager keeps the action.
    StepProbe* add(const std::string& name, int tag = Action::INVALID_TAG)
    {
        StepProbe* action = StepProbe::create(name, &journal);
        action->setTag(tag);
        manager->addAction(action, node, false);
        return action;
    }
    void drain() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // Probes write here even from their destructors. TearDown releases the manager and clears the
    // pool while this member still exists.
    std::vector<std::string> journal;
};

TEST_F(ActionManagerStepTest, RemovalsDuringAStepSkipNoActionAndStepNoneTwice)
{
    StepProbe* a = add("a");
    add("b");
    StepProbe* c = add("c");
    add("d");
    drain();
    // a has had its turn and c is having it. Taking both out moves d from fourth place to second,
    // yet d must still get its step and b must not get another. The release of c has to wait for
    // its step to return, because this very function is stored in c and would be destroyed while
    // it runs.
    c->duringStep = [this, a, c] {
        manager->removeAction(a);
        manager->removeAction(c);
        EXPECT_EQ(journal.back(), "a:freed") << "removed actions are released without being stopped";
    };
    manager->update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:step", "b:step", "c:step", "a:freed", "c:freed", "d:step"}))
        << "the removed current action lives until its step returns";
    journal.clear();
    manager->update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"b:step", "d:step"}));
}

TEST_F(ActionManagerStepTest, RemovalByTagLooksAtTheOriginalTarget)
{
    add("x1", 5);
    add("x2", 5);
    add("y", 6);
    StepProbe* foreign = add("foreign", 5);
    Node* other = Node::create();
    foreign->startWithTarget(other); // now in this node's list, but started elsewhere
    drain();

    // x1 and x2 are neighbours: once x1 is gone x2 moves into its place and must still be looked
    // at. foreign carries the tag too but was last started on another node, so it stays together
    // with y, which makes 2.
    manager->removeAllActionsByTag(5, node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2) << "adjacent matches go, the foreign one stays";
    EXPECT_EQ(manager->getActionByTag(5, node), foreign) << "the query does not look at the original target";
    EXPECT_EQ(manager->getNumberOfRunningActionsInTargetByTag(node, 5), 1);
    EXPECT_EQ(manager->getActionByTag(7, node), nullptr);

    // Ignored without an element, a target, or an action.
    manager->removeActionByTag(6, other);
    manager->removeAction(nullptr);
    manager->addAction(nullptr, node, false);
    manager->addAction(StepProbe::create("lost", &journal), nullptr, false);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 2);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(other), 0);
}

TEST_F(ActionManagerStepTest, AnExistingTargetKeepsItsPausedState)
{
    add("running");
    StepProbe* late = StepProbe::create("late", &journal);
    // The call above has already entered the node as running, so the paused argument has no effect
    // here.
    manager->addAction(late, node, true);
    manager->update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"running:step", "late:step"}));

    // A paused target gets no element from pausing and keeps none of its own state.
    Node* idle = Node::create();
    manager->pauseTarget(idle);
    manager->addAction(StepProbe::create("idle", &journal), idle, false);
    journal.clear();
    manager->update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"running:step", "late:step", "idle:step"}));
    manager->removeAllActionsFromTarget(idle);
}

TEST_F(ActionManagerStepTest, AnEmptiedTargetIsLetGoAtOnceOutsideTheUpdate)
{
    const unsigned int before = node->getReferenceCount();
    StepProbe* only = add("only");
    EXPECT_EQ(node->getReferenceCount(), before + 1) << "the manager holds the target";
    // The node's count drops with its last action, although the pool still holds the action
    // itself.
    manager->removeAction(only);
    EXPECT_EQ(node->getReferenceCount(), before);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // More actions than the first list holds: the list grows.
    for (int i = 0; i < 9; ++i) {
        add("n" + std::to_string(i), i);
    }
    EXPECT_EQ(manager->getNumberOfRunningActions(), 9);
    // A mask without bits matches nothing, so all nine stay.
    manager->removeActionsByFlags(0, node);
    EXPECT_EQ(manager->getNumberOfRunningActions(), 9);
    manager->removeAllActions();
    EXPECT_EQ(node->getReferenceCount(), before);
}

} // namespace
