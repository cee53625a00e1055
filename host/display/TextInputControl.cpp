/*
 * Holds editable text as UTF-16 with a selection and a marked (composing) range, and paints it on
 * the CPU into the view's content image. Typing, deletion and composition all end in replace,
 * which edits the string, puts the caret after the new text and calls didChangeText, through which
 * the delegate hears of it. Ranges count UTF-16 units, so a character above U+FFFF takes two. The
 * painting works in pixels and starts from the stored state each time, with nothing kept from the
 * previous image.
 */
#include "host/display/TextInputControl.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/app/Utf8.h"
#include "host/display/TextRenderer.h"

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {

constexpr char16_t kBullet = u'\u2022';

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

std::u32string utf32FromUTF16(const std::u16string& s)
{
    return text::utf32(utf8FromUTF16(s));
}

double textWidth(const std::u16string& s, const text::Attributes& attributes)
{
    // An unbounded width: the suggested size is cut to the constraint's.
    return s.empty() ? 0 : text::suggestFrameSize(utf32FromUTF16(s), attributes, text::Extent{1e9, 0}).width;
}

// One bullet per character.
std::u16string bullets(const std::u16string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A low half directly after a high half belongs to a character already counted: "a"
        // followed by U+1F600 is three units but two bullets. An unpaired half gets a bullet of
        // its own.
        if (!(isLowSurrogate(text[i]) && i > 0 && isHighSurrogate(text[i - 1]))) {
            out += kBullet;
        }
    }
    return out;
}

} // namespace

