#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"

#include "EventSceneGraphStandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Tags = std::vector<std::string>;
using Code = EventTouch::EventCode;

class TouchDispatchTest : public ::testing::Test {
protected:
    TouchDispatchTest()
    {
        scene.addChild(&node);
        graph.runningScene = &scene;
        graph.cameras = {&defaultCamera};
        dispatcher.setSceneGraph(&graph);
        dispatcher.setEnabled(true);
        for (int i = 0; i < 3; ++i) {
            // The id equals the index, which is what lets name() print touches[1] as "t1";
            // touches[2] gets id 2 at (20, 40).
            touches[i].setTouchPoint(i, 10.0f * i, 20.0f * i);
        }
    }
    ~TouchDispatchTest() override
    {
        // Listener callbacks capture the fixture, so both holders let go here, while its members
        // still exist: first the dispatcher, then the autorelease pool that create() left its
        // reference in.
        dispatcher.removeAllEventListeners();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    static std::string name(Touch* touch) { return "t" + std::to_string(touch->getId()); }

    // Records "tag phase touch"; began claims the touches listed in `claims`.
    EventListenerTouchOneByOne* oneByOne(const std::string& tag, std::vector<Touch*> claims, bool swallow)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        // The claims list is copied into the callback, so callers can pass a temporary. An empty
        // list refuses every touch.
        listener->onTouchBegan = [this, tag, claims](Touch* touch, Event*) {
            // Logged before the claim is decided, so a refused touch still leaves a "began" line.
            calls.push_back(tag + " began " + name(touch));
            return std::find(claims.begin(), claims.end(), touch) != claims.end();
        };
        listener->onTouchMoved = [this, tag](Touch* touch, Event*) { calls.push_back(tag + " moved " + name(touch)); };
        listener->onTouchEnded = [this, tag](Touch* touch, Event*) { calls.push_back(tag + " ended " + name(touch)); };
        listener->onTouchCancelled = [this, tag](Touch* touch, Event*) {
            calls.push_back(tag + " cancelled " + name(touch));
        };
        listener->setSwallowTouches(swallow);
        return listener;
    }

    EventListenerTouchAllAtOnce* allAtOnce(const std::string& tag)
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        auto record = [this, tag](const char* phase) {
            // Writes one line per call, not per touch: two touches in one event give "all began t0
            // t1". Keeping the phase as a bare pointer works because the callers pass string
            // literals.
            return [this, tag, phase](const std::vector<Touch*>& list, Event*) {
                std::string line = tag + " " + phase;
                for (Touch* touch : list) {
                    line += " " + name(touch);
                }
                calls.push_back(line);
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        listener->onTouchesCancelled = record("cancelled");
        return listener;
    }

    Tags dispatch(Code code, std::vector<Touch*> list)
    {
        // Without this, lines from an earlier event in the same test would show up in the next
        // expectation.
        calls.clear();
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(list);
        dispatcher.dispatchEvent(&event);
        return calls;
    }

    Node scene;
    Node node;
    Camera defaultCamera;
    StandInSceneGraph graph;
    // Declared after the graph it points to, so it is destroyed first.
    EventDispatcher dispatcher;
    Touch touches[3];
    Tags calls;
};

} // namespace

TEST_F(TouchDispatchTest, OnlyTheClaimerHearsTheRestOfATouch)
{
    Touch* t0 = &touches[0];
    // Lower fixed priorities run first, so 1 is asked before 2. Refusing at BEGAN is what keeps
    // the refuser out of the later phases.
    dispatcher.addEventListenerWithFixedPriority(oneByOne("refuser", {}, false), 1);
    dispatcher.addEventListenerWithFixedPriority(oneByOne("claimer", {t0}, false), 2);

    EXPECT_EQ(dispatch(Code::BEGAN, {t0}), (Tags{"refuser began t0", "claimer began t0"}));
    EXPECT_EQ(dispatch(Code::MOVED, {t0}), Tags{"claimer moved t0"});
    EXPECT_EQ(dispatch(Code::ENDED, {t0}), Tags{"claimer ended t0"});
    // The claim ends with the touch.
    EXPECT_TRUE(dispatch(Code::MOVED, {t0}).empty());
    EXPECT_TRUE(dispatch(Code::CANCELLED, {t0}).empty());
}

