/*
 * Keeps alerts in a queue and shows the front one as an overlay on the key window, its box drawn
 * once into an image. showAlert() appends and presentFront() brings up the front entry if none is
 * up. A tap, a dismissal by the program and a touch on a button cell all end in finish(), which
 * removes the entry, tells its owner and presents the next. The queue, the overlay and s_presented
 * are file-wide state that must change together.
 */
#include "host/display/AlertView.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/TextRenderer.h"
#include "host/display/View.h"
#include "host/display/Window.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace host::ui {

// The position in this list is the button index used for drawing, hit testing and the completion.
// With "OK" as cancel title and "Later" as other title, OK is 0 and Later 1; without a cancel
// title Later is 0.
std::vector<std::string> AlertView::buttons() const
{
    std::vector<std::string> all;
    if (!cancelButtonTitle.empty()) {
        all.push_back(cancelButtonTitle);
    }
    all.insert(all.end(), otherButtonTitles.begin(), otherButtonTitles.end());
    return all;
}

namespace {

// Dims the window and shows the alert's box; the box's bottom strip holds its buttons, two side
// by side in one row, three or more one row each. It covers the whole window, so every touch
// lands here while it is up.
class AlertOverlay : public View {
public:
    static constexpr double kBoxWidth = 270;
    // Includes the 44 points of one button row, so layOut() takes that row off before adding the
    // real strip.
    static constexpr double kBoxHeight = 140; // with one row of buttons
    static constexpr double kButtonHeight = 44;
    static constexpr double kMargin = 16;
    static constexpr double kTextPadding = 20; // above the title and below the message
    static constexpr double kTitleGap = 4;
    static constexpr double kTitleSize = 17;
    static constexpr double kMessageSize = 13;
    static constexpr double kButtonSize = 17;

