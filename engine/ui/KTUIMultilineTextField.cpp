/*
 * Adds a placeholder to the platform text view by laying a label over it and changing the label's
 * alpha. Edits arrive through a notification and text set from code through setText; both end in
 * textChanged, which fades the label. layoutSubviews shows it at once when the text is empty.
 */
#include "ui/KTUIMultilineTextField.h"

#include "host/app/NotificationCenter.h"
#include "ui/KTUISingleLineTextField.h"

KTUIMultilineTextField::KTUIMultilineTextField(const host::ui::Rect& frame)
{
    setFrame(frame);
    _observer = host::NotificationCenter::shared().addObserver(
        host::ui::kTextViewDidChange, this, [this](const void*, const host::NotificationInfo&) { textChanged(); });
}

KTUIMultilineTextField::~KTUIMultilineTextField()
{
    // The observer's callback captures this, so it must not outlive the control.
    host::NotificationCenter::shared().removeObserver(_observer);
}

host::ui::Label* KTUIMultilineTextField::placeHolderLabel()
{
    if (!_placeHolderLabel) {
        const double p = editBoxTextPadding();
        _placeHolderLabel = std::make_unique<host::ui::Label>();
        // Starts with no height; setPlaceholderText fits it to its text. With a padding of 5 a
        // view 200 wide gives a label 190 wide, and a very narrow view gives 0, not a negative
        // width.
        _placeHolderLabel->setFrame(host::ui::Rect{p, p, std::max(0.0, bounds().width - 2 * p), 0});
        _placeHolderLabel->setNumberOfLines(0);
        _placeHolderLabel->setFont(font());
        static const float clear[4] = {0, 0, 0, 0};
        _placeHolderLabel->setBackgroundColor(clear);
        _placeHolderLabel->setTextColor(kPlaceholderGrey);
        _placeHolderLabel->alpha = 0;
        addSubview(_placeHolderLabel.get());
    }
    return _placeHolderLabel.get();
}

std::u16string KTUIMultilineTextField::placeholderText() const
{
    // Does not create the label, so asking for the text of a control without a placeholder leaves
    // it without one.
    return _placeHolderLabel ? _placeHolderLabel->text() : std::u16string();
}

void KTUIMultilineTextField::setPlaceholderText(const std::u16string& placeholder)
{
    host::ui::Label* label = placeHolderLabel();
    label->setText(placeholder);
    label->sizeToFit();
    setNeedsDisplay();
}

void KTUIMultilineTextField::setText(const std::u16string& text)
{
    TextView::setText(text);
    textChanged();
}

void KTUIMultilineTextField::textChanged()
{
    if (placeholderText().empty()) {
        return;
    }
    placeHolderLabel()->animateAlpha(text().empty() ? 1 : 0, 0.25);
}

void KTUIMultilineTextField::layoutSubviews()
{
    // Covers a placeholder set while the text is already empty: setPlaceholderText leaves the
    // alpha alone, and no text change comes to fade the label in.
    if (text().empty() && !placeholderText().empty()) {
        placeHolderLabel()->alpha = 1;
    }
    TextView::layoutSubviews();
}

host::ui::Rect KTUIMultilineTextField::textRectForBounds(const host::ui::Rect& bounds) const
{
    // Uses the same padding as the label's origin.
    return insetBy(bounds, editBoxTextPadding());
}

host::ui::Rect KTUIMultilineTextField::editingRectForBounds(const host::ui::Rect& bounds) const
{
    return insetBy(bounds, editBoxTextPadding());
}
