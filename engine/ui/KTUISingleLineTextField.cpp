/*
 * Draws the field's placeholder in its own font and colour, and supplies the inset shared with the
 * multi-line control. The padding is worked out from the current GL view at each call, so the text
 * rectangles follow a change of scale.
 */
#include "ui/KTUISingleLineTextField.h"

#include "host/display/TextRenderer.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <cmath>

double editBoxTextPadding()
{
    const kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    if (!view || view->getContentScaleFactor() <= 0) {
        // Without a usable view the design value serves as points directly.
        return 5;
    }
    return 5.0 * view->getScaleX() / view->getContentScaleFactor();
}

host::ui::Rect insetBy(const host::ui::Rect& bounds, double padding)
{
    // A padding of 5 turns 100 x 8 into 90 x 0; the limit at 0 keeps small boxes from getting a
    // negative size.
    return host::ui::Rect{bounds.x + padding, bounds.y + padding, std::max(0.0, bounds.width - 2 * padding),
                          std::max(0.0, bounds.height - 2 * padding)};
}

KTUISingleLineTextField::KTUISingleLineTextField(const host::ui::Rect& frame)
{
    setFrame(frame);
}

void KTUISingleLineTextField::setPlaceholderTextColor(const float rgba[4])
{
    // Copied, because the caller's array may be a local one.
    std::copy(rgba, rgba + 4, _placeholderTextColor);
    setNeedsDisplay();
}

void KTUISingleLineTextField::setPlaceholderFont(const FontChoice& font)
{
    _placeholderFont = font;
    setNeedsDisplay();
}

void KTUISingleLineTextField::drawPlaceholderInRect(const host::ui::Rect& rect, host::text::BitmapContext& context,
                                                    double scale)
{
    if (placeholder().empty()) {
        return;
    }
    host::text::Attributes attributes;
    attributes.font = fontAt(_placeholderFont, scale);
    std::copy(_placeholderTextColor, _placeholderTextColor + 4, attributes.color);
    attributes.alignment = textAlignment();
    const std::u32string shown = host::text::utf32(host::ui::utf8FromUTF16(placeholder()));
    // The font is already scaled, so the measured height is in pixels and is divided back to
    // points for the centring.
    const double height = host::text::suggestFrameSize(shown, attributes, host::text::Extent{0, 0}).height / scale;
    // At scale 2 a measured 34 pixels is 17 points; in a rectangle 30 high the offset is ceil(13 /
    // 2) = 7 points, drawn at 14 pixels below its top. Text taller than the rectangle starts at
    // the top.
    const double top = rect.y + std::ceil(std::max(rect.height - height, 0.0) / 2);
    context.drawText(shown, attributes, rect.x * scale, top * scale, rect.width * scale, std::max(height * scale, 1.0));
}

host::ui::Rect KTUISingleLineTextField::textRectForBounds(const host::ui::Rect& bounds) const
{
    return insetBy(bounds, editBoxTextPadding());
}

host::ui::Rect KTUISingleLineTextField::editingRectForBounds(const host::ui::Rect& bounds) const
{
    return insetBy(bounds, editBoxTextPadding());
}