    // The button titles are copied before the body runs because layOut() already needs them to
    // count rows.
    AlertOverlay(const Rect& bounds, const AlertView& alert) : _buttons(alert.buttons())
    {
        setFrame(bounds);
        placeholderRGBA[3] = 0.4f; // a dimmed black veil
        // Leaves at least 10 points at either side: a 320-point window gives the full 270, a
        // 280-point window 260.
        const double width = std::min(kBoxWidth, bounds.width - 20);
        box.placeholderRGBA[0] = box.placeholderRGBA[1] = box.placeholderRGBA[2] = 0.95f;
        box.placeholderRGBA[3] = 1;
        // The overlay itself matches touches against the button cells, so the box takes none.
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

    // Two buttons share one row, three take three rows, and none leaves no strip at all.
    int rows() const
    {
        return _buttons.empty() ? 0 : _buttons.size() <= 2 ? 1 : static_cast<int>(_buttons.size());
    }
    // Button i's cell in the box's points.
    Rect cell(size_t i) const
    {
        // Reads the box's frame, so it holds only after layOut() has set it. In a box 270 wide and
        // 140 high with two buttons, button 1 gets x 135, y 96, width 135, height 44.
        const Rect& b = box.frame();
        const double stripTop = b.height - rows() * kButtonHeight;
        if (rows() == 1) {
            const double w = b.width / static_cast<double>(_buttons.size());
            return Rect{w * static_cast<double>(i), stripTop, w, kButtonHeight};
        }
        return Rect{0, stripTop + kButtonHeight * static_cast<double>(i), b.width, kButtonHeight};
    }
    void layOut(const Rect& bounds, double width, const AlertView& alert);
    void drawButtons(uint8_t* pixels, int widthPx, int heightPx, text::BitmapContext& context, double scale);

    std::vector<std::string> _buttons;
};

void AlertOverlay::layOut(const Rect& bounds, double width, const AlertView& alert)
{
    const double scale = device::mainScreen().scale;
    // Text is measured and drawn in pixels while the box is laid out in points. At scale 2 a box
    // 270 wide leaves (270 - 32) * 2 = 476 pixels; the lower bound keeps the width positive in a
    // very narrow window.
    const double textWidth = std::max(1.0, (width - 2 * kMargin) * scale);
    std::vector<Block> blocks;
    auto add = [&](const std::string& utf8, std::shared_ptr<text::Font> font) {
        Block block;
        block.text = text::utf32(utf8);
        block.attributes.font = std::move(font);
        block.attributes.alignment = 1;
        block.height = text::boundingRect(block.text, block.attributes, text::Extent{textWidth, 0}).height;
        blocks.push_back(std::move(block));
    };
    if (alert.hasTitle && !alert.title.empty()) {
        add(alert.title, text::Font::boldSystem(kTitleSize * scale));
    }
    if (alert.hasMessage && !alert.message.empty()) {
        add(alert.message, text::Font::system(kMessageSize * scale));
    }
    double textHeight = 0;
    for (const Block& block : blocks) {
        // The gap is added only once some text has been counted, so a lone title or message gets
        // none.
        textHeight += block.height + (textHeight > 0 ? kTitleGap * scale : 0);
    }
    const double strip = rows() * kButtonHeight;
    // Text taller than the box grows it, as far as the window goes.
    const double wanted = std::max(kBoxHeight - kButtonHeight + strip, textHeight / scale + 2 * kTextPadding + strip);
    // With three buttons the strip is 132 points, so short text gives 140 - 44 + 132 = 228, cut to
    // the window's height if that is less.
    const double height = std::min(wanted, bounds.height);
    // Centred in the window. It must come before drawButtons(), whose cells are computed from this
    // frame.
    box.setFrame(Rect{(bounds.width - width) / 2, (bounds.height - height) / 2, width, height});

    const int widthPx = static_cast<int>(std::lround(width * scale));
    const int heightPx = static_cast<int>(std::lround(height * scale));
    if (widthPx <= 0 || heightPx <= 0) {
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(widthPx) * static_cast<size_t>(heightPx) * 4);
    std::unique_ptr<text::BitmapContext> context = text::BitmapContext::create(pixels.data(), widthPx, heightPx);
    if (!context) {
        return;
    }
    const double stripTop = (height - strip) * scale;
    // Centres the text in the space above the strip, but never starts it less than the padding
    // from the top.
    double y = std::max(kTextPadding * scale, (stripTop - textHeight) / 2);
    for (const Block& block : blocks) {
        // Text that would run into the buttons is cut at the strip's top, and a block that starts
        // below it is not drawn.
        const double visible = std::min(block.height, stripTop - y);
        if (visible > 0) {
            context->drawText(block.text, block.attributes, kMargin * scale, y, textWidth, visible);
        }
        y += block.height + kTitleGap * scale;
    }
    drawButtons(pixels.data(), widthPx, heightPx, *context, scale);
    box.setContentImage(widthPx, heightPx, std::move(pixels));
}

void AlertOverlay::drawButtons(uint8_t* pixels, int widthPx, int heightPx, text::BitmapContext& context, double scale)
{
    // Both ends are included, and the range is clamped to the image so that rounding at the edges
    // cannot write outside the pixel buffer.
    auto hairline = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y <= std::min(y1, heightPx - 1); ++y) {
            for (int x = std::max(0, x0); x <= std::min(x1, widthPx - 1); ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(widthPx) + static_cast<size_t>(x)) * 4];
                p[0] = p[1] = p[2] = 190;
                p[3] = 255;
            }
        }
    };
    text::Attributes attributes;
    attributes.font = text::Font::system(kButtonSize * scale);
    attributes.alignment = 1;
    attributes.color[0] = 0;
    attributes.color[1] = 122 / 255.0f;
    attributes.color[2] = 1;
    for (size_t i = 0; i < _buttons.size(); ++i) {
        const Rect at = cell(i);
        const int top = static_cast<int>(std::lround(at.y * scale));
        const int left = static_cast<int>(std::lround(at.x * scale));
        hairline(left, top, static_cast<int>(std::lround((at.x + at.width) * scale)) - 1, top);
        // True only for the second of two buttons side by side; stacked cells start at 0 and need
        // no line between columns.
        if (left > 0) {
            hairline(left, top, left, heightPx - 1);
        }
        const std::u32string title = text::utf32(_buttons[i]);
        const double inner = std::max(1.0, (at.width - 2 * kMargin) * scale);
        const double titleHeight = text::boundingRect(title, attributes, text::Extent{inner, 0}).height;
        context.drawText(title, attributes, (at.x + kMargin) * scale,
                         top + (kButtonHeight * scale - titleHeight) / 2, inner, std::max(titleHeight, 1.0));
    }
}

struct Entry {
    int id;
    AlertView alert;
};

// Entries are only appended at the back, so alerts come up in the order they were shown.
std::deque<Entry> s_queue; // front: the visible one
std::unique_ptr<AlertOverlay> s_overlay;
int s_nextId = 1;
bool s_presented = false; // the front entry has been put on screen

