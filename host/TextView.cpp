/*
 * A text input control that posts a notification, naming itself as the sender, once its base class
 * has handled a change.
 */
#include "host/TextView.h"

#include "host/NotificationCenter.h"

namespace host::ui {

const char* const kTextViewDidChange = "UITextViewTextDidChangeNotification";

TextView::TextView() : TextInputControl(Kind::TextView, true) {}

void TextView::didChangeText()
{
    TextInputControl::didChangeText();
    NotificationCenter::shared().post(kTextViewDidChange, this, NotificationInfo{});
}

} // namespace host::ui
