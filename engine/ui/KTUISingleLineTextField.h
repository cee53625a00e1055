#pragma once

#include "host/display/TextField.h"

// The edit box's single-line control: the platform field with a placeholder colour and font of
// its own, centred vertically, and text inset from the edges.
class KTUISingleLineTextField : public host::ui::TextField {
public:
    explicit KTUISingleLineTextField(const host::ui::Rect& frame);

    void setPlaceholderTextColor(const float rgba[4]);
    const float* placeholderTextColor() const { return _placeholderTextColor; }
    void setPlaceholderFont(const FontChoice& font);
    const FontChoice& placeholderFont() const { return _placeholderFont; }

    void drawPlaceholderInRect(const host::ui::Rect& rect, host::text::BitmapContext& context, double scale) override;
    host::ui::Rect textRectForBounds(const host::ui::Rect& bounds) const override;
    host::ui::Rect editingRectForBounds(const host::ui::Rect& bounds) const override;

private:
    float _placeholderTextColor[4] = {0.7f, 0.7f, 0.7f, 1};
    FontChoice _placeholderFont;
};

// The inset of both edit-box controls, in points: 5 design units through the GL view's scale.
double editBoxTextPadding();
host::ui::Rect insetBy(const host::ui::Rect& bounds, double padding);
