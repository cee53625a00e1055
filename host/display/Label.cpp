/*
 * Draws text on the CPU into an RGBA image that becomes the view's content. The setters only store
 * a value and request layout; layoutSubviews then builds the whole image anew from the stored
 * fields. sizeToFit measures with the same attributes and pixel scale as the drawing, so both
 * agree on where the text goes.
 */
#include "host/display/Label.h"

#include "host/app/Device.h"
#include "host/display/TextRenderer.h"

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {

text::Attributes attributesOf(const TextInputControl::FontChoice& font, const float colour[4], int alignment,
                              double scale)
{
    text::Attributes attributes;
    const double size = std::max(1.0, font.size * scale);
    attributes.font = font.name.empty() ? nullptr : text::Font::named(font.name, size);
    // An empty name and a name that finds no font both end here, at the same pixel size.
    if (!attributes.font) {
        attributes.font = text::Font::system(size);
    }
    std::copy(colour, colour + 4, attributes.color);
    attributes.alignment = alignment;
    return attributes;
}

} // namespace

Label::Label() : View(Kind::Plain) {}

void Label::setText(const std::u16string& text)
{
    _text = text;
    setNeedsLayout();
}

void Label::setFont(const TextInputControl::FontChoice& font)
{
    _font = font;
    setNeedsLayout();
}

void Label::setTextColor(const float rgba[4])
{
    std::copy(rgba, rgba + 4, _color);
    setNeedsLayout();
}

void Label::setBackgroundColor(const float rgba[4])
{
    std::copy(rgba, rgba + 4, _background);
    setNeedsLayout();
}

void Label::setTextAlignment(int alignment)
{
    _alignment = std::clamp(alignment, 0, 2);
    setNeedsLayout();
}

void Label::sizeToFit()
{
    const double scale = device::mainScreen().scale;
    const text::Attributes attributes = attributesOf(_font, _color, _alignment, scale);
    const std::u32string shown = text::utf32(utf8FromUTF16(_text));
    double height = text::boundingRect(shown, attributes, text::Extent{std::max(1.0, frame().width * scale), 0}).height;
    // The line limit is a cap: with _lines 2 and a 20-pixel line, text that needs 70 pixels is
    // held to 40, while text that needs 20 keeps 20.
    if (_lines > 0) {
        const double line = text::suggestFrameSize(U"Ag", attributes, text::Extent{0, 0}).height;
        height = std::min(height, line * _lines);
    }
    Rect at = frame();
    // Rounded up to whole points so the last row of pixels is not cut off: 41 pixels at scale 2
    // give 21 points.
    at.height = _text.empty() ? 0 : std::ceil(height / scale);
    setFrame(at);
    setNeedsLayout();
}

void Label::layoutSubviews()
{
    const double scale = device::mainScreen().scale;
    const int widthPx = static_cast<int>(std::lround(frame().width * scale));
    const int heightPx = static_cast<int>(std::lround(frame().height * scale));
    if (widthPx <= 0 || heightPx <= 0 || widthPx > text::BitmapContext::kMaxSide ||
        heightPx > text::BitmapContext::kMaxSide) {
        setContentImage(0, 0, {});
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(widthPx) * static_cast<size_t>(heightPx) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // Colours are stored multiplied by their alpha: red 1 at alpha 0.5 puts 128 into both
            // the red and the alpha byte.
            pixels[i + static_cast<size_t>(c)] = static_cast<uint8_t>(std::lround(_background[c] * _background[3] * 255));
        }
        pixels[i + 3] = static_cast<uint8_t>(std::lround(_background[3] * 255));
    }
    // Without a context the label still shows its background.
    if (auto context = text::BitmapContext::create(pixels.data(), widthPx, heightPx)) {
        context->drawText(text::utf32(utf8FromUTF16(_text)), attributesOf(_font, _color, _alignment, scale), 0, 0,
                          widthPx, heightPx);
    }
    setContentImage(widthPx, heightPx, std::move(pixels));
}

} // namespace host::ui
