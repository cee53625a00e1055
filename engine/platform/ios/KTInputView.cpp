/*
 * Turns keyboard input into calls on the input-method dispatcher: committed text and backspaces go
 * straight through, while composition text waits in _myMarkedText until unmarkText sends it, or
 * insertText or deleteBackward drops it.
 */
#include "platform/ios/KTInputView.h"

#include "foundation/events/IMEDispatcher.h"

#include <cstring>

KTInputView::KTInputView(const host::ui::Rect& frame) : View(Kind::Input)
{
    setFrame(frame);
}

KTInputView::~KTInputView() = default; // the view base leaves the superview

void KTInputView::touchesBegan(const std::vector<host::ui::Touch>&)
{
    resignFirstResponder();
    removeFromSuperview();
}

void KTInputView::insertText(const std::string& utf8)
{
    _myMarkedText.reset();
    // Up to the first zero byte, as a C string would end.
    const char* text = utf8.c_str();
    kite::IMEDispatcher::sharedDispatcher()->dispatchInsertText(text, std::strlen(text));
}

void KTInputView::deleteBackward()
{
    _myMarkedText.reset();
    kite::IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

void KTInputView::setMarkedText(const std::string& utf8)
{
    if (_myMarkedText && *_myMarkedText == utf8) {
        return;
    }
    _myMarkedText = utf8;
}

void KTInputView::unmarkText()
{
    if (!_myMarkedText) {
        return;
    }
    const std::string committed = std::move(*_myMarkedText);
    // A moved-from optional still counts as holding a value, hence the reset. It comes before the
    // dispatch, so a listener that asks during the call already finds no composition.
    _myMarkedText.reset();
    kite::IMEDispatcher::sharedDispatcher()->dispatchInsertText(committed.c_str(), std::strlen(committed.c_str()));
}
