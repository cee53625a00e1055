/*
 * Routes a typed line feed to the delegate, and reports each text change to one handler after the
 * base class has recorded it and told the delegate.
 */
#include "host/display/TextField.h"

#include "host/app/AppDiagnostics.h"

namespace host::ui {

TextField::TextField() : TextInputControl(Kind::TextField, false) {}

bool TextField::handleLineFeed()
{
    record("text.return");
    if (delegate()) {
        delegate()->shouldReturn(*this);
    }
    return true;
}

void TextField::didChangeText()
{
    TextInputControl::didChangeText();
    if (_editingChanged) {
        auto handler = _editingChanged; // the handler may replace itself
        handler(*this);
    }
}

} // namespace host::ui
