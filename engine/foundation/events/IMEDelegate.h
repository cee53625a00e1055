#pragma once

#include "foundation/Geometry.h"

#include <cstddef>

namespace kite {

// The keyboard's frames around a show or hide animation, in design units,
// origin bottom left.
struct IMEKeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

// A text-entry object. It is known to the input-method dispatcher for as long
// as it exists; typed text reaches it only while it is attached to the keyboard.
class IMEDelegate {
public:
    virtual ~IMEDelegate();

    // Attaching replaces whichever delegate was attached before.
    bool attachWithIME();
    bool detachWithIME();

    // Text arrives as UTF-8; len counts bytes.
    virtual void insertText(const char* text, size_t len);
    virtual void deleteBackward();

    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info);

protected:
    IMEDelegate();
};

} // namespace kite
