#pragma once

#include "host/app/ViewGeometry.h"

namespace kite {
class Node;
namespace ui {

// Where a platform view laid over the GL surface goes for a node: the rectangle spanning the
// node's (0, 0) and (width, height) in world space, in the native view's points, origin top
// left, the design area assumed centred in the frame. Rotation and skew are not followed. Zero
// without a GL view.
host::ui::Rect platformViewFrame(const Node* node);

} // namespace ui
} // namespace kite
