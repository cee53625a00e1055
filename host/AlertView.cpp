#include "host/AlertView.h"

#include "host/AppDiagnostics.h"
#include "host/RunLoop.h"
#include "host/View.h"
#include "host/Window.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace host::ui {

namespace {

// Dims the window and shows the alert's box; the box's bottom strip is its button. It covers
// the whole window, so every touch lands here while it is up.
class AlertOverlay : public View {
public:
    static constexpr double kBoxWidth = 270;
    static constexpr double kBoxHeight = 140;
    static constexpr double kButtonHeight = 44;

    explicit AlertOverlay(const Rect& bounds)
    {
        setFrame(bounds);
        placeholderRGBA[3] = 0.4f; // a dimmed black veil
        const double width = std::min(kBoxWidth, bounds.width - 20);
        box.setFrame(Rect{(bounds.width - width) / 2, (bounds.height - kBoxHeight) / 2, width, kBoxHeight});
        box.placeholderRGBA[0] = box.placeholderRGBA[1] = box.placeholderRGBA[2] = 0.95f;
        box.placeholderRGBA[3] = 1;
        box.userInteraction = false;
        addSubview(&box);
    }

    void touchesEnded(const std::vector<Touch>& touches) override;

    View box;
};

std::deque<AlertView> s_queue; // front: the visible one
std::unique_ptr<AlertOverlay> s_overlay;
unsigned s_shown = 0; // counts alerts put on screen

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
        s_overlay = std::make_unique<AlertOverlay>(window->bounds());
        window->addSubview(s_overlay.get());
    }
}

void AlertOverlay::touchesEnded(const std::vector<Touch>& touches)
{
    const Rect& b = box.frame();
    for (const Touch& t : touches) {
        if (t.x >= b.x && t.x <= b.x + b.width && t.y >= b.y + b.height - kButtonHeight && t.y <= b.y + b.height) {
            // The overlay goes after the touch report that hit it has been delivered.
            userInteraction = false;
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

const AlertView* visibleAlert()
{
    return s_queue.empty() ? nullptr : &s_queue.front();
}

size_t pendingAlertCount()
{
    return s_queue.size() > 1 ? s_queue.size() - 1 : 0;
}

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
