/*
 * Keeps alerts in a queue whose front is the one on screen, and draws that one as an overlay over
 * the key window. showAlert presents at once only if the queue was empty; otherwise the alert
 * waits until dismissVisibleAlert pops the one before it. A tap on the button strip does not
 * dismiss directly but posts the dismissal to the main queue. The queue, overlay and counter are
 * shared without a lock, so calls belong on the main thread.
 */
#include "host/AlertView.h"

#include "host/AppDiagnostics.h"
#include "host/Device.h"
#include "host/RunLoop.h"
#include "host/TextRenderer.h"
#include "host/View.h"
#include "host/Window.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace host::ui {

namespace {

// Decodes by lead byte, then adds six bits for each following byte. C3 A9 starts with c = 3 and
// ends as (3 << 6) | 0x29 = 0xE9.
std::u32string utf32(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        char32_t c = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        }
        // The length test comes before any following byte is read, so a sequence cut off by the
        // end of the string is broken, not read past. A stray 80 to BF, or a lead from F8 up, is
        // broken too.
        bool valid = lead < 0x80 || (lead >= 0xC0 && lead < 0xF8 && i + extra < utf8.size());
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // A broken sequence stands for one replacement character and costs one byte.
        out.push_back(valid ? c : U'\uFFFD');
        i += valid ? extra + 1 : 1;
    }
    return out;
}

// The system face in bold when one is installed under the usual PostScript name.
std::shared_ptr<text::Font> boldSystemFont(double size)
{
    std::shared_ptr<text::Font> regular = text::Font::system(size);
    if (!regular) {
        return nullptr;
    }
    // PostScript names hold no spaces: the family "DejaVu Sans" is looked up as "DejaVuSans-Bold".
    // If that face is missing, the regular one is returned.
    std::string postscript = regular->family();
    postscript.erase(std::remove(postscript.begin(), postscript.end(), ' '), postscript.end());
    std::shared_ptr<text::Font> bold = text::Font::named(postscript + "-Bold", size);
    return bold ? bold : regular;
}

// Dims the window and shows the alert's box; the box's bottom strip is its button. It covers
// the whole window, so every touch lands here while it is up.
class AlertOverlay : public View {
public:
    static constexpr double kBoxWidth = 270;
    static constexpr double kBoxHeight = 140;
    static constexpr double kButtonHeight = 44;
    static constexpr double kMargin = 16;
    static constexpr double kTextPadding = 20; // above the title and below the message
    static constexpr double kTitleGap = 4;
    static constexpr double kTitleSize = 17;
    static constexpr double kMessageSize = 13;
    static constexpr double kButtonSize = 17;

    AlertOverlay(const Rect& bounds, const AlertView& alert)
    {
        setFrame(bounds);
        placeholderRGBA[3] = 0.4f; // a dimmed black veil
        // Leaves at least 10 points free on each side: a window 280 wide gets a box of 260, one
        // 320 wide the full 270.
        const double width = std::min(kBoxWidth, bounds.width - 20);
        box.placeholderRGBA[0] = box.placeholderRGBA[1] = box.placeholderRGBA[2] = 0.95f;
        box.placeholderRGBA[3] = 1;
        box.userInteraction = false;
        layOut(bounds, width, alert);
        addSubview(&box);
    }

    void touchesEnded(const std::vector<Touch>& touches) override;

    View box;

private:
    struct Block {
        std::u32string text;
        text::Attributes attributes;
        double height = 0; // pixels
    };

    void layOut(const Rect& bounds, double width, const AlertView& alert);
};

