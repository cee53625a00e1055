/*
 * Follows nodes through visiting and through their time on stage: draw order, cached matrices,
 * enter and exit callbacks, pausing of timed work, and inherited opacity and colour. drawing()
 * makes probes that log their draws to the shared journal(), and visitOnce() clears it, visits and
 * renders a tree and returns just the drawn names. Lifecycle tests either call the hooks by hand
 * or let a running scene do so through frames(). Step and tick counters then show whether a node's
 * actions and timers were advancing.
 */
#include "scene/SceneTestSupport.h"

#include "scene/actions/Action.h"
#include "scene/actions/ActionManager.h"

using namespace kite;
using namespace kite_test;

namespace {

// Counts its steps.
class CountingAction : public Action {
public:
    static CountingAction* create()
    {
        auto* action = new CountingAction();
        action->autorelease();
        return action;
    }
    // Never finishing keeps the action with its manager until it is removed, so a stalled step
    // count means paused or removed, not completed.
    bool isDone() const override { return false; }
    void step(float) override { ++steps; }
    int steps = 0;
};

class TimerTarget : public ProbeNode {
public:
    // tick() and tickOnce() have separate counters so that the repeating and the one-shot timer
    // can be told apart.
    void tick(float) { ++ticks; }
    void tickOnce(float) { ++onceTicks; }
    int ticks = 0;
    int onceTicks = 0;
};

class NodeVisitLifecycleTest : public DirectorTest {
protected:
    ProbeNode* drawing(const std::string& name, int z = 0)
    {
        ProbeNode* node = ProbeNode::create(name);
        node->recordDraws = true;
        node->setLocalZOrder(z);
        return node;
    }
    Journal visitOnce(Node* root)
    {
        journal().clear();
        root->visit(director->getRenderer(), Mat4::IDENTITY, 0);
        // Rendering right after the visit keeps queued work out of the next call's journal.
        director->getRenderer()->render();
        Journal draws;
        for (const std::string& entry : journal()) {
            // rfind() from position 0 is a prefix test. The prefix has five characters, so
            // "draw:root" becomes "root" and other lifecycle entries are dropped.
            if (entry.rfind("draw:", 0) == 0) {
                draws.push_back(entry.substr(5));
            }
        }
        return draws;
    }
};

} // namespace

TEST_F(NodeVisitLifecycleTest, NegativeZChildrenDrawBeforeTheParentAndInvisibleSubtreesNotAtAll)
{
    ProbeNode* root = drawing("root");
    root->addChild(drawing("zero"));
    root->addChild(drawing("front", 2));
    root->addChild(drawing("back", -1));
    ProbeNode* hidden = drawing("hidden");
    hidden->addChild(drawing("underHidden"));
    root->addChild(hidden);
    // Only hidden itself is switched off; underHidden stays visible but is not reached, because
    // the visit stops at its parent.
    hidden->setVisible(false);
    EXPECT_EQ(visitOnce(root), (Journal{"back", "root", "zero", "front"}));
}

