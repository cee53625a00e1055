#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"

#include "EventSceneGraphStandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace kite;

namespace {

using Tags = std::vector<std::string>;

// Listeners of one custom event, some ordered by fixed priority, some by their
// stand-in node in a running scene.
class SceneGraphOrderTest : public ::testing::Test {
protected:
    SceneGraphOrderTest()
    {
        // The dispatcher can order node listeners only with a graph that has a running scene, and
        // it delivers events only while enabled.
        graph.runningScene = &scene;
        dispatcher.setSceneGraph(&graph);
        dispatcher.setEnabled(true);
    }
    ~SceneGraphOrderTest() override
    {
        dispatcher.removeAllEventListeners();
        // Listeners come from create() autoreleased, so the pool still holds a reference to them
        // after the dispatcher has let go.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    EventListenerCustom* make(const std::string& tag, std::function<void(EventCustom*)> then)
    {
        return EventListenerCustom::create("e", [this, tag, then](EventCustom* event) {
            // Recorded before the extra action runs, so a nested change made by that action cannot
            // alter this listener's place in the list.
            calls.push_back(tag);
            targets.push_back(event->getCurrentTarget());
            if (then) {
                then(event);
            }
        });
    }
    EventListenerCustom* onNode(Node& node, const std::string& tag, std::function<void(EventCustom*)> then = nullptr)
    {
        EventListenerCustom* listener = make(tag, then);
        // The node becomes the listener's target: the later pause, resume and remove calls by node
        // find it through this link.
        dispatcher.addEventListenerWithSceneGraphPriority(listener, &node);
        return listener;
    }
    EventListenerCustom* fixed(int priority, const std::string& tag, std::function<void(EventCustom*)> then = nullptr)
    {
        EventListenerCustom* listener = make(tag, then);
        dispatcher.addEventListenerWithFixedPriority(listener, priority);
        return listener;
    }
    Tags dispatch()
    {
        calls.clear();
        targets.clear();
        dispatcher.dispatchCustomEvent("e");
        return calls;
    }

    // Members are destroyed in reverse order, so the dispatcher goes before the graph and the
    // scene it was given.
    Node scene;
    StandInSceneGraph graph;
    EventDispatcher dispatcher;
    Tags calls;
    std::vector<Node*> targets;
};

} // namespace

TEST_F(SceneGraphOrderTest, NegativeFixedThenSceneGraphThenPositiveFixed)
{
    Node child;
    scene.addChild(&child);
    fixed(7, "7");
    onNode(child, "node");
    fixed(-5, "-5");

    EXPECT_EQ(dispatch(), (Tags{"-5", "node", "7"}));
    // Just the node listener has a current target. Fixed listeners belong to no node, so theirs is
    // null.
    EXPECT_EQ(targets, (std::vector<Node*>{nullptr, &child, nullptr}));
}

TEST_F(SceneGraphOrderTest, TopmostNodeFirst)
{
    struct Case {
        const char* name;
        std::function<void(Node& parent, Node& first, Node& second)> arrange;
        Tags expected;
    };
    // Each case arranges the same three nodes under the scene and lists the tags from topmost to
    // bottommost. With no Z order set, drawing goes parent, first, second, so the calls go second,
    // first, parent.
    const std::vector<Case> cases = {
        {"later sibling is drawn on top",
         [](Node& parent, Node& first, Node& second) {
             parent.addChild(&first);
             parent.addChild(&second);
         },
         {"second", "first", "parent"}},
        {"higher global Z order wins over drawing order",
         [](Node& parent, Node& first, Node& second) {
             parent.addChild(&first);
             parent.addChild(&second);
             first.globalZOrder = 1.0f;
         },
         {"first", "second", "parent"}},
        {"higher local Z order is drawn later",
         [](Node& parent, Node& first, Node& second) {
             parent.addChild(&first, 2);
             parent.addChild(&second, 1);
         },
         {"first", "second", "parent"}},
        {"negative local Z order is drawn before its parent",
         [](Node& parent, Node& first, Node& second) {
             parent.addChild(&first, -1);
             parent.addChild(&second, 0);
         },
         {"second", "parent", "first"}},
        {"a negative global Z order goes under everything",
         [](Node& parent, Node& first, Node& second) {
             parent.addChild(&first);
             parent.addChild(&second);
             parent.globalZOrder = 0.5f;
             second.globalZOrder = -0.5f;
         },
         {"parent", "first", "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node parent, first, second;
        // The nodes of the previous round were locals and are gone, so the scene must drop its
        // pointers to them before new ones are added.
        scene.children.clear();
        scene.addChild(&parent);
        c.arrange(parent, first, second);
        // Filed in an order unrelated to the tree.
        onNode(parent, "parent");
        onNode(second, "second");
        onNode(first, "first");
        EXPECT_EQ(dispatch(), c.expected);
        // Has to happen while the nodes are still alive, before they leave scope at the end of
        // this round.
        dispatcher.removeAllEventListeners();
    }
}

TEST_F(SceneGraphOrderTest, NodesOutsideTheRunningSceneComeLastInFilingOrder)
{
    Node inScene, strayA, strayB;
    scene.addChild(&inScene);
    onNode(strayA, "stray a");
    onNode(inScene, "in scene");
    onNode(strayB, "stray b");
    // The strays are never reached when the tree is walked, so they have no drawing position. They
    // follow the placed listeners and keep the order in which they were added.
    EXPECT_EQ(dispatch(), (Tags{"in scene", "stray a", "stray b"}));
}

TEST_F(SceneGraphOrderTest, OrderingIsLazyAndWaitsForARunningScene)
{
    Node a, b;
    scene.addChild(&a);
    scene.addChild(&b);
    graph.runningScene = nullptr;
    onNode(a, "a");
    onNode(b, "b");
    // Without a running scene nothing can be sorted, so filing order applies and the tree is not
    // walked. The need to sort must stay pending, because the next dispatch with a scene has to do
    // it.
    EXPECT_EQ(dispatch(), (Tags{"a", "b"}));
    EXPECT_EQ(graph.sortAllChildrenCalls, 0);

    graph.runningScene = &scene;
    EXPECT_EQ(dispatch(), (Tags{"b", "a"}));
    // The number of sort calls for one full walk. The two further dispatches must reuse the stored
    // order and leave the count alone.
    const int walked = graph.sortAllChildrenCalls;
    EXPECT_GT(walked, 0);
    dispatch();
    dispatch();
    EXPECT_EQ(graph.sortAllChildrenCalls, walked);

    // Reordering the tree only counts once the node is marked.
    a.localZOrder = 5;
    // Tells the graph that the children need sorting again. The dispatcher does not look at this
    // flag, so the next dispatch still uses the old order.
    scene.reorderChildDirty = true;
    EXPECT_EQ(dispatch(), (Tags{"b", "a"}));
    dispatcher.setDirtyForNode(&scene);
    EXPECT_EQ(dispatch(), (Tags{"a", "b"}));
    // Marking the scene costs exactly one more walk.
    EXPECT_EQ(graph.sortAllChildrenCalls, 2 * walked);
}

TEST_F(SceneGraphOrderTest, ListenerOfANodeThatIsNotRunningWaitsForItsResume)
{
    Node idle;
    idle.running = false;
    scene.addChild(&idle);
    EventListenerCustom* listener = onNode(idle, "idle");
    // Adding a listener for a node that is not running pauses it from the start; changing the
    // node's flag later does not wake it.
    EXPECT_TRUE(listener->isPaused());
    EXPECT_TRUE(dispatch().empty());

    idle.running = true;
    dispatcher.resumeEventListenersForTarget(&idle);
    EXPECT_FALSE(listener->isPaused());
    EXPECT_EQ(dispatch(), Tags{"idle"});
}

TEST_F(SceneGraphOrderTest, PausingAndRemovingFollowChildrenOnlyWhenRecursive)
{
    Node parent, child, grandchild;
    scene.addChild(&parent);
    parent.addChild(&child);
    child.addChild(&grandchild);
    onNode(parent, "parent");
    onNode(child, "child");
    onNode(grandchild, "grandchild");

    // Without the recursive flag just the parent's own listener is silenced, and the nodes below
    // it still hear the event.
    dispatcher.pauseEventListenersForTarget(&parent);
    EXPECT_EQ(dispatch(), (Tags{"grandchild", "child"}));
    dispatcher.pauseEventListenersForTarget(&parent, true);
    EXPECT_TRUE(dispatch().empty());
    // Resumes from child downwards, so the parent stays paused.
    dispatcher.resumeEventListenersForTarget(&child, true);
    EXPECT_EQ(dispatch(), (Tags{"grandchild", "child"}));

    dispatcher.removeEventListenersForTarget(&child);
    EXPECT_EQ(dispatch(), Tags{"grandchild"});
    // The parent is resumed first so that the empty result below proves removal and not a leftover
    // pause. Recursion must also pass through child, which has no listener any more, to reach
    // grandchild.
    dispatcher.resumeEventListenersForTarget(&parent);
    dispatcher.removeEventListenersForTarget(&parent, true);
    EXPECT_TRUE(dispatch().empty());
}

TEST_F(SceneGraphOrderTest, PausingAndRemovingANodeInsideACallbackTakesEffectAtOnce)
{
    Node top, middle, bottom;
    scene.addChild(&bottom);
    scene.addChild(&middle);
    scene.addChild(&top);
    bool done = false;
    onNode(top, "top", [&](EventCustom*) {
        // exchange returns the old value, so the changes are made in the first dispatch and not
        // again in the second.
        if (!std::exchange(done, true)) {
            dispatcher.pauseEventListenersForTarget(&middle);
            dispatcher.removeEventListenersForTarget(&bottom);
            onNode(bottom, "bottom again");
        }
    });
    onNode(middle, "middle");
    onNode(bottom, "bottom");

    // The calls would go top, middle, bottom. Middle is skipped as paused, bottom as removed, and
    // its replacement was added during this dispatch and has to wait for the next.
    EXPECT_EQ(dispatch(), Tags{"top"});
    dispatcher.resumeEventListenersForTarget(&middle);
    EXPECT_EQ(dispatch(), (Tags{"top", "middle", "bottom again"}));
}

TEST_F(SceneGraphOrderTest, ListenerAddedForANodeDuringADispatchFollowsThatNodesPause)
{
    Node a, b;
    scene.addChild(&a);
    scene.addChild(&b);
    bool done = false;
    onNode(a, "a", [&](EventCustom*) {
        if (!std::exchange(done, true)) {
            onNode(b, "b");
            // The new listener is still waiting to be filed when its node is paused. The pause
            // must reach it there too, or it would run in the second dispatch.
            dispatcher.pauseEventListenersForTarget(&b);
        }
    });
    EXPECT_EQ(dispatch(), Tags{"a"});
    EXPECT_EQ(dispatch(), Tags{"a"});
    dispatcher.resumeEventListenersForTarget(&b);
    // Once resumed it takes its proper place, before a, because b was added to the scene later and
    // is drawn on top.
    EXPECT_EQ(dispatch(), (Tags{"b", "a"}));
}
