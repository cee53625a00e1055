#pragma once

#include "host/display/TextInputControl.h"

namespace host::ui {

// A static text: word-wrapped lines (0: as many as the text needs) in a font and colour, drawn
// into its content image.
class Label : public View {
public:
    Label();

    void setText(const std::u16string& text);
    const std::u16string& text() const { return _text; }
    void setFont(const TextInputControl::FontChoice& font);
    const TextInputControl::FontChoice& font() const { return _font; }
    void setTextColor(const float rgba[4]);
    const float* textColor() const { return _color; }
    void setBackgroundColor(const float rgba[4]);
    void setTextAlignment(int alignment);
    void setNumberOfLines(int lines) { _lines = lines; setNeedsLayout(); }
    int numberOfLines() const { return _lines; }

    // Keeps the width and takes the height the wrapped text needs.
    void sizeToFit();

    void layoutSubviews() override;

private:
    std::u16string _text;
    TextInputControl::FontChoice _font;
    float _color[4] = {0, 0, 0, 1};
    float _background[4] = {0, 0, 0, 0};
    int _alignment = 0;
    int _lines = 1;
};

} // namespace host::ui
