/*
 * Runs the native text control that stands behind an engine edit box. One control at a time is
 * owned in `_textInput`; changing between single-line and multi-line input builds another, and
 * `setTextInput` carries text, colours and fonts across. Settings flow from the engine to the
 * control through the setters, while the control reports back through the delegate methods, which
 * pass begin, change and end of editing to `_editBox`. The Return key is remembered in
 * `_returnPressed` from the key press until the end of editing, where it decides the action
 * reported.
 */
#include "ui/UIEditBoxImplIOS.h"

#include "host/app/RunLoop.h"
#include "platform/GLView.h"
#include "platform/ios/KTEAGLView.h"
#include "scene/director/Director.h"
#include "ui/EditBoxImpl.h"
#include "ui/KTUIMultilineTextField.h"
#include "ui/KTUISingleLineTextField.h"
#include "ui/KTUITextInput.h"

using namespace KTUITextInput;
using host::ui::TextInputControl;

namespace {

// Null while the director has no view, so callers check the result before using it.
KTEAGLView* nativeGLView()
{
    const kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    return view ? view->getEAGLView() : nullptr;
}

constexpr float kWhite[4] = {1, 1, 1, 1};

// Several modes may share a keyboard, as 2 and 5 do. `setInputMode` handles mode 0 itself, so from
// there the default serves only modes not listed.
int keyboardFor(int mode)
{
    switch (mode) {
    case 1: return 7;
    case 2: return 8;
    case 3: return 5;
    case 4: return 3;
    case 5: return 8;
    default: return 0;
    }
}

int returnKeyFor(int type)
{
    switch (type) {
    case 1: return 9;
    case 2: return 7;
    case 3: return 6;
    case 4: return 1;
    case 5: return 4;
    default: return 0;
    }
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

} // namespace

// Lengths count UTF-16 units, not visible characters. A letter followed by an emoji is 3 units;
// cut to 2, the cut would fall before the emoji's low surrogate, so it moves back to 1 and only
// the letter remains.
std::u16string cutToLength(const std::u16string& text, size_t max)
{
    if (text.size() <= max) {
        return text;
    }
    // A cut before a low surrogate would leave its high half alone.
    size_t at = max;
    if (at > 0 && isLowSurrogate(text[at])) {
        --at;
    }
    return text.substr(0, at);
}

UIEditBoxImplIOS::UIEditBoxImplIOS(const host::ui::Rect& frame, kite::ui::EditBoxImpl* editBox)
    : _editBox(editBox), _frameRect(frame)
{
    // Starts with a multi-line control; `setInputMode` replaces it if a single line is wanted.
    createMultiLineTextField();
}

UIEditBoxImplIOS::~UIEditBoxImplIOS()
{
    // Takes the control off the screen and clears its delegate before this object goes. Resigning
    // can still report the end of editing, so `_editBox` must be null or alive at this point.
    setTextInput(nullptr);
}

void UIEditBoxImplIOS::setTextInput(std::unique_ptr<TextInputControl> control)
{
    if (control && control.get() == _textInput.get()) {
        return;
    }
    // Moved out first, so `_textInput` is null while the old control is read and resigned.
    // Callbacks arriving in that time have to use the control they are given, as
    // `shouldEndEditing` does.
    std::unique_ptr<TextInputControl> old = std::move(_textInput);
    if (control) {
        static const float clear[4] = {0, 0, 0, 0};
        control->setBackgroundColor(clear);
        control->hidden = true;
        host::ui::TextInputTraits traits = control->traits();
        traits.returnKeyType = 0;
        control->setTraits(traits);
        ccui_setDelegate(*control, this);
        ccui_setTextColor(*control, old ? ccui_textColor(*old) : kWhite);
        ccui_setText(*control, old ? ccui_text(*old) : std::string());
        ccui_setPlaceholder(*control, old ? ccui_placeholder(*old) : std::string());
        // Without an earlier control the font size is two thirds of the frame height, for example
        // 20 for a height of 30.
        ccui_setFont(*control, old ? ccui_font(*old) : TextInputControl::FontChoice{"", _frameRect.height * 2 / 3});
        // Starts from the text font, which serves as the placeholder's font when there is no old
        // control to ask.
        TextInputControl::FontChoice placeholderFont = ccui_font(*control);
        if (old) {
            ccui_placeholderFont(*old, &placeholderFont);
        }
        ccui_setPlaceholderFont(*control, placeholderFont);
        const float* placeholderColour = old ? ccui_placeholderTextColor(*old) : nullptr;
        ccui_setPlaceholderTextColor(*control, placeholderColour ? placeholderColour : TextInputControl::kPlaceholderGrey);
    }
    if (old) {
        // Resigning may report the end of editing; the engine side decides whether it listens.
        old->resignFirstResponder();
        old->removeFromSuperview();
        old->setDelegate(nullptr);
        old.reset();
    }
    _textInput = std::move(control);
    // A new control knows nothing of the stored input flag and return type. They are applied only
    // now because both setters act on `_textInput`.
    if (_textInput) {
        setInputFlag(_dataInputMode);
        setReturnType(_keyboardReturnType);
    }
}

void UIEditBoxImplIOS::createSingleLineTextField()
{
    auto field = std::make_unique<KTUISingleLineTextField>(_frameRect);
    field->setEditingChanged([this](host::ui::TextField& changed) { textChanged(changed); });
    setTextInput(std::move(field));
}

void UIEditBoxImplIOS::createMultiLineTextField()
{
    setTextInput(std::make_unique<KTUIMultilineTextField>(_frameRect));
}

// Mode 0 needs a text view and the other modes a text field. A control of the right kind is kept,
// so going from mode 1 to 3 changes just the keyboard. The keyboard type is set last because
// `setTextInput` does not carry it over to a new control.
void UIEditBoxImplIOS::setInputMode(int mode)
{
    if (mode == 0) {
        if (!_textInput || _textInput->kind() != host::ui::View::Kind::TextView) {
            createMultiLineTextField();
        }
        setKeyboardType(0);
        return;
    }
    if (!_textInput || _textInput->kind() != host::ui::View::Kind::TextField) {
        createSingleLineTextField();
    }
    setKeyboardType(keyboardFor(mode));
}

void UIEditBoxImplIOS::setKeyboardType(int type)
{
    if (_textInput) {
        host::ui::TextInputTraits traits = _textInput->traits();
        traits.keyboardType = type;
        _textInput->setTraits(traits);
    }
}

void UIEditBoxImplIOS::setInputFlag(int flag)
{
    // Stored even without a control, so that the next one gets it from `setTextInput`.
    _dataInputMode = flag;
    if (!_textInput) {
        return;
    }
    host::ui::TextInputTraits traits = _textInput->traits();
    switch (flag) {
    // Returns at once: writing back the traits copied above, taken before this call, could undo
    // it.
    case 0: ccui_setSecureTextEntry(*_textInput, true); return;
    case 1: traits.autocorrectionType = 1; break;
    case 2: traits.autocapitalizationType = 1; break;
    case 3: traits.autocapitalizationType = 2; break;
    case 4: traits.autocapitalizationType = 3; break;
    case 5: traits.autocapitalizationType = 0; break;
    default: return;
    }
    _textInput->setTraits(traits);
}

void UIEditBoxImplIOS::setReturnType(int type)
{
    _keyboardReturnType = type;
    if (_textInput) {
        host::ui::TextInputTraits traits = _textInput->traits();
        traits.returnKeyType = returnKeyFor(type);
        _textInput->setTraits(traits);
    }
}

void UIEditBoxImplIOS::setFont(const TextInputControl::FontChoice& font)
{
    if (_textInput) {
        ccui_setFont(*_textInput, font);
    }
}

void UIEditBoxImplIOS::setTextColor(const float rgba[4])
{
    if (_textInput) {
        ccui_setTextColor(*_textInput, rgba);
    }
}

void UIEditBoxImplIOS::setPlaceholderFont(const TextInputControl::FontChoice& font)
{
    if (_textInput) {
        ccui_setPlaceholderFont(*_textInput, font);
    }
}

void UIEditBoxImplIOS::setPlaceholderTextColor(const float rgba[4])
{
    if (_textInput) {
        ccui_setPlaceholderTextColor(*_textInput, rgba);
    }
}

void UIEditBoxImplIOS::setPlaceHolder(const std::string& placeholder)
{
    if (_textInput) {
        ccui_setPlaceholder(*_textInput, placeholder);
    }
}

void UIEditBoxImplIOS::setText(const std::string& text)
{
    if (_textInput) {
        ccui_setText(*_textInput, text);
    }
}

void UIEditBoxImplIOS::setTextHorizontalAlignment(int alignment)
{
    if (_textInput) {
        ccui_setTextHorizontalAlignment(*_textInput, alignment);
    }
}

std::string UIEditBoxImplIOS::text() const
{
    return _textInput ? ccui_text(*_textInput) : std::string();
}

std::string UIEditBoxImplIOS::getDefaultFontName() const
{
    return _textInput ? ccui_font(*_textInput).name : std::string();
}

void UIEditBoxImplIOS::setVisible(bool visible)
{
    if (_textInput) {
        _textInput->hidden = !visible;
    }
}

void UIEditBoxImplIOS::updateFrame(const host::ui::Rect& rect)
{
    if (_textInput) {
        _textInput->setFrame(rect);
        _textInput->setNeedsDisplay();
    }
}

void UIEditBoxImplIOS::openKeyboard()
{
    if (!_textInput) {
        return;
    }
    if (KTEAGLView* glView = nativeGLView()) {
        // The control has to be in the view hierarchy before it can become first responder, so it
        // is added first; `closeKeyboard` undoes the two steps in reverse.
        glView->addSubview(_textInput.get());
    }
    _textInput->becomeFirstResponder();
}

void UIEditBoxImplIOS::closeKeyboard()
{
    if (!_textInput) {
        return;
    }
    _textInput->resignFirstResponder();
    _textInput->removeFromSuperview();
}

void UIEditBoxImplIOS::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    if (KTEAGLView* glView = nativeGLView()) {
        glView->doAnimationWhenKeyboardMove(duration, distance);
    }
}

