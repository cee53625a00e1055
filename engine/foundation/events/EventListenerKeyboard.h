/*
 * Declares a keyboard listener whose two handlers are public fields, looked up each time a key
 * event arrives, so they can be set or changed after create.
 */
#pragma once

#include "foundation/events/EventKeyboard.h"
#include "foundation/events/EventListener.h"

#include <functional>
#include <string>

namespace kite {

class EventListenerKeyboard : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerKeyboard* create();

    // True once either handler is set.
    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

protected:
    EventListenerKeyboard() = default;
    ~EventListenerKeyboard() override = default;
    bool init();
};

} // namespace kite
