/*
 * Starts a touch event empty, with room reserved for 15 touches.
 */
#include "foundation/events/EventTouch.h"

namespace kite {

EventTouch::EventTouch() : Event(Type::TOUCH)
{
    _touches.reserve(MAX_TOUCHES);
}

EventTouch::~EventTouch() = default;

} // namespace kite
