/*
 * Routes typed text to a single attached delegate and keyboard notifications to the whole list of
 * registered ones. A delegate joins the list in its constructor and leaves it in its destructor,
 * so the list holds plain pointers it does not own. Attachment is separate state, changed only by
 * the attach and detach calls and by removal. Callbacks may create or destroy delegates while a
 * notification is being sent, and the counter and null slots in Impl keep the running loop valid
 * when they do.
 */
#include "foundation/events/IMEDispatcher.h"

#include "foundation/events/IMEDelegate.h"

#include <algorithm>
#include <vector>

namespace kite {

class IMEDispatcher::Impl {
public:
    // Registration order. A delegate that goes away while notifications are
    // being sent leaves a null slot, swept once the outermost send ends.
    std::vector<IMEDelegate*> delegates;
    // Null or a pointer that is also in the list: attaching checks the list and removal clears
    // this field.
    IMEDelegate* attached = nullptr;
    // A depth, not a flag, because a callback may start another notification inside the first.
    int notifying = 0;
};

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    // Built at the latest by the first delegate's constructor, so it outlives delegates with
    // static storage and they can still unregister.
    static IMEDispatcher s_instance;
    return &s_instance;
}

IMEDispatcher::IMEDispatcher() : _impl(new Impl()) {}

IMEDispatcher::~IMEDispatcher()
{
    delete _impl;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    _impl->delegates.push_back(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    // Must happen even during a send, or the next typed text would call a destroyed object.
    if (_impl->attached == delegate) {
        _impl->attached = nullptr;
    }
    auto& delegates = _impl->delegates;
    auto it = std::find(delegates.begin(), delegates.end(), delegate);
    if (it == delegates.end()) {
        return;
    }
    // Erasing here would shift the later entries under the running loop. With A, B, C and A
    // removed at index 0, B would move to 0 and be skipped, and index 2 would lie past the end.
    if (_impl->notifying > 0) {
        *it = nullptr;
    } else {
        delegates.erase(it);
    }
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    auto& delegates = _impl->delegates;
    // The null test is needed as well as the search, since a null slot left during a send would
    // match a null argument.
    if (!delegate || std::find(delegates.begin(), delegates.end(), delegate) == delegates.end()) {
        return false;
    }
    _impl->attached = delegate;
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    // A delegate that has since been replaced gets false and cannot take the keyboard from its
    // successor.
    if (!delegate || _impl->attached != delegate) {
        return false;
    }
    _impl->attached = nullptr;
    return true;
}

IMEDelegate* IMEDispatcher::getAttachedDelegate() const
{
    return _impl->attached;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t len)
{
    if (!text || len == 0) {
        return;
    }
    if (_impl->attached) {
        _impl->attached->insertText(text, len);
    }
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_impl->attached) {
        _impl->attached->deleteBackward();
    }
}

void IMEDispatcher::dispatchKeyboardNotification(void (IMEDelegate::*notify)(IMEKeyboardNotificationInfo&),
                                                 IMEKeyboardNotificationInfo& info)
{
    auto& delegates = _impl->delegates;
    // Delegates made during the send hear from the next one.
    const size_t count = delegates.size();
    ++_impl->notifying;
    // Indexed rather than iterated: a delegate created in a callback may make the vector
    // reallocate.
    for (size_t i = 0; i < count; ++i) {
        // The slot is read afresh on each turn, as an earlier callback may have nulled it.
        if (IMEDelegate* delegate = delegates[i]) {
            (delegate->*notify)(info);
        }
    }
    // An inner send must not sweep, because the outer loop still counts on its indices.
    if (--_impl->notifying == 0) {
        delegates.erase(std::remove(delegates.begin(), delegates.end(), nullptr), delegates.end());
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    dispatchKeyboardNotification(&IMEDelegate::keyboardWillShow, info);
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    dispatchKeyboardNotification(&IMEDelegate::keyboardDidShow, info);
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    dispatchKeyboardNotification(&IMEDelegate::keyboardWillHide, info);
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    dispatchKeyboardNotification(&IMEDelegate::keyboardDidHide, info);
}

IMEDelegate::IMEDelegate()
{
    // Only the pointer is stored; the derived part does not exist yet.
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

// Empty defaults let a subclass override just the events it needs.
void IMEDelegate::insertText(const char* /*text*/, size_t /*len*/) {}
void IMEDelegate::deleteBackward() {}
void IMEDelegate::keyboardWillShow(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardDidShow(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardWillHide(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardDidHide(IMEKeyboardNotificationInfo& /*info*/) {}

} // namespace kite