void UIEditBoxImplIOS::animationSelector()
{
    if (KTEAGLView* glView = nativeGLView()) {
        glView->doAnimationWhenAnotherEditBeClicked();
    }
}

// An action other than 0 is reported only if Return ended the editing; leaving the control in
// another way gives 0 whatever the return type.
int UIEditBoxImplIOS::getEndAction() const
{
    if (!_returnPressed) {
        return 0;
    }
    switch (_keyboardReturnType) {
    case 5: return 1;
    case 2:
    case 3:
    case 4: return 3;
    default: return 0;
    }
}

bool UIEditBoxImplIOS::shouldBeginEditing(TextInputControl&)
{
    _editState = true;
    // Cleared for each editing session, or a Return from the previous one would be reported again
    // at the end of this one.
    _returnPressed = false;
    KTEAGLView* glView = nativeGLView();
    if (glView && glView->isKeyboardShown()) {
        // Queued on the main thread so that it runs after this callback has returned, not in the
        // middle of the control's change of focus.
        host::dispatchMainAfter(0, [glView] { glView->doAnimationWhenAnotherEditBeClicked(); });
    }
    if (_editBox) {
        _editBox->editBoxEditingDidBegin();
    }
    return true;
}

bool UIEditBoxImplIOS::shouldEndEditing(TextInputControl& control)
{
    _editState = false;
    if (_editBox) {
        if (control.kind() == host::ui::View::Kind::TextView) {
            // For a multi-line control the engine's inactive text is refreshed before the end of
            // editing is reported.
            _editBox->refreshInactiveText();
        }
        _editBox->editBoxEditingDidEnd(ccui_text(control), getEndAction());
    }
    return true;
}

