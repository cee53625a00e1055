/*
 * Splits keyboard events into press and release callbacks. Both start empty: the caller fills in
 * at least one between create and registration, since checkAvailable refuses a listener with
 * neither.
 */
#include "foundation/events/EventListenerKeyboard.h"

#include <new>

namespace kite {

const std::string EventListenerKeyboard::LISTENER_ID = "__kt_keyboard";

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* listener = new (std::nothrow) EventListenerKeyboard();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerKeyboard::init()
{
    auto adapter = [this](Event* event) {
        auto* keyEvent = static_cast<EventKeyboard*>(event);
        // A press goes only to onKeyPressed. With just onKeyReleased set, a KEY_BACK press enters
        // this branch and calls nothing; the release then reaches onKeyReleased.
        if (keyEvent->isPressed()) {
            if (onKeyPressed) {
                onKeyPressed(keyEvent->getKeyCode(), event);
            }
        } else if (onKeyReleased) {
            onKeyReleased(keyEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, adapter);
}

bool EventListenerKeyboard::checkAvailable()
{
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    // init gives the copy an adapter bound to itself; the handlers are copied separately because
    // create takes none.
    auto* copy = new (std::nothrow) EventListenerKeyboard();
    if (copy && copy->init()) {
        copy->autorelease();
        copy->onKeyPressed = onKeyPressed;
        copy->onKeyReleased = onKeyReleased;
        return copy;
    }
    delete copy;
    return nullptr;
}

} // namespace kite
