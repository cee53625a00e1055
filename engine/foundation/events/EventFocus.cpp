/*
 * Stores the two widget pointers beside the FOCUS type and never dereferences them.
 */
#include "foundation/events/EventFocus.h"

namespace kite {

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), _widgetGetFocus(widgetGetFocus), _widgetLoseFocus(widgetLoseFocus)
{
}

EventFocus::~EventFocus() = default;

} // namespace kite
