#pragma once

#include "foundation/Geometry.h"

namespace kite {
class Node;
}

namespace kite::ui {

// Free operations for widgets.
class Helper {
public:
    // Refreshes the layout component of every child of the root that has one; nothing for null.
    static void doLayout(Node* rootNode);
    // Insets wider (or taller) than the texture move to its middle with a span of 1 (0 for a
    // texture of no extent on that axis).
    static Rect restrictCapInsetRect(const Rect& capInsets, const Size& textureSize);

    static void setActiveLayout(bool active) { _activeLayout = active; }
    static bool isActiveLayout() { return _activeLayout; }

private:
    static bool _activeLayout;
};

} // namespace kite::ui
