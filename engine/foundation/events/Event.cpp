/*
 * Gives an event the type that dispatch later branches and casts on.
 */
#include "foundation/events/Event.h"

namespace kite {

Event::Event(Type type) : _type(type) {}

Event::~Event() = default;

} // namespace kite
