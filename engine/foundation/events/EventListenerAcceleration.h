/*
 * Declares the listener for acceleration events, which takes its one callback at creation and
 * keeps it in a public field.
 */
#pragma once

#include "foundation/events/EventListener.h"

#include <functional>
#include <string>

namespace kite {

class Acceleration;

class EventListenerAcceleration : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);

    // Always true: the creator must pass a callback.
    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    // Read at each event, so a new value also applies to a listener already registered. It must
    // not be left empty.
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;

protected:
    EventListenerAcceleration() = default;
    ~EventListenerAcceleration() override = default;
    bool init(const std::function<void(Acceleration*, Event*)>& callback);
};

} // namespace kite
