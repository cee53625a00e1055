#pragma once

#include "host/display/TextInputControl.h"

namespace host::ui {

// The multi-line text view: a typed line feed is text like any other; after every change the
// delegate's did-change call comes first, then the did-change notification (kTextViewDidChange,
// the view as its object).
class TextView : public TextInputControl {
public:
    TextView();

protected:
    void didChangeText() override;
};

extern const char* const kTextViewDidChange; // "UITextViewTextDidChangeNotification"

} // namespace host::ui
