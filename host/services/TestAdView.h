#pragma once

#include "host/display/View.h"

#include <functional>
#include <string>

namespace host::ads {

// The test ad: a full-window host view above the banner and below alerts, drawn by the overlay
// compositor. A dark fill with "Test ad", the kind and the placement, a countdown of whole
// seconds and a close button. While it is up it takes every touch: the close button closes it,
// a tap elsewhere is a click. Main thread only.
class TestAdView : public ui::View {
public:
    TestAdView(const std::string& kind, const std::string& placement, int seconds, std::function<void()> onClose,
               std::function<void()> onClick);

    void setSecondsLeft(int seconds);
    int secondsLeft() const { return _seconds; }

    // In window points, from the screen and its safe area.
    static ui::Rect closeButtonFrame();

    void touchesEnded(const std::vector<ui::Touch>& touches) override;

private:
    ui::View _title;
    ui::View _detail;
    ui::View _countdown;
    ui::View _close;
    int _seconds = -1;
    std::function<void()> _onClose;
    std::function<void()> _onClick;
};

// Centred text in the view's content image at the screen's scale (over its placeholder colour).
void drawLabel(ui::View& view, const std::string& text, double pointSize, const float rgba[4], bool bold);

} // namespace host::ads
