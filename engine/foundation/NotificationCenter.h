#pragma once

#include "foundation/Ref.h"

#include <string>

namespace kite {

class __Array;

// A member function of an observer that takes the notification's sender.
using SEL_CallFuncO = void (Ref::*)(Ref*);
#define KITE_CALLFUNCO_SELECTOR(_SELECTOR) static_cast<kite::SEL_CallFuncO>(&_SELECTOR)

// One registration: target and sender are not retained, so a target unregisters
// before it goes away.
class NotificationObserver : public Ref {
public:
    NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender);
    ~NotificationObserver() override = default;

    // Called with the poster's sender, or with our own when the poster gave none.
    void performSelector(Ref* sender);

    Ref* getTarget() const { return _target; }
    SEL_CallFuncO getSelector() const { return _selector; }
    const std::string& getName() const { return _name; }
    Ref* getSender() const { return _sender; }
    int getHandler() const { return _handler; }

private:
    Ref* _target;
    SEL_CallFuncO _selector;
    std::string _name;
    Ref* _sender;
    int _handler = 0;
};

// Process-wide observers keyed by name, called synchronously in registration order.
// Main thread only.
class __NotificationCenter : public Ref {
public:
    static __NotificationCenter* getInstance();

    void addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender);
    // Removes the first registration of target under name, whatever its sender.
    void removeObserver(Ref* target, const std::string& name);
    // The sender is compared, never dereferenced: callers may carry an integer in it.
    void postNotification(const std::string& name, Ref* sender);
    void postNotification(const std::string& name) { postNotification(name, nullptr); }

    bool observerExisted(Ref* target, const std::string& name, Ref* sender) const;
    int getScriptHandler() const { return _scriptHandler; }

    ~__NotificationCenter() override;

private:
    __NotificationCenter();

    __Array* _observers;
    int _scriptHandler = 0;
};

} // namespace kite
