#include "foundation/events/EventAcceleration.h"

namespace kite {

// Only the four numbers are copied: the embedded sample keeps its own count and id.
EventAcceleration::EventAcceleration(const Acceleration& acceleration)
    : Event(Type::ACCELERATION), _acc(acceleration.x, acceleration.y, acceleration.z, acceleration.timestamp)
{
}

EventAcceleration::~EventAcceleration() = default;

} // namespace kite
