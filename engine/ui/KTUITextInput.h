#pragma once

#include "host/display/TextInputControl.h"

#include <string>

// One set of accessors over the edit box's two controls (the text field and the text view).
// They map to the control's own properties, except the placeholder and its colour and font,
// which go where each control keeps them: the single-line field's own colour and font, the
// multi-line control's placeholder label.
namespace KTUITextInput {

std::string ccui_text(const host::ui::TextInputControl& control);
void ccui_setText(host::ui::TextInputControl& control, const std::string& text);
std::string ccui_placeholder(const host::ui::TextInputControl& control);
void ccui_setPlaceholder(host::ui::TextInputControl& control, const std::string& placeholder);
const float* ccui_textColor(const host::ui::TextInputControl& control);
void ccui_setTextColor(host::ui::TextInputControl& control, const float rgba[4]);
host::ui::TextInputControl::FontChoice ccui_font(const host::ui::TextInputControl& control);
void ccui_setFont(host::ui::TextInputControl& control, const host::ui::TextInputControl::FontChoice& font);
int ccui_alignment(const host::ui::TextInputControl& control);
void ccui_setTextHorizontalAlignment(host::ui::TextInputControl& control, int alignment);
// Null when the control keeps no placeholder colour.
const float* ccui_placeholderTextColor(host::ui::TextInputControl& control);
void ccui_setPlaceholderTextColor(host::ui::TextInputControl& control, const float rgba[4]);
// False when the control keeps no placeholder font.
bool ccui_placeholderFont(host::ui::TextInputControl& control, host::ui::TextInputControl::FontChoice* font);
void ccui_setPlaceholderFont(host::ui::TextInputControl& control, const host::ui::TextInputControl::FontChoice& font);
bool ccui_secureTextEntry(const host::ui::TextInputControl& control);
void ccui_setSecureTextEntry(host::ui::TextInputControl& control, bool secure);
void ccui_setDelegate(host::ui::TextInputControl& control, host::ui::TextInputDelegate* delegate);

} // namespace KTUITextInput
