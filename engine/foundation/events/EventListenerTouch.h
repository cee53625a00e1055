#pragma once

#include "foundation/events/EventListener.h"

#include <functional>
#include <string>
#include <vector>

namespace kite {

class Touch;

// One callback call per touch. A touch whose began callback answers true is
// claimed: only its claimer hears its moves, end and cancel, and a swallowing
// claimer hides it from every listener after it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchOneByOne* create();

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    bool checkAvailable() override;
    EventListenerTouchOneByOne* clone() override;

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    // Claimed touches that have not ended or been cancelled; not retained.
    const std::vector<Touch*>& getClaimedTouches() const { return _claimedTouches; }

protected:
    EventListenerTouchOneByOne() = default;
    ~EventListenerTouchOneByOne() override = default;
    bool init();

private:
    friend class EventDispatcher;

    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;
};

// One callback call per touch event, with the touches no swallowing one-by-one
// listener claimed.
class EventListenerTouchAllAtOnce : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchAllAtOnce* create();

    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce() = default;
    ~EventListenerTouchAllAtOnce() override = default;
    bool init();
};

} // namespace kite
