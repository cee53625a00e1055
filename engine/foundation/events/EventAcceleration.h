#pragma once

#include "foundation/events/Acceleration.h"
#include "foundation/events/Event.h"

namespace kite {

// Carries its own copy of the sample; listeners get the address of that copy.
class EventAcceleration : public Event {
public:
    explicit EventAcceleration(const Acceleration& acceleration);
    ~EventAcceleration() override;

    Acceleration* getAcceleration() { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace kite
