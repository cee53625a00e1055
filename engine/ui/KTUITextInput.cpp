/*
 * Gives the single-line and multi-line controls one set of functions, so that callers need not
 * know which they hold. Text, font, colour and alignment go straight to the common interface.
 * Placeholder calls differ: the single-line field stores its placeholder's style itself, while the
 * multi-line view keeps text and style in a label, so these functions find the actual class first.
 * Strings are UTF-8 on the caller's side, and the placeholder is converted to and from UTF-16
 * here.
 */
#include "ui/KTUITextInput.h"

#include "ui/KTUIMultilineTextField.h"
#include "ui/KTUISingleLineTextField.h"

namespace KTUITextInput {

using host::ui::TextInputControl;

std::string ccui_text(const TextInputControl& control)
{
    return control.textUTF8();
}

void ccui_setText(TextInputControl& control, const std::string& text)
{
    control.setTextUTF8(text);
}

std::string ccui_placeholder(const TextInputControl& control)
{
    if (control.kind() == host::ui::View::Kind::TextView) {
        const auto* view = dynamic_cast<const KTUIMultilineTextField*>(&control);
        // A text view of another class has no placeholder label, so its placeholder reads as
        // empty.
        return view ? host::ui::utf8FromUTF16(view->placeholderText()) : std::string();
    }
    return host::ui::utf8FromUTF16(control.placeholder());
}

void ccui_setPlaceholder(TextInputControl& control, const std::string& placeholder)
{
    if (control.kind() == host::ui::View::Kind::TextView) {
        if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&control)) {
            view->setPlaceholderText(host::ui::utf16FromUTF8(placeholder));
        }
        // Returns even when the cast fails: a text view never falls through to the general setter
        // below.
        return;
    }
    control.setPlaceholder(host::ui::utf16FromUTF8(placeholder));
}

const float* ccui_textColor(const TextInputControl& control)
{
    // The pointer comes from the control itself, so it should not be kept beyond the control's
    // life.
    return control.textColor();
}

void ccui_setTextColor(TextInputControl& control, const float rgba[4])
{
    control.setTextColor(rgba);
}

TextInputControl::FontChoice ccui_font(const TextInputControl& control)
{
    return control.font();
}

void ccui_setFont(TextInputControl& control, const TextInputControl::FontChoice& font)
{
    control.setFont(font);
}

int ccui_alignment(const TextInputControl& control)
{
    return control.textAlignment();
}

void ccui_setTextHorizontalAlignment(TextInputControl& control, int alignment)
{
    control.setTextAlignment(alignment);
}

const float* ccui_placeholderTextColor(TextInputControl& control)
{
    // The control is not const here because placeHolderLabel creates the label on first use, even
    // for a read. A control of neither class gives null, which callers must test for.
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&control)) {
        return field->placeholderTextColor();
    }
    if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&control)) {
        return view->placeHolderLabel()->textColor();
    }
    return nullptr;
}

void ccui_setPlaceholderTextColor(TextInputControl& control, const float rgba[4])
{
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&control)) {
        field->setPlaceholderTextColor(rgba);
    } else if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&control)) {
        // Creates the label if needed, so a colour can be set before there is any placeholder
        // text.
        view->placeHolderLabel()->setTextColor(rgba);
    }
}

bool ccui_placeholderFont(TextInputControl& control, TextInputControl::FontChoice* font)
{
    // The font is written only when true is returned; for a control of neither class the caller's
    // value stays as it was. The pointer must not be null.
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&control)) {
        *font = field->placeholderFont();
        return true;
    }
    if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&control)) {
        *font = view->placeHolderLabel()->font();
        return true;
    }
    return false;
}

void ccui_setPlaceholderFont(TextInputControl& control, const TextInputControl::FontChoice& font)
{
    // A control of neither class is left unchanged, with no report to the caller.
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&control)) {
        field->setPlaceholderFont(font);
    } else if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&control)) {
        view->placeHolderLabel()->setFont(font);
    }
}

bool ccui_secureTextEntry(const TextInputControl& control)
{
    return control.isSecureTextEntry();
}

void ccui_setSecureTextEntry(TextInputControl& control, bool secure)
{
    control.setSecureTextEntry(secure);
}

void ccui_setDelegate(TextInputControl& control, host::ui::TextInputDelegate* delegate)
{
    control.setDelegate(delegate);
}

} // namespace KTUITextInput
