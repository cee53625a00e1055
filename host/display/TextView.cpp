/*
 * Extends the text control's change hook with a notification that names this view as its object
 * and carries no information.
 */
#include "host/display/TextView.h"

#include "host/app/NotificationCenter.h"

namespace host::ui {

const char* const kTextViewDidChange = "UITextViewTextDidChangeNotification";

TextView::TextView() : TextInputControl(Kind::TextView, true) {}

void TextView::didChangeText()
{
    TextInputControl::didChangeText();
    NotificationCenter::shared().post(kTextViewDidChange, this, NotificationInfo{});
}

} // namespace host::ui
