/*
 * Checks the event and touch value objects on their own, without a dispatcher: how a touch tracks
 * its points, who owns what an event carries, and the numeric type codes. Most tests build an
 * object, change it or its source, and read it back. The view-to-GL converter is static state
 * shared by all touches, so the test that installs one also removes it.
 */
#include "foundation/events/Event.h"
#include "foundation/events/EventAcceleration.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventFocus.h"
#include "foundation/events/EventKeyboard.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"

#include <gtest/gtest.h>

using namespace kite;

TEST(Touch, FirstPointHasNoMovementAndLaterPointsMoveOnlyCurrentAndPrevious)
{
    Touch touch;
    EXPECT_EQ(touch.getReferenceCount(), 1u);
    EXPECT_EQ(touch.getId(), 0);

    // The first point fills start, current and previous alike, so a new touch reports no movement.
    // Leaving out the force arguments gives 0 for both.
    touch.setTouchPoint(3, 10.0f, 20.0f);
    EXPECT_EQ(touch.getId(), 3);
    EXPECT_EQ(touch.getStartLocationInView(), Vec2(10.0f, 20.0f));
    EXPECT_EQ(touch.getLocationInView(), Vec2(10.0f, 20.0f));
    EXPECT_EQ(touch.getPreviousLocationInView(), Vec2(10.0f, 20.0f));
    EXPECT_EQ(touch.getCurrentForce(), 0.0f);
    EXPECT_EQ(touch.getMaxForce(), 0.0f);

    touch.setTouchPoint(3, 15.0f, 25.0f, 0.5f, 6.0f);
    // A second move is needed to tell previous from start: previous becomes (15, 25) while start
    // stays at (10, 20).
    touch.setTouchPoint(3, 18.0f, 30.0f, 0.75f, 6.0f);
    EXPECT_EQ(touch.getStartLocationInView(), Vec2(10.0f, 20.0f));
    EXPECT_EQ(touch.getPreviousLocationInView(), Vec2(15.0f, 25.0f));
    EXPECT_EQ(touch.getLocationInView(), Vec2(18.0f, 30.0f));
    EXPECT_EQ(touch.getCurrentForce(), 0.75f);
    EXPECT_EQ(touch.getMaxForce(), 6.0f);
}

TEST(Touch, GLLocationsGoThroughTheInstalledConversion)
{
    Touch touch;
    touch.setTouchPoint(0, 100.0f, 200.0f);
    touch.setTouchPoint(0, 110.0f, 220.0f);

    // With no converter installed, the view coordinates come back unchanged.
    EXPECT_EQ(touch.getLocation(), Vec2(110.0f, 220.0f));

    // A 640 x 960 design with a 2D projection flips y.
    Touch::setViewToGLConverter([](const Vec2& p) { return Vec2(p.x, 960.0f - p.y); });
    // 960 - 220 = 740 for the current point and 960 - 200 = 760 for the previous one. The stored
    // view location is not altered.
    EXPECT_EQ(touch.getLocation(), Vec2(110.0f, 740.0f));
    EXPECT_EQ(touch.getPreviousLocation(), Vec2(100.0f, 760.0f));
    EXPECT_EQ(touch.getLocationInView(), Vec2(110.0f, 220.0f));
    // Left in place, the converter would flip y for touches in every later test of the same
    // process.
    Touch::setViewToGLConverter(nullptr);
}

TEST(EventTouch, HoldsTouchesWithoutOwningThem)
{
    // Created with new rather than on the stack, so the test holds the only reference and ends it
    // with release().
    auto* touch = new Touch();
    {
        EventTouch event;
        EXPECT_EQ(event.getType(), Event::Type::TOUCH);
        EXPECT_GE(event.getTouches().capacity(), static_cast<size_t>(EventTouch::MAX_TOUCHES));
        event.setEventCode(EventTouch::EventCode::MOVED);
        event.setTouches({touch});
        EXPECT_EQ(event.getEventCode(), EventTouch::EventCode::MOVED);
        EXPECT_EQ(touch->getReferenceCount(), 1u);
    }
    // Checked again after the event is gone, since an owning event would have released the touch
    // in its destructor.
    EXPECT_EQ(touch->getReferenceCount(), 1u);
    touch->release();
    EXPECT_EQ(EventTouch::MAX_TOUCHES, 15);
}

TEST(Event, TypeCodesAndFields)
{
    EventCustom custom("level_done");
    int payload = 7;
    custom.setUserData(&payload);
    // Type codes are compared as plain numbers, so a reordered enum fails even if the names still
    // match.
    EXPECT_EQ(static_cast<int>(custom.getType()), 6);
    EXPECT_EQ(custom.getEventName(), "level_done");
    EXPECT_EQ(custom.getUserData(), &payload);
    EXPECT_FALSE(custom.isStopped());
    EXPECT_EQ(custom.getCurrentTarget(), nullptr);
    custom.stopPropagation();
    EXPECT_TRUE(custom.isStopped());

    EventKeyboard back(EventKeyboard::KeyCode::KEY_BACK, true);
    EXPECT_EQ(static_cast<int>(back.getType()), 1);
    EXPECT_EQ(static_cast<int>(back.getKeyCode()), 6);
    EXPECT_TRUE(back.isPressed());

    EXPECT_EQ(static_cast<int>(EventTouch().getType()), 0);
    EXPECT_EQ(static_cast<int>(Event::Type::MOUSE), 3);
    EXPECT_EQ(static_cast<int>(Event::Type::GAME_CONTROLLER), 5);
}

TEST(Event, AccelerationIsCopiedAndFocusTakesLosingThenGaining)
{
    Acceleration sample(0.25, -1.0, 0.5, 12.5);
    EventAcceleration event(sample);
    // Changing the source after construction shows that the event holds its own copy: its x stays
    // 0.25.
    sample.x = 99.0;
    EXPECT_EQ(static_cast<int>(event.getType()), 2);
    Acceleration* carried = event.getAcceleration();
    EXPECT_NE(carried, &sample);
    EXPECT_EQ(carried->x, 0.25);
    EXPECT_EQ(carried->y, -1.0);
    EXPECT_EQ(carried->z, 0.5);
    EXPECT_EQ(carried->timestamp, 12.5);
    EXPECT_EQ(carried->getReferenceCount(), 1u);

    // Made-up, distinct addresses are enough, because the test only compares the pointers and
    // never reads through them.
    auto* a = reinterpret_cast<ui::Widget*>(0x10);
    auto* b = reinterpret_cast<ui::Widget*>(0x20);
    EventFocus focus(a, b);
    EXPECT_EQ(static_cast<int>(focus.getType()), 4);
    EXPECT_EQ(focus.getWidgetLosingFocus(), a);
    EXPECT_EQ(focus.getWidgetGainingFocus(), b);
}
