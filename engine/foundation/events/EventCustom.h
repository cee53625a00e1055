#pragma once

#include "foundation/events/Event.h"

#include <string>

namespace kite {

// A named event; its name is also the listener id it is dispatched under.
class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName);
    ~EventCustom() override;

    const std::string& getEventName() const { return _eventName; }

    // Set by the sender, read by the receiver; never owned.
    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

private:
    void* _userData = nullptr;
    std::string _eventName;
};

} // namespace kite
