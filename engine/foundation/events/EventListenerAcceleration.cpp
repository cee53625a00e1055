/*
 * Turns the dispatcher's generic event callback into a typed acceleration callback: init hands the
 * base an adapter, which takes the Acceleration out of the event and passes both on.
 */
#include "foundation/events/EventListenerAcceleration.h"

#include "foundation/events/EventAcceleration.h"

#include <new>

namespace kite {

const std::string EventListenerAcceleration::LISTENER_ID = "__kt_acceleration";

EventListenerAcceleration* EventListenerAcceleration::create(
    const std::function<void(Acceleration*, Event*)>& callback)
{
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    if (listener && listener->init(callback)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    // The adapter captures this and looks the callback up only when an event arrives, so the
    // member can be assigned after the base init has succeeded.
    auto adapter = [this](Event* event) {
        auto* accelerationEvent = static_cast<EventAcceleration*>(event);
        onAccelerationEvent(accelerationEvent->getAcceleration(), event);
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, adapter)) {
        return false;
    }
    onAccelerationEvent = callback;
    return true;
}

bool EventListenerAcceleration::checkAvailable()
{
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    // Going through create gives the copy an adapter that captures the copy, not this listener.
    return create(onAccelerationEvent);
}

} // namespace kite
