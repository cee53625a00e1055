/*
 * Listens for a named custom event by using the event name itself as the listener id, with an
 * adapter between the base callback and the typed one.
 */
#include "foundation/events/EventListenerCustom.h"

#include "foundation/events/EventCustom.h"

#include <new>

namespace kite {

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    if (listener && listener->init(eventName, callback)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    _onCustomEvent = callback;
    auto adapter = [this](Event* event) {
        // An empty callback is skipped here and also makes checkAvailable false, so the dispatcher
        // ignores such a listener at registration.
        if (_onCustomEvent) {
            _onCustomEvent(static_cast<EventCustom*>(event));
        }
    };
    return EventListener::init(Type::CUSTOM, listenerId, adapter);
}

bool EventListenerCustom::checkAvailable()
{
    return EventListener::checkAvailable() && _onCustomEvent;
}

EventListenerCustom* EventListenerCustom::clone()
{
    // The id doubles as the event name, so these two values rebuild the whole listener.
    return create(getListenerID(), _onCustomEvent);
}

} // namespace kite