TEST_F(NodeVisitLifecycleTest, MatricesAreRecomputedOnlyBelowAChange)
{
    Node* root = Node::create();
    Node* child = Node::create();
    root->addChild(child);
    child->setPosition(5, 0);
    root->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_EQ(child->getModelViewTransform().m[12], 5.0f);

    Mat4 moved;
    Mat4::createTranslation(100, 0, 0, &moved);
    // The parent matrix has moved by 100, but with flags of 0 the child keeps its cached x of 5.
    // Whoever passes a changed parent matrix has to pass the dirty flag too, which then gives 100
    // + 5 = 105.
    root->visit(director->getRenderer(), moved, 0);
    EXPECT_EQ(child->getModelViewTransform().m[12], 5.0f) << "nothing marked dirty: the matrix is kept";
    root->visit(director->getRenderer(), moved, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_EQ(child->getModelViewTransform().m[12], 105.0f);

    root->setVisible(false);
    root->setVisible(true);
    EXPECT_TRUE(root->isTransformUpdated()) << "becoming visible again marks the transform dirty";
}

TEST_F(NodeVisitLifecycleTest, CameraMaskSkipsTheDrawButNotTheChildren)
{
    Scene* scene = Scene::create();
    ProbeNode* masked = drawing("masked");
    // The false keeps the mask from spreading to children, so a child added under this node still
    // matches the default camera.
    masked->setCameraMask(2, false);
    masked->addChild(drawing("visibleChild"));
    scene->addChild(masked);
    director->runWithScene(scene);
    // A real frame is needed here, since the mask is tested against the camera that is visiting.
    frames(1);
    Journal draws;
    for (const std::string& entry : journal()) {
        if (entry.rfind("draw:", 0) == 0) {
            draws.push_back(entry);
        }
    }
    EXPECT_EQ(draws, (Journal{"draw:visibleChild@0"}));
}

TEST_F(NodeVisitLifecycleTest, EnterAndExitOrderThroughATree)
{
    ProbeNode* parent = ProbeNode::create("parent");
    parent->addChild(ProbeNode::create("child"));
    int callbacks = 0;
    parent->setOnEnterCallback([&callbacks] {
        // Being the latest entry shows that the callback runs after the parent's own enter but
        // before the child's.
        EXPECT_TRUE(journal().back() == "parent:enter");
        ++callbacks;
    });
    parent->setOnExitCallback([&callbacks] { ++callbacks; });
    journal().clear();

    // Called by hand in the order of a full stay on stage. Each call passes itself on to the
    // child, and the parent logs first on the way out as well.
    parent->onEnter();
    EXPECT_TRUE(parent->isRunning());
    parent->onEnterTransitionDidFinish();
    parent->onExitTransitionDidStart();
    parent->onExit();
    parent->cleanup();
    EXPECT_FALSE(parent->isRunning());
    EXPECT_EQ(journal(), (Journal{"parent:enter", "child:enter", "parent:enterDone", "child:enterDone",
                                  "parent:exitStart", "child:exitStart", "parent:exit", "child:exit",
                                  "parent:cleanup", "child:cleanup"}));
    EXPECT_EQ(callbacks, 2);
}

TEST_F(NodeVisitLifecycleTest, ActionsAndTimersWaitUntilTheNodeEntersAndPauseWhenItLeaves)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frames(1);

    // Held here: a node only the action manager holds is dropped by it.
    auto* node = new TimerTarget();
    CountingAction* action = CountingAction::create();
    // Keeps the step counter readable after cleanup() has made the action manager let go of the
    // action.
    action->retain();
    node->runAction(action);
    node->schedule(KITE_SCHEDULE_SELECTOR(TimerTarget::tick), 0);
    node->scheduleOnce(KITE_SCHEDULE_SELECTOR(TimerTarget::tickOnce), 0);
    node->scheduleUpdate();
    // All of these are registered off stage, so they are stored but paused, and three frames
    // advance none of them.
    frames(3);
    EXPECT_EQ(action->steps, 0) << "a node that is not on stage runs nothing";
    EXPECT_EQ(node->ticks, 0);
    EXPECT_TRUE(node->updates.empty());

    scene->addChild(node);
    frames(3);
    EXPECT_EQ(action->steps, 3);
    EXPECT_GT(node->ticks, 0);
    EXPECT_EQ(node->onceTicks, 1);
    EXPECT_EQ(node->updates.size(), 3u);

    // Without cleanup the action and timers are only paused. Adding the node again resumes the
    // same action, and its count goes from 3 to 4.
    node->removeFromParentAndCleanup(false);
    const int ticks = node->ticks;
    frames(2);
    EXPECT_EQ(action->steps, 3) << "paused after leaving";
    EXPECT_EQ(node->ticks, ticks);

    scene->addChild(node);
    frames(1);
    EXPECT_EQ(action->steps, 4) << "resumed on entering again";

    // The node is still on stage here, so it is the cleanup, not a pause, that removes the action
    // and holds the count at 4.
    node->cleanup();
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActionsInTarget(node), 0);
    frames(1);
    EXPECT_EQ(action->steps, 4);
    // Balances the retain() above; the next line gives up the reference from new, while the scene
    // still holds the node as its child.
    action->release();
    node->release();
}

TEST_F(NodeVisitLifecycleTest, CascadingOpacityAndColour)
{
    // The parent sits under a cascading grandparent, so what it inherits differs from its own.
    Node* root = Node::create();
    root->setOpacity(200);
    root->setColor(Color3B(128, 255, 255));
    root->setCascadeOpacityEnabled(true);
    root->setCascadeColorEnabled(true);
    Node* parent = Node::create();
    root->addChild(parent);
    Node* full = Node::create();
    Node* partial = Node::create();
    partial->setOpacity(200);
    parent->addChild(full);
    parent->addChild(partial);
    // Cascading is still off on parent, so this changes its own displayed value and not yet those
    // of its children.
    parent->setOpacity(128);
    EXPECT_EQ(parent->getDisplayedOpacity(), 100) << "128 x 200 / 255 truncated";
    // Switching it on updates children that are already attached. They are scaled by the displayed
    // 100, not by parent's own 128, so the grandparent's share reaches them as well.
    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(full->getDisplayedOpacity(), 100);
    EXPECT_EQ(partial->getDisplayedOpacity(), 78) << "200 x 100 / 255 truncated";

    // Turning it off does two things: the children go back to their own opacity, and parent drops
    // what it inherited from root, returning to 128.
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(partial->getDisplayedOpacity(), 200);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128) << "its own opacity again";

    // Each channel is multiplied by root's and divided by 255: 255 x 128 / 255 = 128, 128 x 255 /
    // 255 = 128, and 0.
    parent->setColor(Color3B(255, 128, 0));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 128, 0));
    parent->setCascadeColorEnabled(true);
    Node* late = Node::create();
    late->setColor(Color3B(100, 100, 100));
    parent->addChild(late);
    // 100 x 128 / 255 is 50.2, truncated to 50, and blue is multiplied by 0.
    EXPECT_EQ(late->getDisplayedColor(), Color3B(50, 50, 0)) << "a new child takes the colour at once";

    // The child returns to its own colour, but parent keeps showing the inherited red of 128
    // although its own red is 255. Code that switches both cascades off must not expect the same
    // result from each.
    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(late->getDisplayedColor(), Color3B(100, 100, 100));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 128, 0)) << "unlike opacity, the inherited colour stays";
}
