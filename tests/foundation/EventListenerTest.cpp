/*
 * Checks the listener kinds themselves: which ones the dispatcher accepts, their ids and type
 * codes, what their callbacks receive, and what a clone carries over. Listeners are registered
 * with a real dispatcher at a fixed priority, so no scene graph is set up. The tests then look at
 * registration state and reference counts, or send an event and inspect what the callback stored.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventAcceleration.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventKeyboard.h"
#include "foundation/events/EventListenerAcceleration.h"
#include "foundation/events/EventListenerCustom.h"
#include "foundation/events/EventListenerKeyboard.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

class EventListenerTest : public ::testing::Test {
protected:
    // Events sent while the dispatcher is disabled are dropped, so the tests that dispatch depend
    // on this.
    EventListenerTest() { dispatcher.setEnabled(true); }
    // The body runs before members are destroyed, so the pool lets go of its listeners while the
    // dispatcher still exists.
    ~EventListenerTest() override { PoolManager::getInstance()->getCurrentPool()->clear(); }

    EventDispatcher dispatcher;
};

// Holds a builder instead of a finished listener, so each one is created inside the loop, under
// the trace that names its case.
struct AvailabilityCase {
    const char* name;
    std::function<EventListener*()> make;
    bool accepted;
};

} // namespace

TEST_F(EventListenerTest, DispatcherAcceptsOnlyListenersThatHaveWhatTheyNeed)
{
    auto noop = [](Touch*, Event*) {};
    auto noops = [](const std::vector<Touch*>&, Event*) {};
    const std::vector<AvailabilityCase> cases = {
        {"one-by-one without began", [&] {
             // Only the began callback can claim a touch, so the other three together still do not
             // make this kind usable.
             auto* l = EventListenerTouchOneByOne::create();
             l->onTouchMoved = noop;
             l->onTouchEnded = noop;
             l->onTouchCancelled = noop;
             return l;
         }, false},
        {"one-by-one with began", [] {
             auto* l = EventListenerTouchOneByOne::create();
             l->onTouchBegan = [](Touch*, Event*) { return true; };
             return l;
         }, true},
        {"all-at-once with nothing", [] { return EventListenerTouchAllAtOnce::create(); }, false},
        {"all-at-once with only ended", [&] {
             // This kind has no claim step, so any single phase is enough.
             auto* l = EventListenerTouchAllAtOnce::create();
             l->onTouchesEnded = noops;
             return l;
         }, true},
        {"keyboard with nothing", [] { return EventListenerKeyboard::create(); }, false},
        {"keyboard with only released", [] {
             auto* l = EventListenerKeyboard::create();
             l->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
             return l;
         }, true},
        {"custom with empty callback", [] { return EventListenerCustom::create("x", nullptr); }, false},
        {"custom with callback", [] { return EventListenerCustom::create("x", [](EventCustom*) {}); }, true},
        {"acceleration", [] { return EventListenerAcceleration::create([](Acceleration*, Event*) {}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventListener* listener = c.make();
        ASSERT_NE(listener, nullptr);
        // Measured instead of assumed, so the checks below depend only on the change: one more
        // reference if accepted, none if refused.
        const unsigned before = listener->getReferenceCount();
        dispatcher.addEventListenerWithFixedPriority(listener, 1);
        EXPECT_EQ(listener->isRegistered(), c.accepted);
        EXPECT_EQ(listener->getReferenceCount(), before + (c.accepted ? 1u : 0u));
        // Also runs for refused listeners, where removal must leave the count alone. Releasing a
        // reference that was never taken would show up as before - 1.
        dispatcher.removeEventListener(listener);
        EXPECT_FALSE(listener->isRegistered());
        EXPECT_EQ(listener->getReferenceCount(), before);
    }
}

TEST_F(EventListenerTest, KindsHaveTheirTypesAndIds)
{
    auto* oneByOne = EventListenerTouchOneByOne::create();
    auto* allAtOnce = EventListenerTouchAllAtOnce::create();
    auto* keyboard = EventListenerKeyboard::create();
    // A null callback still yields an object, which is enough for reading its id and type.
    auto* acceleration = EventListenerAcceleration::create(nullptr);
    auto* custom = EventListenerCustom::create("coins_changed", [](EventCustom*) {});

    EXPECT_EQ(oneByOne->getListenerID(), "__kt_touch_one_by_one");
    EXPECT_EQ(allAtOnce->getListenerID(), "__kt_touch_all_at_once");
    EXPECT_EQ(keyboard->getListenerID(), "__kt_keyboard");
    EXPECT_EQ(acceleration->getListenerID(), "__kt_acceleration");
    // A custom listener's id is the event name it was created with, while the other kinds have
    // fixed ids.
    EXPECT_EQ(custom->getListenerID(), "coins_changed");

    // The numbers are pinned because they are not consecutive (1, 2, 3, 5, 8), so reordering or
    // renumbering the enum fails here.
    EXPECT_EQ(static_cast<int>(oneByOne->getType()), 1);
    EXPECT_EQ(static_cast<int>(allAtOnce->getType()), 2);
    EXPECT_EQ(static_cast<int>(keyboard->getType()), 3);
    EXPECT_EQ(static_cast<int>(acceleration->getType()), 5);
    EXPECT_EQ(static_cast<int>(custom->getType()), 8);

    EXPECT_FALSE(oneByOne->isRegistered());
    EXPECT_FALSE(oneByOne->isPaused());
    EXPECT_TRUE(oneByOne->isEnabled());
    EXPECT_FALSE(oneByOne->isSwallowTouches());
}

TEST_F(EventListenerTest, KeyboardListenerWithOnlyReleasedIgnoresPresses)
{
    std::vector<std::string> heard;
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyReleased = [&](EventKeyboard::KeyCode code, Event*) {
        heard.push_back("released " + std::to_string(static_cast<int>(code)));
    };
    // One callback is enough to be accepted, so this listener is also offered the press it has no
    // handler for.
    dispatcher.addEventListenerWithFixedPriority(listener, 1);

    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher.dispatchEvent(&press);
    dispatcher.dispatchEvent(&release);
    // KEY_BACK has the value 6, and the press left no entry at all.
    EXPECT_EQ(heard, std::vector<std::string>{"released 6"});
}

TEST_F(EventListenerTest, AccelerationListenerGetsTheEventsOwnSample)
{
    Acceleration* received = nullptr;
    double x = 0.0;
    auto* listener = EventListenerAcceleration::create([&](Acceleration* sample, Event*) {
        // Keeps the address as well as the value, so the test can tell the event's own sample from
        // an equal copy.
        received = sample;
        x = sample->x;
    });
    dispatcher.addEventListenerWithFixedPriority(listener, 1);

    EventAcceleration event(Acceleration(0.5, 0.0, -1.0, 3.0));
    dispatcher.dispatchEvent(&event);
    // The pointer belongs to the event, so it is compared while the event is still in scope.
    EXPECT_EQ(received, event.getAcceleration());
    EXPECT_EQ(x, 0.5);
}

TEST_F(EventListenerTest, ClonesCopyCallbacksAndTouchState)
{
    Touch touch;
    int began = 0;
    auto* original = EventListenerTouchOneByOne::create();
    // Counts the call and claims in one step: the first call raises the counter to 1, and 1 > 0 is
    // true.
    original->onTouchBegan = [&](Touch*, Event*) { return ++began > 0; };
    original->setSwallowTouches(true);
    dispatcher.addEventListenerWithFixedPriority(original, 1);

    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});
    // Gives the original a claimed touch, so the clone has real state to copy. An empty list would
    // prove nothing.
    dispatcher.dispatchEvent(&event);
    ASSERT_EQ(original->getClaimedTouches(), std::vector<Touch*>{&touch});

    EventListenerTouchOneByOne* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->getClaimedTouches(), std::vector<Touch*>{&touch});
    EXPECT_TRUE(copy->isSwallowTouches());
    // Registration is the exception: the clone has to be added to a dispatcher on its own.
    EXPECT_FALSE(copy->isRegistered());
    // Called directly because the clone is not registered. Both callbacks refer to the same
    // counter, so it goes from 1 to 2.
    copy->onTouchBegan(&touch, &event);
    EXPECT_EQ(began, 2);

    int heard = 0;
    auto* custom = EventListenerCustom::create("n", [&](EventCustom*) { ++heard; });
    EventListenerCustom* customCopy = custom->clone();
    EXPECT_EQ(customCopy->getListenerID(), "n");
    // Only the clone is registered, so the single call counted below must come through its copied
    // callback.
    dispatcher.addEventListenerWithFixedPriority(customCopy, 1);
    dispatcher.dispatchCustomEvent("n");
    EXPECT_EQ(heard, 1);
}
