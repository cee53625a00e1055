/*
 * Provides the platform's device services: text bitmaps, screen density, accelerometer control and
 * alerts. Text takes the longest path: the font is resolved, the string measured or shrunk to its
 * box, the bitmap sized and allocated, then stroke and fill are drawn into it and the pixels
 * handed over as Data. Accelerometer calls go to the shared dispatcher.
 */
#include "platform/Device.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "host/app/Device.h"
#include "host/display/AlertView.h"
#include "host/display/TextRenderer.h"
#include "platform/ios/KTAccelerometerDispatcher.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kite {

namespace {

using host::text::Attributes;
using host::text::Extent;

// Negative means not computed yet; getDPI fills it once.
int s_dpi = -1;

// "fonts/gooddog.ttf" is the font gooddog.
std::string fontNameOf(const std::string& path)
{
    std::string name = path;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    const size_t dot = name.rfind('.');
    // A dot at the very start is part of the name, so ".ttf" stays whole, while "a.b.ttf" loses
    // only its last part.
    if (dot != std::string::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return name;
}

// The low four bits hold the horizontal alignment. The renderer numbers it differently: 2 (right)
// stays 2, but 3 (centre) becomes 1.
int textAlignmentForAlign(Device::AlignmentCode align)
{
    switch (align & 0x0F) {
    case 2: return 2;
    case 3: return 1;
    default: return 0;
    }
}

// For a box of 200 and text of 120, right alignment starts at 80 and centre at 40.
float horizontalOffsetForAlign(Device::AlignmentCode align, float boxWidth, float textWidth)
{
    switch (align & 0x0F) {
    case 2: return boxWidth - textWidth;
    case 3: return (boxWidth - textWidth) / 2;
    default: return 0;
    }
}

// A box side in whole pixels: negative (and NaN) counts as 0.
unsigned boxSide(float value)
{
    if (!(value > 0)) {
        return 0;
    }
    // Converting a float beyond the unsigned range is undefined, so it is capped first. Fractions
    // are dropped: 99.7 gives 99.
    return value >= 4294967295.0f ? UINT_MAX : static_cast<unsigned>(value);
}

Attributes attributedStringWithFontSize(const Attributes& string, int size)
{
    // Works on a copy, so the caller's attributes keep their font.
    Attributes copy = string;
    copy.font = string.font->withSize(size);
    return copy;
}

// Lowers the font size from the font's own until the text fits (cw, ch); a missing side takes
// the first measured size. Returns the fitted size, rounded up, and the size reached.
Extent shrinkAttributedString(Attributes& string, const std::u32string& text, bool wrap, int& fontSize, float cw,
                              float ch)
{
    // One more than the box on both sides, so the loop runs at least once. The size starts one
    // above the font's own because each pass lowers it first: a 20 point font is measured at 20,
    // then 19, and so on until it fits.
    Extent fitted{cw + 1.0, ch + 1.0};
    int size = static_cast<int>(string.font->pointSize()) + 1;
    while (fitted.width > cw || fitted.height > ch) {
        size -= 1;
        // Even size 0 gave nothing measurable; the empty extent makes the caller return no bitmap.
        if (size < 0) {
            fitted = Extent{};
            break;
        }
        string = attributedStringWithFontSize(string, size);
        const Extent measured = wrap ? host::text::boundingRect(text, string, Extent{cw, 10000})
                                     : host::text::suggestFrameSize(text, string, Extent{10000, 10000});
        // An empty measurement is no fit: fitted keeps its old value, and the next smaller size is
        // tried.
        if (measured.width == 0 || measured.height == 0) {
            continue;
        }
        if (cw <= 0) {
            cw = static_cast<float>(measured.width);
        }
        if (ch <= 0) {
            ch = static_cast<float>(measured.height);
        }
        fitted = measured;
        // There is no smaller size to try, so this measurement stands even if it exceeds the box.
        if (size == 0) {
            break;
        }
    }
    fontSize = size;
    return Extent{std::ceil(static_cast<float>(fitted.width)), std::ceil(static_cast<float>(fitted.height))};
}

void setColor(float out[4], const Color3B& rgb, uint8_t alpha)
{
    out[0] = rgb.r / 255.0f;
    out[1] = rgb.g / 255.0f;
    out[2] = rgb.b / 255.0f;
    out[3] = alpha / 255.0f;
}

} // namespace

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, AlignmentCode align,
                                   int& width, int& height, bool& hasPremultipliedAlpha)
{
    // Each early return gives empty Data and leaves width, height and hasPremultipliedAlpha as the
    // caller had them.
    if (!text) {
        return Data();
    }
    const int requestedSize = textDefinition._fontSize;
    std::shared_ptr<host::text::Font> font =
        host::text::Font::named(fontNameOf(textDefinition._fontName), requestedSize);
    // An unknown font name falls back to the system font at the same size.
    if (!font) {
        font = host::text::Font::system(requestedSize);
    }
    if (!font) {
        return Data();
    }
    std::u32string string;
    if (!StringUtils::UTF8ToUTF32(text, string)) {
        return Data();
    }
    Attributes attributes;
    attributes.font = font;
    attributes.alignment = textAlignmentForAlign(align);
    attributes.lineSpacing = textDefinition._lineSpacing;
    setColor(attributes.color, textDefinition._fontFillColor, textDefinition._fontAlpha);

    // A side of 0 means unbounded: the text then decides that side of the bitmap.
    const unsigned boxWidth = boxSide(textDefinition._dimensions.width);
    const unsigned boxHeight = boxSide(textDefinition._dimensions.height);
    const int overflow = textDefinition._overflow;
    int fontSize = requestedSize;
    float tw = 0;
    float th = 0;
    if (overflow == 2) {
        const Extent fitted = shrinkAttributedString(attributes, string, textDefinition._enableWrap, fontSize,
                                                     static_cast<float>(boxWidth), static_cast<float>(boxHeight));
        tw = static_cast<float>(fitted.width);
        th = static_cast<float>(fitted.height);
    } else {
        Extent constraint;
        constraint.width = boxWidth ? boxWidth : 10000.0;
        // Without wrapping, overflow 1 lets a line run past the box. A 200 by 50 box is measured
        // in 10000 by 10000, yet the bitmap stays 200 by 50.
        if (overflow == 1 && !textDefinition._enableWrap) {
            constraint.width = 10000;
        }
        constraint.height = (boxHeight == 0 || overflow == 1) ? 10000.0 : boxHeight;
        const Extent measured = host::text::boundingRect(string, attributes, constraint);
        tw = std::ceil(static_cast<float>(measured.width));
        th = std::ceil(static_cast<float>(measured.height));
    }
    if (tw <= 0 || th <= 0) {
        return Data();
    }
    // A given side wins over the measured one: a 200 by 0 box around text of 120 by 31 makes a 200
    // by 31 bitmap.
    const uint64_t w = boxWidth ? boxWidth : static_cast<uint64_t>(tw);
    const uint64_t h = boxHeight ? boxHeight : static_cast<uint64_t>(th);

    // The high four bits place the text vertically: 3 centres, 2 puts it at the bottom, anything
    // else at the top. With code 0x33, a height of 100 and text of 40, top is 30.
    const float top = (align >> 4) == 3 ? (h - th) / 2.0f : ((align >> 4) == 2 ? h - th : 0.0f);
    const float left = horizontalOffsetForAlign(align, static_cast<float>(w), tw);

    // W x 4 x H in 64 bits: a box too large for memory is no bitmap, not a wrapped size.
    if (w > INT_MAX || h > INT_MAX || w * 4 > UINT64_MAX / h) {
        return Data();
    }
    const uint64_t bytes = w * 4 * h;
    // No bitmap context takes a side beyond the platform's limit; nothing is allocated for one.
    const uint64_t maxSide = host::text::BitmapContext::kMaxSide;
    // Zeroed memory leaves every pixel the text does not touch transparent.
    auto* buffer = (w <= maxSide && h <= maxSide && bytes <= SIZE_MAX)
                       ? static_cast<unsigned char*>(calloc(static_cast<size_t>(bytes), 1))
                       : nullptr;
    std::unique_ptr<host::text::BitmapContext> context =
        buffer ? host::text::BitmapContext::create(buffer, static_cast<int>(w), static_cast<int>(h)) : nullptr;
    // Covers a refused size, a failed allocation and a failed context alike; freeing a null buffer
    // does nothing.
    if (!context) {
        free(buffer);
        return Data();
    }
    if (textDefinition._stroke._strokeEnabled) {
        Attributes stroke = attributes;
        // Back to the unshrunk font, so that under overflow 2 the stroke is fitted from the full
        // size by itself.
        stroke.font = font;
        setColor(stroke.strokeColor, textDefinition._stroke._strokeColor, textDefinition._stroke._strokeAlpha);
        // The renderer takes the stroke width as a percentage of the font size; the test avoids
        // dividing by zero.
        stroke.strokeWidth = fontSize != 0 ? textDefinition._stroke._strokeSize / fontSize * 100.0 : 0.0;
        if (overflow == 2) {
            int strokeSize = fontSize;
            shrinkAttributedString(stroke, string, textDefinition._enableWrap, strokeSize, static_cast<float>(w),
                                   static_cast<float>(h));
        }
        // Drawn before the fill, so that the fill lies on top of the stroke.
        context->drawText(string, stroke, left, top, tw, th);
    }
    context->drawText(string, attributes, left, top, tw, th);

    height = static_cast<int>(h);
    width = static_cast<int>(w);
    hasPremultipliedAlpha = true;
    Data data;
    // No free follows on this path, because the pixels now belong to the returned Data.
    data.fastSet(buffer, static_cast<ssize_t>(bytes));
    return data;
}

int Device::getDPI()
{
    if (s_dpi < 0) {
        const double scale = host::device::mainScreen().scale;
        const int idiom = host::device::idiom();
        const double dotsPerPoint = idiom == 1 ? 132 : (idiom == 0 ? 163 : 160);
        // Scale 2 with idiom 0 gives 326. The result is cached, so later screen changes do not
        // alter it.
        s_dpi = static_cast<int>(scale * dotsPerPoint);
    }
    return s_dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispatcher()->setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispatcher()->setAccelerometerInterval(interval);
}

void MessageBox(const char* msg, const char* title)
{
    host::ui::AlertView alert;
    // A null title or message is flagged as absent, which keeps it distinct from an empty one; the
    // strings below still need a non-null source.
    alert.hasTitle = title != nullptr;
    alert.hasMessage = msg != nullptr;
    alert.title = title ? title : "";
    alert.message = msg ? msg : "";
    alert.cancelButtonTitle = "OK";
    host::ui::showAlert(alert);
}

} // namespace kite
