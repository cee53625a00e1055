#pragma once

#include "foundation/Ref.h"
#include "foundation/Vector.h"
#include "ui/Widget.h"

#include <string>
#include <unordered_map>

namespace kite::ui {

class LayoutProtocol;
class RelativeLayoutParameter;

// Places the children of a container from their layout parameters.
class LayoutManager : public Ref {
public:
    virtual void doLayout(LayoutProtocol* layout) = 0;

protected:
    LayoutManager() = default;
};

// A row from left to right: widget children with a linear parameter, gravity across the row.
class LinearHorizontalLayoutManager : public LayoutManager {
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

// A column from top to bottom: children with a linear parameter, gravity across the column.
class LinearVerticalLayoutManager : public LayoutManager {
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

// Each widget child against the container's edges or against a named sibling. A child whose
// sibling is not placed yet waits for a later pass; passes stop once all are placed or a pass
// places nothing new.
class RelativeLayoutManager : public LayoutManager {
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

private:
    void getAllWidgets(LayoutProtocol* layout);
    // The first collected widget with a relative parameter of that name; null for none.
    Widget* getRelativeWidget(Widget* widget);
    bool calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout);
    void calculateFinalPositionWithRelativeAlign();

    ssize_t _unlayoutChildCount = 0;
    Vector<Widget*> _widgetChildren;
    // Relative names of the collected widgets, first occurrence only.
    std::unordered_map<std::string, Widget*> _widgetsByRelativeName;
    Widget* _widget = nullptr;
    float _finalPositionX = 0.0f;
    float _finalPositionY = 0.0f;
    RelativeLayoutParameter* _relativeWidgetLP = nullptr;
};

} // namespace kite::ui