TEST_F(TouchDispatchTest, SwallowingClaimerHidesItsTouchesFromEveryoneAfterIt)
{
    Touch *t0 = &touches[0], *t1 = &touches[1];
    // Swallowing applies only to claimed touches: "key" claims t0, which stops there, but refuses
    // t1, which goes on to "later" and "all".
    dispatcher.addEventListenerWithFixedPriority(oneByOne("key", {t0}, true), 30);
    dispatcher.addEventListenerWithFixedPriority(oneByOne("later", {t1}, false), 31);
    dispatcher.addEventListenerWithFixedPriority(allAtOnce("all"), 40);

    EXPECT_EQ(dispatch(Code::BEGAN, {t0, t1}),
              (Tags{"key began t0", "key began t1", "later began t1", "all began t1"}));
    EXPECT_EQ(dispatch(Code::MOVED, {t0, t1}), (Tags{"key moved t0", "later moved t1", "all moved t1"}));
    // Only t0 is in this event and it is still swallowed, so "all" gets no call rather than an
    // empty list.
    EXPECT_EQ(dispatch(Code::ENDED, {t0}), Tags{"key ended t0"});
}

TEST_F(TouchDispatchTest, WhenEveryTouchIsSwallowedNoAllAtOnceCallbackRuns)
{
    Touch *t0 = &touches[0], *t1 = &touches[1];
    // Priority orders listeners only within their kind. At -1 this one would precede 30, yet the
    // one-by-one listeners still run first and leave it nothing.
    dispatcher.addEventListenerWithFixedPriority(allAtOnce("all"), -1);
    dispatcher.addEventListenerWithFixedPriority(oneByOne("key", {t0, t1}, true), 30);
    EXPECT_EQ(dispatch(Code::BEGAN, {t0, t1}), (Tags{"key began t0", "key began t1"}));
}

TEST_F(TouchDispatchTest, NonSwallowingClaimerLetsLaterListenersClaimTheSameTouch)
{
    Touch* t0 = &touches[0];
    dispatcher.addEventListenerWithFixedPriority(oneByOne("first", {t0}, false), 30);
    dispatcher.addEventListenerWithFixedPriority(oneByOne("second", {t0}, false), 31);
    dispatcher.addEventListenerWithFixedPriority(allAtOnce("all"), 32);
    // A claim alone does not hide a touch. Both listeners now hold t0, so both hear its
    // cancellation below.
    EXPECT_EQ(dispatch(Code::BEGAN, {t0}), (Tags{"first began t0", "second began t0", "all began t0"}));
    EXPECT_EQ(dispatch(Code::CANCELLED, {t0}),
              (Tags{"first cancelled t0", "second cancelled t0", "all cancelled t0"}));
}

TEST_F(TouchDispatchTest, SceneGraphListenersHearOncePerVisibleCameraThatSeesTheirNode)
{
    Camera second, hidden;
    second.flag = 2;
    hidden.flag = 4;
    hidden.visible = false;
    graph.cameras = {&defaultCamera, &second, &hidden};
    Node onlySecond;
    scene.addChild(&onlySecond);
    // The masks decide which cameras reach a node: 1 | 2 | 4 matches all three flags, but the
    // camera with flag 4 is invisible, leaving two calls for this node. Mask 2 leaves one for the
    // other.
    node.cameraMask = 1 | 2 | 4;
    onlySecond.cameraMask = 2;

    auto recordCamera = [this, &onlySecond](const std::string& tag) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this, tag, &onlySecond](Touch*, Event* event) {
            // Read while the callback runs, because the dispatcher changes the visiting camera
            // during the dispatch.
            std::string camera = graph.visitingCamera == &defaultCamera ? "default"
                               : graph.visitingCamera == nullptr       ? "none"
                                                                       : "second";
            calls.push_back(tag + " via " + camera);
            EXPECT_EQ(event->getCurrentTarget(), tag == "node" ? &node : tag == "only second" ? &onlySecond : nullptr);
            // Refusing keeps the touch unclaimed, so the same listener can be asked again through
            // the next camera.
            return false;
        };
        return listener;
    };
    dispatcher.addEventListenerWithSceneGraphPriority(recordCamera("node"), &node);
    dispatcher.addEventListenerWithSceneGraphPriority(recordCamera("only second"), &onlySecond);
    dispatcher.addEventListenerWithFixedPriority(recordCamera("fixed"), 1);

    // Cameras are walked from last to first, so "second" precedes "default". Under one camera the
    // node added later, which draws on top, hears first. The fixed listener at priority 1 follows
    // the scene graph ones, with no camera set.
    EXPECT_EQ(dispatch(Code::BEGAN, {&touches[0]}),
              (Tags{"only second via second", "node via second", "node via default", "fixed via none"}));
    EXPECT_EQ(graph.visitingCamera, nullptr);
}

