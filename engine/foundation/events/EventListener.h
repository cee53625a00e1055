#pragma once

#include "foundation/Ref.h"

#include <functional>
#include <string>

namespace kite {

class Event;
class Node;

// A registration of interest in one kind of event, filed by the dispatcher
// under its listener id. The dispatcher owns the ordering and state fields.
class EventListener : public Ref {
public:
    enum class Type {
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        ACCELERATION = 5,
        CUSTOM = 8,
    };

    using ListenerID = std::string;

    // Whether the listener has what it needs to be registered; the dispatcher
    // ignores one that has not.
    virtual bool checkAvailable();
    // A new autoreleased listener of the same kind with the callbacks copied.
    virtual EventListener* clone() = 0;

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    bool isRegistered() const { return _isRegistered; }
    // 0 for a listener ordered by its node.
    int getFixedPriority() const { return _fixedPriority; }
    Node* getAssociatedNode() const { return _node; }
    bool isPaused() const { return _paused; }

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

protected:
    EventListener();
    ~EventListener() override;

    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    std::function<void(Event*)> _onEvent;

private:
    friend class EventDispatcher;

    Type _type{};
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0;
    Node* _node = nullptr;
    bool _paused = false;
    bool _isEnabled = true;
    // Removed during a dispatch: its entry stays in the lists, dead, until the
    // outermost dispatch ends, even if the listener is registered again meanwhile.
    bool _pendingRemoval = false;
};

} // namespace kite
