/*
 * Builds a full-screen test advertisement out of four child views and routes its taps to two
 * callbacks. The constructor lays the children out, and drawLabel rasterises each text into a
 * bitmap sized from its view's current frame, so a frame has to be set before its text. Later
 * calls to setSecondsLeft redraw only the countdown. The close button's rectangle comes from one
 * function used for both layout and hit testing, which keeps the two in step.
 */
#include "host/services/TestAdView.h"

#include "host/app/Device.h"
#include "host/display/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace host::ads {

namespace {

constexpr double kCloseSide = 44;
constexpr double kCloseInset = 34; // from the right edge and below the safe area's top, to the centre
const float kWhite[4] = {1, 1, 1, 1};
const float kGrey[4] = {0.75f, 0.75f, 0.78f, 1};

void fill(ui::View& view, float r, float g, float b)
{
    view.placeholderRGBA[0] = r;
    view.placeholderRGBA[1] = g;
    view.placeholderRGBA[2] = b;
    view.placeholderRGBA[3] = 1;
}

} // namespace

void drawLabel(ui::View& view, const std::string& text, double pointSize, const float rgba[4], bool bold)
{
    const double scale = device::mainScreen().scale;
    const int width = static_cast<int>(std::lround(view.frame().width * scale));
    const int height = static_cast<int>(std::lround(view.frame().height * scale));
    // Negative sizes become 0 before the cast, which would otherwise turn them into huge counts;
    // each pixel takes four bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4);
    std::unique_ptr<text::BitmapContext> context = text::BitmapContext::create(pixels.data(), width, height);
    if (!context) {
        // An empty image takes the place of whatever text the view was given before.
        view.setContentImage(0, 0, {});
        return;
    }
    text::Attributes attributes;
    attributes.font = bold ? text::Font::boldSystem(pointSize * scale) : text::Font::system(pointSize * scale);
    attributes.alignment = 1;
    std::copy(rgba, rgba + 4, attributes.color);
    const std::u32string line = text::utf32(text);
    const double textHeight = text::boundingRect(line, attributes, text::Extent{static_cast<double>(width), 0}).height;
    // Centres the line vertically: 80 pixels of text in a 96-pixel view start at 8, and text
    // taller than the view starts at 0 instead of above it.
    context->drawText(line, attributes, 0, std::max(0.0, (height - textHeight) / 2), width, std::max(textHeight, 1.0));
    view.setContentImage(width, height, std::move(pixels));
}

TestAdView::TestAdView(const std::string& kind, const std::string& placement, int seconds,
                       std::function<void()> onClose, std::function<void()> onClick)
    : _onClose(std::move(onClose)), _onClick(std::move(onClick))
{
    const device::Screen screen = device::mainScreen();
    setFrame(ui::Rect{0, 0, screen.widthPt, screen.heightPt});
    fill(*this, 0.1f, 0.1f, 0.12f);
    for (ui::View* part : {&_title, &_detail, &_countdown, &_close}) {
        part->userInteraction = false; // every touch lands on the ad itself
        addSubview(part);
    }
    const double w = screen.widthPt;
    const double h = screen.heightPt;
    _title.setFrame(ui::Rect{0, h * 0.38, w, 48});
    drawLabel(_title, "Test ad", 34, kWhite, true);
    _detail.setFrame(ui::Rect{0, h * 0.38 + 52, w, 26});
    drawLabel(_detail, kind + (placement.empty() ? "" : " - " + placement), 17, kGrey, false);
    _countdown.setFrame(ui::Rect{w / 2 - 60, h * 0.55, 120, 64});
    _close.setFrame(closeButtonFrame());
    fill(_close, 0.32f, 0.32f, 0.36f);
    drawLabel(_close, "X", 22, kWhite, true);
    setSecondsLeft(seconds);
}

void TestAdView::setSecondsLeft(int seconds)
{
    seconds = std::max(seconds, 0);
    // The field starts at -1 and the clamped value is never below 0, so the first call always
    // draws; repeating a value costs no redraw.
    if (seconds != _seconds) {
        _seconds = seconds;
        drawLabel(_countdown, std::to_string(seconds), 48, kWhite, true);
    }
}

ui::Rect TestAdView::closeButtonFrame()
{
    const device::Screen screen = device::mainScreen();
    const device::Insets safe = device::safeAreaInsets();
    // On a screen 390 points wide with a top inset of 47, the origin is 390 - 34 - 22 = 334 across
    // and 47 + 34 - 22 = 59 down.
    return ui::Rect{screen.widthPt - kCloseInset - kCloseSide / 2, safe.top + kCloseInset - kCloseSide / 2, kCloseSide,
                    kCloseSide};
}

void TestAdView::touchesEnded(const std::vector<ui::Touch>& touches)
{
    const ui::Rect button = closeButtonFrame();
    // Only the first touch of the batch acts, so two fingers lifted together cannot both close and
    // click.
    for (const ui::Touch& touch : touches) {
        // The close button's edges count as the button.
        const bool onClose = touch.x >= button.x && touch.x <= button.x + button.width && touch.y >= button.y &&
                             touch.y <= button.y + button.height;
        const std::function<void()>& action = onClose ? _onClose : _onClick;
        if (action) {
            action();
        }
        return;
    }
}

} // namespace host::ads
