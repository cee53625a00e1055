#pragma once

#include "host/display/View.h"

#include <optional>
#include <string>

// An invisible view that only receives keyboard input: committed text and backspaces go to the
// input-method dispatcher; composition ("marked") text is held until it is committed. Nothing
// about positions, ranges or selection is kept.
class KTInputView : public host::ui::View, public host::ui::InputSink {
public:
    // No autocorrection.
    static constexpr int kAutocorrectionTypeNo = 1;

    explicit KTInputView(const host::ui::Rect& frame);
    ~KTInputView() override;

    bool canBecomeFirstResponder() const override { return true; }
    // A touch on the view resigns it and takes it away, and the keyboard with it.
    void touchesBegan(const std::vector<host::ui::Touch>& touches) override;

    void insertText(const std::string& utf8) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& utf8) override;
    void unmarkText() override;

    bool hasText() const { return false; }
    // Set while there is composition text (a marked range exists).
    bool hasMarkedText() const { return _myMarkedText.has_value(); }
    // The composition text, or "" when there is none (for any range).
    std::string textInRange() const { return _myMarkedText.value_or(std::string()); }

    int autocorrectionType() const { return _autocorrectionType; }
    void setAutocorrectionType(int type) { _autocorrectionType = type; }

private:
    std::optional<std::string> _myMarkedText;
    int _autocorrectionType = kAutocorrectionTypeNo;
};
