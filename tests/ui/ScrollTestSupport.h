#pragma once

// Scroll views on the context-free director with the host's virtual clock: frames of 1/60 s
// that move the wall clock as far as the frame's time step, and drags made of touches handed to
// the GL view between frames, so that drag velocities come out exact.

#include "ui/UITestSupport.h"

#include "host/app/RunLoop.h"
#include "host/main/AppScript.h"
#include "ui/ScrollView.h"

#include <cmath>
#include <string>
#include <vector>

namespace kite_test {

class ScrollTest : public WidgetTest {
protected:
    void SetUp() override
    {
        host::setVirtualClock(true);
        WidgetTest::SetUp();
    }

    // Frames of 1/60 s for that long, the wall clock moving with them.
    void run(double seconds)
    {
        const int count = static_cast<int>(std::lround(seconds * 60));
        for (int i = 0; i < count; ++i) {
            host::test::advance(1.0 / 60);
            director->mainLoop(1.0f / 60);
        }
    }

    // Down at `from`, `moves` moves of `step` every `interval` seconds, and up at the time and
    // place of the last move. The clock is left at the release.
    void drag(kite::Vec2 from, kite::Vec2 step, int moves, double interval, bool release = true)
    {
        down(from.x, from.y);
        kite::Vec2 at = from;
        for (int i = 0; i < moves; ++i) {
            host::test::advance(interval);
            at += step;
            move(at.x, at.y);
        }
        if (release) {
            up(at.x, at.y);
        }
    }

    // Records the events of a view as their names.
    static std::string nameOf(kite::ui::ScrollView::EventType type)
    {
        using E = kite::ui::ScrollView::EventType;
        switch (type) {
        case E::SCROLL_TO_TOP: return "top";
        case E::SCROLL_TO_BOTTOM: return "bottom";
        case E::SCROLL_TO_LEFT: return "left";
        case E::SCROLL_TO_RIGHT: return "right";
        case E::SCROLLING: return "scrolling";
        case E::BOUNCE_TOP: return "bounce-top";
        case E::BOUNCE_BOTTOM: return "bounce-bottom";
        case E::BOUNCE_LEFT: return "bounce-left";
        case E::CONTAINER_MOVED: return "moved";
        case E::SCROLLING_BEGAN: return "began";
        case E::SCROLLING_ENDED: return "ended";
        case E::AUTOSCROLL_ENDED: return "autoscroll-ended";
        }
        return "?";
    }
};

inline bool finite(const kite::Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace kite_test
