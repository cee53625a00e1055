/*
 * Keeps registrations in one array and delivers a posted name by calling the matching observers'
 * member functions before the post returns. Adding, removing and posting all search the array
 * linearly by name, so their cost grows with the total number of registrations.
 */
#include "foundation/NotificationCenter.h"

#include "foundation/Array.h"

#include <new>

namespace kite {

NotificationObserver::NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                           Ref* sender)
    : _target(target), _selector(selector), _name(name), _sender(sender)
{
}

void NotificationObserver::performSelector(Ref* sender)
{
    if (_target == nullptr || _selector == nullptr) {
        return;
    }
    (_target->*_selector)(sender ? sender : _sender);
}

__NotificationCenter* __NotificationCenter::getInstance()
{
    // Lives for the whole run.
    static __NotificationCenter* s_instance = new __NotificationCenter();
    return s_instance;
}

__NotificationCenter::__NotificationCenter() : _observers(__Array::createWithCapacity(3))
{
    // Balanced by the release in the destructor.
    _observers->retain();
}

__NotificationCenter::~__NotificationCenter()
{
    _observers->release();
}

// The selector takes no part in the match: adding the same target, name and sender with another
// selector counts as a duplicate, and the first selector stays.
bool __NotificationCenter::observerExisted(Ref* target, const std::string& name, Ref* sender) const
{
    for (ssize_t i = 0; i < _observers->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getName() == name && observer->getTarget() == target && observer->getSender() == sender) {
            return true;
        }
    }
    return false;
}

void __NotificationCenter::addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender)
{
    if (observerExisted(target, name, sender)) {
        return;
    }
    auto* observer = new (std::nothrow) NotificationObserver(target, selector, name, sender);
    if (observer == nullptr) {
        return;
    }
    // The observer starts with a count of one; autorelease gives that reference to the pool, and
    // the array's own reference keeps the registration alive.
    observer->autorelease();
    _observers->addObject(observer);
}

void __NotificationCenter::removeObserver(Ref* target, const std::string& name)
{
    for (ssize_t i = 0; i < _observers->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getName() == name && observer->getTarget() == target) {
            // One registration goes per call, so a target registered under this name for two
            // senders needs two calls.
            _observers->removeObject(observer, true);
            return;
        }
    }
}

void __NotificationCenter::postNotification(const std::string& name, Ref* sender)
{
    // Observers may add or remove registrations while they run; the snapshot keeps
    // this post to the ones registered when it began, and keeps them alive.
    __Array* snapshot = __Array::createWithCapacity(_observers->count());
    if (snapshot == nullptr) {
        return;
    }
    snapshot->addObjectsFromArray(_observers);
    for (ssize_t i = 0; i < snapshot->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(snapshot->getObjectAtIndex(i));
        if (observer->getName() != name) {
            continue;
        }
        // The sender filters only when both sides name one: an observer registered for A skips a
        // post from B but hears a post without a sender, and an observer without a sender hears
        // every post of the name.
        if (observer->getSender() != sender && sender != nullptr && observer->getSender() != nullptr) {
            continue;
        }
        if (observer->getHandler() != 0) {
            continue;
        }
        observer->performSelector(sender);
    }
}

} // namespace kite
