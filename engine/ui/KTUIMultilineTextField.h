#pragma once

#include "host/display/Label.h"
#include "host/display/TextView.h"

#include <memory>

// The edit box's multi-line control: the platform text view with a placeholder label of its
// own, shown while the text is empty.
class KTUIMultilineTextField : public host::ui::TextView {
public:
    explicit KTUIMultilineTextField(const host::ui::Rect& frame);
    ~KTUIMultilineTextField() override;

    // Created on first use.
    host::ui::Label* placeHolderLabel();
    bool hasPlaceHolderLabel() const { return _placeHolderLabel != nullptr; }
    std::u16string placeholderText() const;
    void setPlaceholderText(const std::u16string& placeholder);

    void setText(const std::u16string& text) override;
    // Fades the label in when the text is empty, out otherwise.
    void textChanged();

    void layoutSubviews() override;
    host::ui::Rect textRectForBounds(const host::ui::Rect& bounds) const override;
    host::ui::Rect editingRectForBounds(const host::ui::Rect& bounds) const override;

private:
    std::unique_ptr<host::ui::Label> _placeHolderLabel;
    int _observer = 0;
};