bool UIEditBoxImplIOS::shouldReturn(TextInputControl& control)
{
    if (&control == _textInput.get()) {
        // Must be set before resigning, since resigning leads to `shouldEndEditing`, which reads
        // it through `getEndAction`. The false result keeps the control from handling Return
        // itself.
        _returnPressed = true;
        control.resignFirstResponder();
    }
    return false;
}

bool UIEditBoxImplIOS::shouldChangeText(TextInputControl& control, host::ui::TextRange range,
                                        const std::u16string& replacement)
{
    if (control.kind() == host::ui::View::Kind::TextView && _keyboardReturnType == 1 && replacement == u"\n") {
        closeKeyboard();
    }
    const int max = _editBox ? _editBox->getMaxLength() : -1;
    // A negative maximum, also used when there is no edit box, means no limit.
    if (max < 0) {
        return true;
    }
    const size_t length = control.text().size();
    // A range past the end is refused; it would also make the unsigned subtraction below wrap
    // round.
    if (range.location + range.length > length) {
        return false;
    }
    // Counts the length after the edit, so replacing a selection works in a full field. With a
    // maximum of 10, 9 units of text and 2 selected, 3 new units give 10 and pass, while 4 are
    // refused.
    return length - range.length + replacement.size() <= static_cast<size_t>(max);
}

void UIEditBoxImplIOS::textDidChange(TextInputControl& control)
{
    // A single-line field already reports through the handler set in `createSingleLineTextField`;
    // passing it on here too could report one edit twice.
    if (control.kind() == host::ui::View::Kind::TextView) {
        textChanged(control);
    }
}

void UIEditBoxImplIOS::textChanged(TextInputControl& control)
{
    // Marked text is still being composed by the input method. Cutting it now would disturb the
    // composition, so neither the limit nor the change report applies until it is confirmed.
    if (control.hasMarkedText() || !_editBox) {
        return;
    }
    const int max = _editBox->getMaxLength();
    // Catches text that became too long without being stopped in `shouldChangeText`. The cut comes
    // before the report, so the edit box is told the shortened text.
    if (max >= 0 && control.text().size() > static_cast<size_t>(max)) {
        control.setText(cutToLength(control.text(), static_cast<size_t>(max)));
    }
    _editBox->editBoxEditingChanged(ccui_text(control));
}