// Measures the text, sizes the box from it, then paints text, hairline and button title into one
// bitmap. Frames are in points, while fonts, text heights and drawing positions are in pixels,
// hence the conversions by scale.
void AlertOverlay::layOut(const Rect& bounds, double width, const AlertView& alert)
{
    const double scale = device::mainScreen().scale;
    // At scale 2 a box 270 wide leaves (270 - 32) * 2 = 476 pixels. The floor of 1 keeps the width
    // positive in a very narrow window.
    const double textWidth = std::max(1.0, (width - 2 * kMargin) * scale);
    std::vector<Block> blocks;
    auto add = [&](const std::string& utf8, std::shared_ptr<text::Font> font) {
        Block block;
        block.text = utf32(utf8);
        block.attributes.font = std::move(font);
        block.attributes.alignment = 1;
        block.height = text::boundingRect(block.text, block.attributes, text::Extent{textWidth, 0}).height;
        blocks.push_back(std::move(block));
    };
    if (alert.hasTitle && !alert.title.empty()) {
        add(alert.title, boldSystemFont(kTitleSize * scale));
    }
    if (alert.hasMessage && !alert.message.empty()) {
        add(alert.message, text::Font::system(kMessageSize * scale));
    }
    double textHeight = 0;
    for (const Block& block : blocks) {
        // The gap is added only once there is text above: at scale 2, heights of 40 and 32 sum to
        // 40 + 32 + 8 = 80.
        textHeight += block.height + (textHeight > 0 ? kTitleGap * scale : 0);
    }
    // Text taller than the box grows it, as far as the window goes.
    const double wanted = std::max(kBoxHeight, textHeight / scale + 2 * kTextPadding + kButtonHeight);
    const double height = std::min(wanted, bounds.height);
    box.setFrame(Rect{(bounds.width - width) / 2, (bounds.height - height) / 2, width, height});

    const int widthPx = static_cast<int>(std::lround(width * scale));
    const int heightPx = static_cast<int>(std::lround(height * scale));
    // The frame is already set, so a box without an image still has its place and its button
    // strip.
    if (widthPx <= 0 || heightPx <= 0) {
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(widthPx) * static_cast<size_t>(heightPx) * 4);
    std::unique_ptr<text::BitmapContext> context = text::BitmapContext::create(pixels.data(), widthPx, heightPx);
    if (!context) {
        return;
    }
    const double stripTop = (height - kButtonHeight) * scale;
    // Centres the text above the strip but never starts it higher than the padding. At scale 2
    // with a box of 140, stripTop is 192, and 80 pixels of text start at 56.
    double y = std::max(kTextPadding * scale, (stripTop - textHeight) / 2);
    for (const Block& block : blocks) {
        // When the window limits the box, a block is cut at the strip, and one that would start
        // below it is not drawn.
        const double visible = std::min(block.height, stripTop - y);
        if (visible > 0) {
            context->drawText(block.text, block.attributes, kMargin * scale, y, textWidth, visible);
        }
        y += block.height + kTitleGap * scale;
    }
    // A hairline over the button strip.
    const int separatorRow = std::clamp(static_cast<int>(std::lround(stripTop)), 0, heightPx - 1);
    for (int x = 0; x < widthPx; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(separatorRow) * static_cast<size_t>(widthPx) +
                              static_cast<size_t>(x)) * 4];
        p[0] = p[1] = p[2] = 190;
        p[3] = 255;
    }
    text::Attributes button;
    button.font = text::Font::system(kButtonSize * scale);
    button.alignment = 1;
    button.color[0] = 0;
    button.color[1] = 122 / 255.0f;
    button.color[2] = 1;
    const std::u32string buttonTitle = utf32(alert.cancelButtonTitle);
    const double buttonHeight = text::boundingRect(buttonTitle, button, text::Extent{textWidth, 0}).height;
    context->drawText(buttonTitle, button, kMargin * scale, stripTop + (kButtonHeight * scale - buttonHeight) / 2,
                      textWidth, std::max(buttonHeight, 1.0));
    // The context draws straight into pixels, so all drawing has to be done before the buffer is
    // handed over.
    box.setContentImage(widthPx, heightPx, std::move(pixels));
}

std::deque<AlertView> s_queue; // front: the visible one
// Owns the overlay; the window is given only a raw pointer.
std::unique_ptr<AlertOverlay> s_overlay;
unsigned s_shown = 0; // counts alerts put on screen

// Expects the front alert not to be on screen yet. Without a key window no overlay is made, yet
// the alert still counts as visible and holds up the queue until dismissVisibleAlert is called.
void present()
{
    if (s_queue.empty()) {
        return;
    }
    const AlertView& alert = s_queue.front();
    ++s_shown;
    record("alert.show", {{"title", alert.hasTitle ? alert.title : ""},
                          {"message", alert.hasMessage ? alert.message : ""},
                          {"button", alert.cancelButtonTitle}});
    // The platform cancels touches in progress when an alert comes up.
    cancelActiveTouches();
    if (Window* window = Window::keyWindow()) {
        s_overlay = std::make_unique<AlertOverlay>(window->bounds(), alert);
        window->addSubview(s_overlay.get());
    }
}

// Only the strip reacts, edges included. In a 320 x 480 window a box of 270 x 140 sits at (25,
// 170), so a touch counts from y 266 to 310.
void AlertOverlay::touchesEnded(const std::vector<Touch>& touches)
{
    const Rect& b = box.frame();
    for (const Touch& t : touches) {
        if (t.x >= b.x && t.x <= b.x + b.width && t.y >= b.y + b.height - kButtonHeight && t.y <= b.y + b.height) {
            // The overlay goes after the touch report that hit it has been delivered.
            userInteraction = false;
            // Remembers which alert was tapped. If it is dismissed some other way and the next one
            // comes up before the posted call runs, the counts differ and the new alert stays.
            const unsigned tapped = s_shown;
            dispatchMain([tapped] {
                if (tapped == s_shown) {
                    dismissVisibleAlert();
                }
            });
            return;
        }
    }
}

} // namespace

void showAlert(const AlertView& alert)
{
    s_queue.push_back(alert);
    if (s_queue.size() == 1) {
        present();
    }
}

// The pointer holds until this alert is dismissed; adding to the back of a deque does not move its
// elements.
const AlertView* visibleAlert()
{
    return s_queue.empty() ? nullptr : &s_queue.front();
}

// Leaves out the alert on screen: three queued give 2. The test also keeps an empty queue from
// wrapping below zero.
size_t pendingAlertCount()
{
    return s_queue.size() > 1 ? s_queue.size() - 1 : 0;
}

// The title is recorded before the pop destroys it, and the old overlay goes before present puts
// up the next.
void dismissVisibleAlert()
{
    if (s_queue.empty()) {
        return;
    }
    record("alert.dismiss", {{"title", s_queue.front().title}});
    s_queue.pop_front();
    s_overlay.reset(); // leaves the window; the touch report that got here has been read
    present();
}

} // namespace host::ui
