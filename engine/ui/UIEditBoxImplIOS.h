#pragma once

#include "host/display/TextInputControl.h"

#include <memory>
#include <string>

namespace kite::ui {
class EditBoxImpl;
}

// The edit box's platform half: owns the native single-line field or multi-line text view,
// configures its keyboard, relays its editing events to the engine-side implementation and
// keeps the text within the maximum length. The engine side is not retained: it clears itself
// (setEditBox(nullptr)) before letting go of this object, and every report is skipped without it.
// Main thread only.
class UIEditBoxImplIOS : public host::ui::TextInputDelegate {
public:
    UIEditBoxImplIOS(const host::ui::Rect& frame, kite::ui::EditBoxImpl* editBox);
    ~UIEditBoxImplIOS() override;
    UIEditBoxImplIOS(const UIEditBoxImplIOS&) = delete;
    UIEditBoxImplIOS& operator=(const UIEditBoxImplIOS&) = delete;

    // Takes the control over (null only tears the old one down).
    void setTextInput(std::unique_ptr<host::ui::TextInputControl> control);
    void createSingleLineTextField();
    void createMultiLineTextField();

    void setInputMode(int mode);
    void setInputFlag(int flag);
    void setReturnType(int type);
    void setKeyboardType(int type);

    void setFont(const host::ui::TextInputControl::FontChoice& font);
    void setTextColor(const float rgba[4]);
    void setPlaceholderFont(const host::ui::TextInputControl::FontChoice& font);
    void setPlaceholderTextColor(const float rgba[4]);
    void setPlaceHolder(const std::string& placeholder);
    void setText(const std::string& text);
    void setTextHorizontalAlignment(int alignment);
    std::string text() const;
    std::string getDefaultFontName() const;
    void setVisible(bool visible);
    void updateFrame(const host::ui::Rect& rect);

    void openKeyboard();
    void closeKeyboard();
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    void animationSelector();
    int getEndAction() const;

    host::ui::TextInputControl* textInput() const { return _textInput.get(); }
    kite::ui::EditBoxImpl* editBox() const { return _editBox; }
    void setEditBox(kite::ui::EditBoxImpl* editBox) { _editBox = editBox; }
    const host::ui::Rect& frameRect() const { return _frameRect; }
    void setFrameRect(const host::ui::Rect& rect) { _frameRect = rect; }
    int dataInputMode() const { return _dataInputMode; }
    void setDataInputMode(int mode) { _dataInputMode = mode; }
    int keyboardReturnType() const { return _keyboardReturnType; }
    void setKeyboardReturnType(int type) { _keyboardReturnType = type; }
    bool isEditState() const { return _editState; }
    bool returnPressed() const { return _returnPressed; }
    void setReturnPressed(bool pressed) { _returnPressed = pressed; }

    // The native controls' delegate calls.
    bool shouldBeginEditing(host::ui::TextInputControl& control) override;
    bool shouldEndEditing(host::ui::TextInputControl& control) override;
    bool shouldReturn(host::ui::TextInputControl& control) override;
    bool shouldChangeText(host::ui::TextInputControl& control, host::ui::TextRange range,
                          const std::u16string& replacement) override;
    // The text view's did-change call; the field's editing-changed event goes to textChanged.
    void textDidChange(host::ui::TextInputControl& control) override;
    // Nothing while text is marked; else the text is cut to the maximum length and reported.
    void textChanged(host::ui::TextInputControl& control);

private:
    bool _editState = false;
    bool _returnPressed = false;
    int _dataInputMode = 5; // the input flag last applied
    int _keyboardReturnType = 0;
    std::unique_ptr<host::ui::TextInputControl> _textInput;
    kite::ui::EditBoxImpl* _editBox = nullptr;
    host::ui::Rect _frameRect;
    host::ui::TextInputTraits _traits;
};

// The text cut to at most `max` UTF-16 units, never inside a surrogate pair.
std::u16string cutToLength(const std::u16string& text, size_t max);
