/*
 * Builds a key event whose key code and press state are fixed at construction.
 */
#include "foundation/events/EventKeyboard.h"

namespace kite {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed)
{
}

EventKeyboard::~EventKeyboard() = default;

} // namespace kite
