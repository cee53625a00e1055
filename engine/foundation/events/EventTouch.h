#pragma once

#include "foundation/events/Event.h"

#include <vector>

namespace kite {

class Touch;

// The touches of one phase. The event neither owns nor retains its touches.
class EventTouch : public Event {
public:
    static constexpr int MAX_TOUCHES = 15;

    enum class EventCode {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();
    ~EventTouch() override;

    EventCode getEventCode() const { return _eventCode; }
    const std::vector<Touch*>& getTouches() const { return _touches; }

    // Written by the GL view before it dispatches.
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

} // namespace kite