void presentFront()
{
    if (s_queue.empty() || s_presented) {
        return;
    }
    // Set before anything else, so a showAlert() made during the steps below only joins the queue.
    // It also stays set when there is no key window: the alert then counts as presented without an
    // overlay.
    s_presented = true;
    const AlertView& alert = s_queue.front().alert;
    std::string buttons;
    for (const std::string& title : alert.buttons()) {
        buttons += (buttons.empty() ? "" : ",") + title;
    }
    record("alert.show", {{"title", alert.hasTitle ? alert.title : ""},
                          {"message", alert.hasMessage ? alert.message : ""},
                          {"buttons", buttons},
                          {"tag", std::to_string(alert.tag)}});
    // The platform cancels touches in progress when an alert comes up.
    cancelActiveTouches();
    if (Window* window = Window::keyWindow()) {
        s_overlay = std::make_unique<AlertOverlay>(window->bounds(), alert);
        window->addSubview(s_overlay.get());
    }
}

// Takes the entry out of the queue, then tells its owner; the next alert comes up after.
void finish(std::deque<Entry>::iterator it, int index)
{
    // Moved out first because the completion has to outlive the queue entry. The check on the next
    // line must also come before erase(), which invalidates the iterator.
    Entry entry = std::move(*it);
    const bool wasVisible = it == s_queue.begin() && s_presented;
    s_queue.erase(it);
    record("alert.dismiss", {{"title", entry.alert.title}, {"index", std::to_string(index)}});
    // An alert withdrawn while still queued leaves the visible one's overlay alone.
    if (wasVisible) {
        s_presented = false;
        s_overlay.reset(); // leaves the window; the touch report that got here has been read
    }
    // Runs when the entry and its overlay are gone. If it calls showAlert(), that call already
    // presents the front entry, and the presentFront() below then finds nothing to do.
    if (entry.alert.completion) {
        entry.alert.completion(index);
    }
    presentFront();
}

void AlertOverlay::touchesEnded(const std::vector<Touch>& touches)
{
    const Rect& b = box.frame();
    for (const Touch& t : touches) {
        for (size_t i = 0; i < _buttons.size(); ++i) {
            const Rect at = cell(i);
            // Cells are relative to the box, touches to the overlay, so the box's origin is added.
            // Edges count as inside; on a shared edge the lower index wins.
            if (t.x >= b.x + at.x && t.x <= b.x + at.x + at.width && t.y >= b.y + at.y &&
                t.y <= b.y + at.y + at.height) {
                // The overlay goes after the touch report that hit it has been delivered.
                userInteraction = false;
                const int tapped = visibleAlertId();
                const int index = static_cast<int>(i);
                // Finishing here would destroy the overlay while its own method is running. The id
                // is compared again later, so a tap is dropped when its alert has gone meanwhile
                // instead of hitting the next one.
                dispatchMain([tapped, index] {
                    if (tapped == visibleAlertId()) {
                        tapAlertButton(index);
                    }
                });
                return;
            }
        }
    }
}

} // namespace

int showAlert(const AlertView& alert)
{
    const int id = s_nextId++;
    // The alert is copied into the queue, so the caller's object need not live on.
    s_queue.push_back(Entry{id, alert});
    presentFront();
    return id;
}

const AlertView* visibleAlert()
{
    // Points into the queue: do not keep it past the removal of an alert.
    return s_queue.empty() ? nullptr : &s_queue.front().alert;
}

int visibleAlertId()
{
    // Ids start at 1, so 0 matches no entry.
    return s_queue.empty() ? 0 : s_queue.front().id;
}

size_t pendingAlertCount()
{
    return s_queue.size() > 1 ? s_queue.size() - 1 : 0;
}

bool tapAlertButton(int index)
{
    // An alert without buttons refuses every index and can only go through dismissAlert().
    if (s_queue.empty() || index < 0 || static_cast<size_t>(index) >= s_queue.front().alert.buttons().size()) {
        log("host: no alert button %d to tap", index);
        return false;
    }
    finish(s_queue.begin(), index);
    return true;
}

bool dismissAlert(int id)
{
    auto it = std::find_if(s_queue.begin(), s_queue.end(), [id](const Entry& e) { return e.id == id; });
    if (it == s_queue.end()) {
        return false;
    }
    finish(it, -1);
    return true;
}

void dismissVisibleAlert()
{
    // With an empty queue the id is 0, which dismissAlert() does not find, so nothing happens.
    dismissAlert(visibleAlertId());
}

void bringAlertToFront()
{
    if (s_overlay && s_overlay->superview()) {
        // Adding the overlay again to the superview it already has moves it above its siblings.
        s_overlay->superview()->addSubview(s_overlay.get());
    }
}

} // namespace host::ui
