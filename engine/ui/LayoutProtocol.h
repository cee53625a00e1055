#pragma once

#include "foundation/Geometry.h"
#include "foundation/Vector.h"

namespace kite {
class Node;
}

namespace kite::ui {

class LayoutManager;

// What the layout managers see of a container: its size and its children.
class LayoutProtocol {
public:
    virtual ~LayoutProtocol() = default;

    // A new autoreleased manager for the container's type, null for none.
    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

} // namespace kite::ui
