#pragma once

#include "foundation/events/Event.h"

namespace kite {

namespace ui {
class Widget;
}

// Focus moving between widgets. Neither widget is retained.
class EventFocus : public Event {
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);
    ~EventFocus() override;

    ui::Widget* getWidgetGainingFocus() const { return _widgetGetFocus; }
    ui::Widget* getWidgetLosingFocus() const { return _widgetLoseFocus; }

private:
    ui::Widget* _widgetGetFocus;
    ui::Widget* _widgetLoseFocus;
};

} // namespace kite
