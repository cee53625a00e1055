#pragma once

#include <cstddef>

namespace kite {

class IMEDelegate;
struct IMEKeyboardNotificationInfo;

// The one meeting point between the platform's text input and the engine's text
// editors: typed text goes to the attached delegate, keyboard notifications to
// every delegate. Main thread only; only the creation is guarded.
class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();

    void dispatchInsertText(const char* text, size_t len);
    void dispatchDeleteBackward();

    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    // False when the delegate is not known (or, for detaching, not attached).
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);
    IMEDelegate* getAttachedDelegate() const;

private:
    friend class IMEDelegate;
    class Impl;

    IMEDispatcher();
    ~IMEDispatcher();
    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

    void addDelegate(IMEDelegate* delegate);
    void removeDelegate(IMEDelegate* delegate);
    void dispatchKeyboardNotification(void (IMEDelegate::*notify)(IMEKeyboardNotificationInfo&),
                                      IMEKeyboardNotificationInfo& info);

    Impl* _impl;
};

} // namespace kite