std::u16string utf16FromUTF8(const std::string& utf8)
{
    std::u16string out;
    for (char32_t c : text::utf32(utf8)) {
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D and lower ten bits 0x200 give
            // the pair D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf8FromUTF16(const std::u16string& utf16)
{
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The length is checked before the next unit is read, so a high half at the very end falls
        // through to the replacement branch.
        if (isHighSurrogate(utf16[i]) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(utf16[i]) || isLowSurrogate(utf16[i])) {
            // UTF-8 has no form for a lone surrogate, so such a unit does not survive a trip
            // through UTF-8 and back.
            c = 0xFFFD; // half a pair
        }
        appendUtf8(out, c);
    }
    return out;
}

TextInputControl::TextInputControl(Kind kind, bool multiline) : View(kind), _multiline(multiline) {}

TextInputControl::~TextInputControl() = default;

// Drops any composition and puts the caret at the end, because the old ranges may lie beyond the
// new text. didChangeText is not called, so the delegate is not told of text set this way.
void TextInputControl::setText(const std::u16string& text)
{
    _text = text;
    _marked = TextRange{};
    _selection = TextRange{_text.size(), 0};
    setNeedsDisplay();
}

std::string TextInputControl::textUTF8() const
{
    return utf8FromUTF16(_text);
}

void TextInputControl::setTextUTF8(const std::string& utf8)
{
    setText(utf16FromUTF8(utf8));
}

void TextInputControl::setPlaceholder(const std::u16string& placeholder)
{
    _placeholder = placeholder;
    setNeedsDisplay();
}

void TextInputControl::setFont(const FontChoice& font)
{
    _font = font;
    setNeedsDisplay();
}

void TextInputControl::setTextColor(const float rgba[4])
{
    std::copy(rgba, rgba + 4, _textColor);
    setNeedsDisplay();
}

void TextInputControl::setBackgroundColor(const float rgba[4])
{
    std::copy(rgba, rgba + 4, _background);
    setNeedsDisplay();
}

void TextInputControl::setTextAlignment(int alignment)
{
    _alignment = std::clamp(alignment, 0, 2);
    setNeedsDisplay();
}

void TextInputControl::setSecureTextEntry(bool secure)
{
    _secure = secure;
    record("text.traits", {{"secure", secure ? "1" : "0"}});
    setNeedsDisplay();
}

void TextInputControl::setTraits(const TextInputTraits& traits)
{
    _traits = traits;
    record("text.traits", {{"keyboard", std::to_string(traits.keyboardType)},
                           {"return", std::to_string(traits.returnKeyType)},
                           {"autocorrection", std::to_string(traits.autocorrectionType)},
                           {"capitalization", std::to_string(traits.autocapitalizationType)}});
}

void TextInputControl::setSelectedRange(TextRange range)
{
    // The location is clamped first, which keeps the subtraction below from wrapping. In a text of
    // 5 units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    range.location = std::min(range.location, _text.size());
    range.length = std::min(range.length, _text.size() - range.location);
    _selection = range;
    setNeedsDisplay();
}

bool TextInputControl::shouldBecomeFirstResponder()
{
    return !_delegate || _delegate->shouldBeginEditing(*this);
}

bool TextInputControl::shouldResignFirstResponder()
{
    return !_delegate || _delegate->shouldEndEditing(*this);
}

void TextInputControl::didBecomeFirstResponder()
{
    record("text.begin", {{"kind", _multiline ? "view" : "field"}});
    setNeedsDisplay();
}

void TextInputControl::didResignFirstResponder()
{
    // Losing focus ends a composition by dropping only the mark; its text stays, and no change is
    // reported.
    _marked = TextRange{};
    record("text.end", {{"kind", _multiline ? "view" : "field"}});
    setNeedsDisplay();
}

// Does not ask the delegate for permission: a caller that needs shouldChangeText must ask before
// it gets here.
void TextInputControl::replace(TextRange range, const std::u16string& with, bool composing)
{
    range.location = std::min(range.location, _text.size());
    range.length = std::min(range.length, _text.size() - range.location);
    _text.replace(range.location, range.length, with);
    // Composing four units over {2, 3} marks {2, 4} and puts the caret at 6. An empty replacement
    // leaves nothing marked, which ends the composition.
    _marked = composing && !with.empty() ? TextRange{range.location, with.size()} : TextRange{};
    _selection = TextRange{range.location + with.size(), 0};
    // Called once the text and both ranges agree, since the delegate may read or change them from
    // inside this call.
    didChangeText();
    setNeedsDisplay();
}

void TextInputControl::didChangeText()
{
    record("text.change", {{"length", std::to_string(_text.size())}, {"marked", hasMarkedText() ? "1" : "0"}});
    if (_delegate) {
        _delegate->textDidChange(*this);
    }
}

void TextInputControl::insertText(const std::string& utf8)
{
    // Tested before the line feed, so a line feed that arrives during a composition replaces the
    // marked text and does not reach handleLineFeed.
    if (hasMarkedText()) {
        replace(_marked, utf16FromUTF8(utf8), false); // a commit of the composition
        return;
    }
    // When handleLineFeed returns false, the line feed goes on to the delegate and is inserted
    // like other text.
    if (utf8 == "\n" && handleLineFeed()) {
        return;
    }
    const std::u16string with = utf16FromUTF8(utf8);
    if (_delegate && !_delegate->shouldChangeText(*this, _selection, with)) {
        return;
    }
    replace(_selection, with, false);
}

void TextInputControl::deleteBackward()
{
    // Within a composition the tail of the marked text is shortened, wherever the selection is,
    // and the rest stays marked. Once nothing is left, replace clears the mark.
    if (hasMarkedText()) {
        TextRange shorter = _marked;
        std::u16string rest = _text.substr(shorter.location, shorter.length);
        rest.pop_back();
        replace(shorter, rest, true);
        return;
    }
    TextRange range = _selection;
    // A non-empty selection is deleted as it stands; only a bare caret has to look for the
    // character before it. At the start of the text there is none, and nothing is reported.
    if (range.length == 0) {
        if (range.location == 0) {
            return;
        }
        // Both halves of a pair go together. With the caret at 3 after "a" and U+1F600, units 1
        // and 2 form a pair and the range becomes {1, 2}; after three plain letters it is {2, 1}.
        const bool pair = range.location >= 2 && isLowSurrogate(_text[range.location - 1]) &&
                          isHighSurrogate(_text[range.location - 2]);
        const size_t units = pair ? 2 : 1;
        range = TextRange{range.location - units, units};
    }
    if (_delegate && !_delegate->shouldChangeText(*this, range, std::u16string())) {
        return;
    }
    replace(range, std::u16string(), false);
}

void TextInputControl::setMarkedText(const std::string& utf8)
{
    // The first call replaces the selection and later ones replace the previous composition, so
    // the interim text does not pile up. shouldChangeText is not consulted for it.
    replace(hasMarkedText() ? _marked : _selection, utf16FromUTF8(utf8), true);
}

void TextInputControl::unmarkText()
{
    if (!hasMarkedText()) {
        return;
    }
    // The text itself stays; didChangeText runs because the marked state it records has changed.
    _marked = TextRange{};
    didChangeText();
    setNeedsDisplay();
}

std::shared_ptr<text::Font> TextInputControl::fontAt(const FontChoice& font, double scale) const
{
    // The size is in pixels and at least 1. A missing name or a failed lookup gives the system
    // font at that size.
    const double size = std::max(1.0, font.size * scale);
    std::shared_ptr<text::Font> found = font.name.empty() ? nullptr : text::Font::named(font.name, size);
    return found ? found : text::Font::system(size);
}

std::u16string TextInputControl::shownText() const
{
    return _secure ? bullets(_text) : _text;
}

void TextInputControl::drawPlaceholderInRect(const Rect& rect, text::BitmapContext& context, double scale)
{
    if (_multiline || _placeholder.empty()) {
        return;
    }
    text::Attributes attributes;
    attributes.font = fontAt(_font, scale);
    std::copy(kPlaceholderGrey, kPlaceholderGrey + 4, attributes.color);
    attributes.alignment = _alignment;
    const std::u32string shown = utf32FromUTF16(_placeholder);
    const double height = text::suggestFrameSize(shown, attributes, text::Extent{0, 0}).height;
    // Centred vertically: a 20-pixel line in a 60-pixel rect starts 20 pixels down. A rect lower
    // than the line starts it at the rect's top, not above it.
    const double top = rect.y * scale + std::max(0.0, rect.height * scale - height) / 2;
    context.drawText(shown, attributes, rect.x * scale, top, rect.width * scale, std::max(height, 1.0));
}

void TextInputControl::layoutSubviews()
{
    redraw();
}

// The whole control into its content image: background, then the placeholder or the text with
// its caret and the marked text's underline.
void TextInputControl::redraw()
{
    const double scale = device::mainScreen().scale;
    const int widthPx = static_cast<int>(std::lround(frame().width * scale));
    const int heightPx = static_cast<int>(std::lround(frame().height * scale));
    // A side that is empty or over the bitmap limit gets an empty image, before any buffer is
    // sized from it.
    if (widthPx <= 0 || heightPx <= 0 || widthPx > text::BitmapContext::kMaxSide ||
        heightPx > text::BitmapContext::kMaxSide) {
        setContentImage(0, 0, {});
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(widthPx) * static_cast<size_t>(heightPx) * 4);
    // The background multiplied by its alpha, worked out once for all pixels.
    const uint8_t fill[4] = {static_cast<uint8_t>(std::lround(_background[0] * _background[3] * 255)),
                             static_cast<uint8_t>(std::lround(_background[1] * _background[3] * 255)),
                             static_cast<uint8_t>(std::lround(_background[2] * _background[3] * 255)),
                             static_cast<uint8_t>(std::lround(_background[3] * 255))};
    for (size_t i = 0; i < pixels.size(); i += 4) {
        std::copy(fill, fill + 4, &pixels[i]);
    }
    std::unique_ptr<text::BitmapContext> context = text::BitmapContext::create(pixels.data(), widthPx, heightPx);
    const bool editing = isFirstResponder();
    const Rect rect = editing ? editingRectForBounds(bounds()) : textRectForBounds(bounds());
    text::Attributes attributes;
    attributes.font = fontAt(_font, scale);
    std::copy(_textColor, _textColor + 4, attributes.color);
    // A single line is aligned through x0 below, which the caret and underline also start from.
    // Passing the alignment on here as well would apply it twice.
    attributes.alignment = _multiline ? _alignment : 0;
    const std::u16string shown = shownText();
    // Measured on fixed letters, so the caret has a height even when the text is empty.
    const double lineHeight = text::suggestFrameSize(U"Ag", attributes, text::Extent{0, 0}).height;

    if (shown.empty() && context) {
        drawPlaceholderInRect(rect, *context, scale);
    }
    // Single line: one line centred vertically, placed by the alignment; multi-line: wrapped
    // from the top.
    const double left = rect.x * scale;
    const double width = rect.width * scale;
    const double textW = textWidth(shown, attributes);
    double x0 = left;
    double top = rect.y * scale;
    if (!_multiline) {
        // With left 10, width 200 and text 80 wide, the line starts at 70 when centred, at 130
        // when right-aligned and at 10 otherwise.
        x0 = _alignment == 1 ? left + (width - textW) / 2 : _alignment == 2 ? left + width - textW : left;
        top = rect.y * scale + std::max(0.0, rect.height * scale - lineHeight) / 2;
    }
    if (!shown.empty() && context) {
        if (_multiline) {
            context->drawText(utf32FromUTF16(shown), attributes, left, top, width, rect.height * scale);
        } else {
            // The box is a pixel wider than the measured text, which leaves slack for rounding.
            context->drawText(utf32FromUTF16(shown), attributes, x0, top, std::max(textW, 1.0) + 1, lineHeight);
        }
    }
    // Positions along the last line: single line exact, multi-line from the last line feed.
    auto xAt = [&](size_t unit) {
        // Measures the text before the unit in the form it is drawn, so with secure entry the
        // caret follows the bullets and not the hidden letters.
        const std::u16string before = _secure ? bullets(_text.substr(0, unit)) : _text.substr(0, unit);
        const size_t lineStart = _multiline ? before.rfind(u'\n') : std::u16string::npos;
        const std::u16string line = lineStart == std::u16string::npos ? before : before.substr(lineStart + 1);
        return (_multiline ? left : x0) + textWidth(line, attributes);
    };
    auto lineTop = [&](size_t unit) {
        if (!_multiline) {
            return top;
        }
        // Each line feed before the unit moves it one line down: in "ab\ncd\n" position 6 is two
        // lines below the top, and xAt puts it at the left edge. The unit must not exceed the
        // text's length.
        const size_t feeds = static_cast<size_t>(std::count(_text.begin(), _text.begin() + static_cast<long>(unit), u'\n'));
        return top + static_cast<double>(feeds) * lineHeight;
    };
    // Fills a rectangle with the text colour, overwriting what is there without blending. The
    // edges are rounded and then clamped to the image, so a bar partly or wholly outside is cut
    // and the pixel index stays in range.
    auto bar = [&](double x, double y, double w, double h) {
        const int x1 = std::clamp(static_cast<int>(std::lround(x)), 0, widthPx);
        const int x2 = std::clamp(static_cast<int>(std::lround(x + w)), 0, widthPx);
        const int y1 = std::clamp(static_cast<int>(std::lround(y)), 0, heightPx);
        const int y2 = std::clamp(static_cast<int>(std::lround(y + h)), 0, heightPx);
        for (int py = y1; py < y2; ++py) {
            for (int px = x1; px < x2; ++px) {
                uint8_t* p = &pixels[(static_cast<size_t>(py) * static_cast<size_t>(widthPx) + static_cast<size_t>(px)) * 4];
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(std::lround(_textColor[c] * _textColor[3] * 255));
                }
                p[3] = static_cast<uint8_t>(std::lround(_textColor[3] * 255));
            }
        }
    };
    if (hasMarkedText() && !_secure) {
        const double from = xAt(_marked.location);
        const double to = xAt(_marked.end());
        // The underline takes the lowest pixels of the line: with the line top at 10, height 20
        // and scale 2, it covers rows 28 and 29.
        bar(from, lineTop(_marked.location) + lineHeight - std::max(1.0, scale), to - from, std::max(1.0, scale));
    }
    if (editing) {
        // The caret stands at the end of the selection, held to the text's length because lineTop
        // counts up to it.
        const size_t caret = std::min(_selection.end(), _text.size());
        bar(xAt(caret), lineTop(caret), std::max(1.0, scale), lineHeight);
    }
    // Handed over last, since both the text context and bar write straight into this buffer.
    setContentImage(widthPx, heightPx, std::move(pixels));
}

} // namespace host::ui
