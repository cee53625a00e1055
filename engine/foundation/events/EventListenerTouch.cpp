/*
 * Builds the two kinds of touch listener. Both pass a null callback to the base, because touches
 * are delivered through one callback field per phase instead of a single generic callback. Those
 * fields start empty, so the caller fills them after create and before registration, when
 * checkAvailable decides whether the listener can be used.
 */
#include "foundation/events/EventListenerTouch.h"

#include <new>

namespace kite {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__kt_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__kt_touch_all_at_once";

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchOneByOne::init()
{
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // The other three callbacks cannot stand in for this one: a touch is claimed only when
    // onTouchBegan answers true, and moves, end and cancel go to the claimer alone.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* copy = new (std::nothrow) EventListenerTouchOneByOne();
    if (copy && copy->init()) {
        copy->autorelease();
        copy->onTouchBegan = onTouchBegan;
        copy->onTouchMoved = onTouchMoved;
        copy->onTouchEnded = onTouchEnded;
        copy->onTouchCancelled = onTouchCancelled;
        copy->_claimedTouches = _claimedTouches;
        // The flag goes along so that the copy swallows the touches it claims just as this
        // listener does.
        copy->_needSwallow = _needSwallow;
        return copy;
    }
    delete copy;
    return nullptr;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchAllAtOnce();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // Nothing is claimed here, so one phase is enough: a listener with only onTouchesEnded set
    // qualifies.
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* copy = new (std::nothrow) EventListenerTouchAllAtOnce();
    if (copy && copy->init()) {
        copy->autorelease();
        copy->onTouchesBegan = onTouchesBegan;
        copy->onTouchesMoved = onTouchesMoved;
        copy->onTouchesEnded = onTouchesEnded;
        copy->onTouchesCancelled = onTouchesCancelled;
        return copy;
    }
    delete copy;
    return nullptr;
}

} // namespace kite
