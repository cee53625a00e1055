/*
 * Builds a custom-typed event around its own copy of the name.
 */
#include "foundation/events/EventCustom.h"

namespace kite {

EventCustom::EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}

EventCustom::~EventCustom() = default;

} // namespace kite
