/*
 * Tests fixed-priority dispatch and, above all, what happens when callbacks change the dispatcher
 * while it is sending an event. Removed listeners are skipped at once but released when the
 * outermost dispatch ends, and added ones wait for a later dispatch. Each listener made by
 * listen() captures a Sentinel, so the destroyed list shows when its closure died, while the calls
 * list shows what ran. Most of the lifetime tests drain the autorelease pool first, because a
 * reference held there would keep a listener alive and hide the moment the dispatcher lets go.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/Log.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Notes in a log when the listener that captured it is destroyed.
struct Sentinel {
    Sentinel(std::vector<std::string>* log, std::string tag) : log(log), tag(std::move(tag)) {}
    // A copy would log the same tag a second time when it died, so copying is ruled out.
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;
    ~Sentinel() { log->push_back(tag); }
    std::vector<std::string>* log;
    std::string tag;
};

class EventDispatcherTest : public ::testing::Test {
protected:
    EventDispatcherTest() { dispatcher.setEnabled(true); }
    ~EventDispatcherTest() override { drainPool(); }

    static void drainPool() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // A listener on `name` that records `tag`, then runs `then`.
    EventListenerCustom* listen(const std::string& name, int priority, const std::string& tag,
                                std::function<void(EventCustom*)> then = nullptr)
    {
        // Shared because std::function copies its callable and a Sentinel cannot be copied. The
        // tag is logged when the last copy of the closure is gone.
        auto sentinel = std::make_shared<Sentinel>(&destroyed, tag);
        auto* listener = EventListenerCustom::create(name, [this, tag, then, sentinel](EventCustom* event) {
            calls.push_back(tag);
            if (then) {
                then(event);
            }
        });
        dispatcher.addEventListenerWithFixedPriority(listener, priority);
        // The pointer carries no reference for the caller. It is good for as long as the
        // dispatcher or the pool still holds the listener.
        return listener;
    }

    std::vector<std::string> takeCalls()
    {
        // Empties the log while returning it, so each expectation covers just the calls since the
        // previous one.
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    using Tags = std::vector<std::string>;
    std::vector<std::string> calls;
    // Declared before the dispatcher and therefore destroyed after it, because sentinels still
    // write here when the dispatcher releases its last listeners.
    std::vector<std::string> destroyed;
    EventDispatcher dispatcher;
};

} // namespace

TEST_F(EventDispatcherTest, FixedPrioritiesRunAscendingAndEqualOnesInTheOrderAdded)
{
    listen("e", 7, "7");
    listen("e", -5, "-5");
    listen("e", 30, "30a");
    listen("e", 30, "30b");
    listen("e", 2, "2");
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"-5", "2", "7", "30a", "30b"}));

    // Added after a dispatch has already sorted the list, so the new ones must still be placed:
    // -10 at the front, and 30c behind the two others of equal priority.
    listen("e", -10, "-10");
    listen("e", 30, "30c");
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"-10", "-5", "2", "7", "30a", "30b", "30c"}));
}

TEST_F(EventDispatcherTest, StoppingTheEventHidesItFromLaterListeners)
{
    listen("e", -1, "first", [](EventCustom* event) { event->stopPropagation(); });
    listen("e", 1, "second");
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Tags{"first"});
}

TEST_F(EventDispatcherTest, CustomEventsCarryTheirUserDataAndOnlyWhileEnabled)
{
    void* received = nullptr;
    EventListenerCustom* listener =
        dispatcher.addCustomEventListener("coins", [&](EventCustom* event) { received = event->getUserData(); });
    ASSERT_NE(listener, nullptr);
    // The caller gives no priority here; the shortcut registers with fixed priority 1.
    EXPECT_EQ(listener->getFixedPriority(), 1);
    EXPECT_TRUE(listener->isRegistered());

    int total = 42;
    dispatcher.setEnabled(false);
    dispatcher.dispatchCustomEvent("coins", &total);
    EXPECT_EQ(received, nullptr);

    dispatcher.setEnabled(true);
    dispatcher.dispatchCustomEvent("coins", &total);
    EXPECT_EQ(received, &total);
    // Carries null on purpose: if this event reached the "coins" listener, it would overwrite the
    // pointer checked below.
    dispatcher.dispatchCustomEvent("other", nullptr);
    EXPECT_EQ(received, &total);
}

TEST_F(EventDispatcherTest, RemovingAnUnknownOrAlreadyRemovedListenerChangesNothing)
{
    EventListenerCustom* kept = listen("e", 1, "kept");
    EventListenerCustom* removed = listen("e", 2, "removed");
    auto* stranger = EventListenerCustom::create("e", [](EventCustom*) {});
    // The test keeps its own references so that the counts can still be read once the pool and the
    // dispatcher have let go.
    stranger->retain();
    removed->retain();
    drainPool();

    dispatcher.removeEventListener(nullptr);
    dispatcher.removeEventListener(stranger);
    dispatcher.removeEventListener(removed);
    dispatcher.removeEventListener(removed);
    // Each count has one owner left: the test for stranger and removed, the dispatcher for kept. A
    // second release for the repeated removal would have brought removed down to 0.
    EXPECT_EQ(stranger->getReferenceCount(), 1u);
    EXPECT_EQ(removed->getReferenceCount(), 1u);
    EXPECT_EQ(kept->getReferenceCount(), 1u);

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Tags{"kept"});
    stranger->release();
    removed->release();
}

TEST_F(EventDispatcherTest, RefusesCallerErrorsWithALogLine)
{
    // Static, so the sink below can use it without a capture and stay convertible to a plain
    // function pointer. It is cleared because it would keep its lines if the test ran again in the
    // same process.
    static std::vector<std::string> lines;
    lines.clear();
    setLogConsoleSink([](const std::string& line) { lines.push_back(line); });

    auto* listener = EventListenerCustom::create("e", [this](EventCustom*) { calls.push_back("called"); });
    dispatcher.addEventListenerWithFixedPriority(listener, 0);
    EXPECT_FALSE(listener->isRegistered());
    dispatcher.addEventListenerWithSceneGraphPriority(listener, nullptr);
    EXPECT_FALSE(listener->isRegistered());
    // The two refusals above left the listener unregistered, so this call is valid. The one after
    // it is refused and must not change the priority to 4.
    dispatcher.addEventListenerWithFixedPriority(listener, 3);
    dispatcher.addEventListenerWithFixedPriority(listener, 4);
    // Detached before the checks, so that log lines from later code do not land in this list.
    setLogConsoleSink(nullptr);

    EXPECT_EQ(lines, (Tags{"EventDispatcher: fixed priority 0 is kept for scene-graph listeners\n",
                           "EventDispatcher: a listener with scene-graph priority needs a node\n",
                           "EventDispatcher: the listener is registered already\n"}));
    EXPECT_EQ(listener->getFixedPriority(), 3);
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Tags{"called"});
}

TEST_F(EventDispatcherTest, ListenerRemovedInACallbackIsSkippedAndReleasedWhenTheDispatchEnds)
{
    EventListenerCustom* victim = nullptr;
    listen("e", 1, "remover", [&](EventCustom*) {
        // The callback captures the variable by reference, so it sees the listener assigned
        // further down. In the second dispatch the variable is null and the call does nothing.
        dispatcher.removeEventListener(victim);
        victim = nullptr;
    });
    victim = listen("e", 2, "victim");
    // Runs after the removal but inside the same dispatch, so it can report whether the victim has
    // been destroyed yet.
    listen("e", 3, "witness", [&](EventCustom*) { calls.push_back(destroyed.empty() ? "kept" : "released"); });
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"remover", "witness", "kept"}));
    EXPECT_EQ(destroyed, Tags{"victim"});

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"remover", "witness", "released"}));
}

TEST_F(EventDispatcherTest, ListenerRemovingItselfStaysAliveUntilItsCallbackReturns)
{
    EventListenerCustom* self = nullptr;
    self = listen("e", 1, "self", [&](EventCustom*) {
        dispatcher.removeEventListener(self);
        // A complete nested dispatch ends while the callback is still running. If its end released
        // the removed listener, the closure now executing would be destroyed together with its
        // captures.
        dispatcher.dispatchCustomEvent("other");
        calls.push_back(destroyed.empty() ? "still alive" : "gone");
    });
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"self", "still alive"}));
    EXPECT_EQ(destroyed, Tags{"self"});
}

TEST_F(EventDispatcherTest, ListenerAddedInACallbackIsFirstCalledInTheNextDispatch)
{
    listen("e", 1, "adder", [&](EventCustom*) {
        // The log was emptied after the first dispatch. In the second, "added" is logged before
        // "adder", so the size is 2 here and no further listener is created.
        if (calls.size() == 1) {
            listen("e", -1, "added");
        }
    });
    dispatcher.dispatchCustomEvent("e");
    // Priority -1 puts the new listener ahead of the adder, yet it must not be called in the
    // dispatch that is already under way.
    EXPECT_EQ(takeCalls(), Tags{"adder"});
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"added", "adder"}));
}

TEST_F(EventDispatcherTest, ListenerRemovedAndAddedAgainInACallbackWaitsForTheNextDispatch)
{
    EventListenerCustom* moved = nullptr;
    listen("e", 1, "mover", [&](EventCustom*) {
        // True just the first time: adding it again sets the priority to -1, so later dispatches
        // leave it alone.
        if (moved->getFixedPriority() == 2) {
            dispatcher.removeEventListener(moved);
            // The pool was drained, so no one but the dispatcher can hold the listener between
            // these two calls. The removal must not have destroyed it yet.
            dispatcher.addEventListenerWithFixedPriority(moved, -1);
        }
    });
    moved = listen("e", 2, "moved");
    listen("e", 3, "last");
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"mover", "last"}));
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"moved", "mover", "last"}));
    EXPECT_TRUE(destroyed.empty());
    // Removing and adding again must balance out, leaving the one reference of the registration.
    EXPECT_EQ(moved->getReferenceCount(), 1u);

}

TEST_F(EventDispatcherTest, ListenerRemovedAddedAndRemovedAgainInACallbackStaysOut)
{
    EventListenerCustom* flipped = nullptr;
    listen("e", 1, "flipper", [&](EventCustom*) {
        if (flipped) {
            dispatcher.removeEventListener(flipped);
            dispatcher.addEventListenerWithFixedPriority(flipped, 5);
            // Cancels the registration made a line earlier, while that one is still waiting for
            // the dispatch to end. If it stayed queued, the listener would come back in the next
            // dispatch.
            dispatcher.removeEventListener(flipped);
            flipped = nullptr;
        }
    });
    flipped = listen("e", 2, "flipped");
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    // The tag appears once: two removals and one addition end in a single destruction.
    EXPECT_EQ(destroyed, Tags{"flipped"});
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"flipper", "flipper"}));
}

TEST_F(EventDispatcherTest, ClearingInACallbackReleasesEveryListenerWhenTheOutermostDispatchEnds)
{
    listen("e", 1, "clearer", [&](EventCustom*) {
        dispatcher.removeAllEventListeners();
        // Its listener has just been cleared and must not run. The end of this inner dispatch must
        // not release anything either, since the clearer is still executing.
        dispatcher.dispatchCustomEvent("nested");
        EXPECT_TRUE(destroyed.empty());
    });
    listen("e", 2, "same id");
    listen("untouched", 1, "other id");
    listen("nested", 1, "nested");
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Tags{"clearer"});
    // Listeners of ids that were never dispatched again go as well.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Tags{"clearer", "nested", "other id", "same id"}));

    dispatcher.dispatchCustomEvent("untouched");
    EXPECT_TRUE(takeCalls().empty());
    // Clearing must leave the dispatcher usable, including for an id whose listeners were dropped
    // in the middle of a dispatch.
    listen("e", 5, "fresh");
    dispatcher.dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), Tags{"fresh"});
}

TEST_F(EventDispatcherTest, ClearingInACallbackAlsoDropsListenersAddedInThatDispatch)
{
    listen("e", 1, "clearer", [&](EventCustom*) {
        // Uses an id that had no listeners before, so the clearing has to reach registrations that
        // are still pending too.
        listen("brand new", 1, "added");
        dispatcher.removeAllEventListeners();
    });
    drainPool();

    dispatcher.dispatchCustomEvent("e");
    dispatcher.dispatchCustomEvent("brand new");
    EXPECT_EQ(takeCalls(), Tags{"clearer"});
    // The added listener was created after the first drain, so the pool holds a reference to it
    // until now.
    drainPool();
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Tags{"added", "clearer"}));
}

TEST_F(EventDispatcherTest, RemovalInANestedDispatchWaitsForTheOutermostOne)
{
    EventListenerCustom* later = nullptr;
    listen("outer", 1, "outer", [&](EventCustom*) {
        dispatcher.dispatchCustomEvent("inner");
        // By now the inner dispatch has ended, but the outer one has not, and its list still
        // contains the removed listener.
        calls.push_back(destroyed.empty() ? "later alive" : "later gone");
    });
    later = listen("outer", 2, "later");
    listen("inner", 1, "inner", [&](EventCustom*) {
        // Removes a listener of the other event, whose dispatch is suspended further up the call
        // stack. The outer loop must skip it when it resumes.
        dispatcher.removeEventListener(later);
        later = nullptr;
        listen("inner", -1, "added in inner");
    });
    drainPool();

    dispatcher.dispatchCustomEvent("outer");
    EXPECT_EQ(takeCalls(), (Tags{"outer", "inner", "later alive"}));
    EXPECT_EQ(destroyed, Tags{"later"});

    dispatcher.dispatchCustomEvent("inner");
    // The inner callback adds yet another listener during this dispatch. That one waits in turn,
    // so its tag appears once.
    EXPECT_EQ(takeCalls(), (Tags{"added in inner", "inner"}));
}

TEST_F(EventDispatcherTest, InternalIdsSurviveClearingAndGoWithTheDispatcher)
{
    auto* owned = new EventDispatcher();
    owned->setEnabled(true);
    auto sentinel = std::make_shared<Sentinel>(&destroyed, "foreground");
    owned->addCustomEventListener("event_come_to_foreground",
                                  [this, sentinel](EventCustom*) { calls.push_back("foreground"); });
    owned->addCustomEventListener("game_event", [this](EventCustom*) { calls.push_back("game"); });
    // Leaves the closure as the last owner of the sentinel, so its tag is logged exactly when the
    // listener dies.
    sentinel.reset();
    drainPool();

    // Drops "game_event" but keeps the foreground listener, whose id the dispatcher treats as its
    // own.
    owned->removeAllEventListeners();
    owned->dispatchCustomEvent("event_come_to_foreground");
    owned->dispatchCustomEvent("game_event");
    EXPECT_EQ(takeCalls(), Tags{"foreground"});

    // The last reference to the dispatcher: its destruction must also release the listeners that
    // clearing had spared.
    owned->release();
    EXPECT_EQ(destroyed, Tags{"foreground"});
}

TEST_F(EventDispatcherTest, DroppingTheLastReferenceToTheDispatcherInACallbackWaitsForTheDispatchToEnd)
{
    auto* owned = new EventDispatcher();
    owned->setEnabled(true);
    auto sentinel = std::make_shared<Sentinel>(&destroyed, "listeners");
    owned->addCustomEventListener("e", [this, owned, sentinel](EventCustom*) {
        calls.push_back("releaser");
        // Takes away the only reference while the dispatcher is still looping over its listeners.
        // The dispatcher has to stay alive until the loop is done, so the second listener still
        // runs.
        owned->release();
    });
    owned->addCustomEventListener("e", [this, sentinel](EventCustom*) { calls.push_back("after"); });
    sentinel.reset();
    drainPool();

    owned->dispatchCustomEvent("e");
    EXPECT_EQ(takeCalls(), (Tags{"releaser", "after"}));
    // Both callbacks share one sentinel, so its single entry shows that both closures are gone,
    // and with them the listeners the dispatcher held.
    EXPECT_EQ(destroyed, Tags{"listeners"});
}
