#pragma once

#include "foundation/events/Event.h"

namespace kite {

// A key press or release. The phone platform delivers none; the class lets the
// back-key handlers be written.
class EventKeyboard : public Event {
public:
    enum class KeyCode {
        KEY_BACK = 6,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);
    ~EventKeyboard() override;

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace kite