TEST_F(TouchDispatchTest, StoppingATouchEventEndsItForEveryTouch)
{
    Touch *t0 = &touches[0], *t1 = &touches[1];
    auto* stopper = oneByOne("stopper", {}, false);
    // Replaces the recording callback from oneByOne(), so this one has to log its own line.
    stopper->onTouchBegan = [this](Touch* touch, Event* event) {
        calls.push_back("stopper began " + name(touch));
        event->stopPropagation();
        return false;
    };
    dispatcher.addEventListenerWithSceneGraphPriority(stopper, &node);
    dispatcher.addEventListenerWithFixedPriority(oneByOne("later", {}, false), 1);
    dispatcher.addEventListenerWithFixedPriority(allAtOnce("all"), 2);
    // The stop on t0 also keeps t1 from being offered to anyone, and the all-at-once listener is
    // never reached.
    EXPECT_EQ(dispatch(Code::BEGAN, {t0, t1}), Tags{"stopper began t0"});
}

TEST_F(TouchDispatchTest, TouchesDispatchedWhileDisabledAreLostNotQueued)
{
    Touch* t0 = &touches[0];
    dispatcher.addEventListenerWithFixedPriority(oneByOne("key", {t0}, true), 30);
    dispatcher.setEnabled(false);
    EXPECT_TRUE(dispatch(Code::BEGAN, {t0}).empty());
    dispatcher.setEnabled(true);
    // The BEGAN was dropped, so "key" never claimed t0 and has no right to its ENDED, even with
    // the dispatcher enabled again.
    EXPECT_TRUE(dispatch(Code::ENDED, {t0}).empty());
}

TEST_F(TouchDispatchTest, ChangesFromInsideTouchCallbacks)
{
    Touch *t0 = &touches[0], *t1 = &touches[1];
    std::vector<std::string> destroyed;
    // The deleter runs when the last copy of this pointer goes. The callbacks below hold copies,
    // so one "listeners" entry means that all of them have been destroyed.
    auto sentinel = std::shared_ptr<int>(new int(0), [&destroyed](int* p) {
        destroyed.push_back("listeners");
        delete p;
    });

    // Removes itself while claiming t0: the claim does not stick.
    auto* quitter = oneByOne("quitter", {t0}, true);
    quitter->onTouchBegan = [this, quitter, sentinel](Touch* touch, Event*) {
        calls.push_back("quitter began " + name(touch));
        // Although the callback returns true and the listener swallows, the removal wins: t0 still
        // travels on to "clearer".
        dispatcher.removeEventListener(quitter);
        return true;
    };
    // Adds a listener that must not see this event, then clears everything.
    auto* clearer = oneByOne("clearer", {}, false);
    clearer->onTouchBegan = [this, sentinel](Touch* touch, Event*) {
        calls.push_back("clearer began " + name(touch));
        // Waits for the second touch, so t0 passes through an unchanged listener list first.
        if (touch->getId() == 1) {
            auto* added = oneByOne("added", {}, false);
            added->onTouchBegan = [this, sentinel](Touch*, Event*) {
                calls.push_back("added");
                return false;
            };
            // At -100 it would run ahead of everything else if additions took effect during the
            // current event.
            dispatcher.addEventListenerWithFixedPriority(added, -100);
            dispatcher.removeAllEventListeners();
        }
        return false;
    };
    dispatcher.addEventListenerWithFixedPriority(quitter, 1);
    dispatcher.addEventListenerWithFixedPriority(clearer, 2);
    dispatcher.addEventListenerWithFixedPriority(allAtOnce("all"), 3);
    // Drops the test's own copy, leaving only those inside the listener callbacks.
    sentinel.reset();
    // Gives up the creation references, so from here registration is what keeps the listeners
    // alive.
    PoolManager::getInstance()->getCurrentPool()->clear();

    // The order shows that t0 visits every one-by-one listener before t1 is offered. "all" is
    // missing because the clearing happens before its turn.
    EXPECT_EQ(dispatch(Code::BEGAN, {t0, t1}),
              (Tags{"quitter began t0", "clearer began t0", "clearer began t1"}));
    // The "added" listener was created during the dispatch, so its pool reference needs a second
    // clear before the sentinel can go.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(destroyed, Tags{"listeners"});
    EXPECT_TRUE(dispatch(Code::BEGAN, {t0, t1}).empty());
}
