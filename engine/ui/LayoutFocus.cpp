// Focus navigation between a layout's children. Every search ends: the walks over the children
// visit each child at most once per call, and a layout that gave the focus back (it had
// nothing to focus) is not asked again until the outermost search returns. When nothing can
// take the focus, the current widget keeps it.

#include "ui/Layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace kite::ui {

namespace {

// Layouts that gave the focus back during the running search, shared by every Layout. The pointers
// are not retained, and the list is emptied when the outermost search ends. Nothing locks it, so
// searches must share one thread.
std::vector<const Widget*>& exhaustedLayouts()
{
    static std::vector<const Widget*> layouts;
    return layouts;
}

// Counts the findNextFocusedWidget calls now on the stack; 1 is the outermost.
int& searchDepth()
{
    static int depth = 0;
    return depth;
}

// Far beyond any real nesting: a last guard for the stack.
constexpr int kMaxSearchDepth = 1024;

// Whichever return ends the outermost call, the destructor clears the exhausted list. Nested calls
// only lower the count, so the marks last for the whole search.
class FocusSearchScope {
public:
    FocusSearchScope() { ++searchDepth(); }
    ~FocusSearchScope()
    {
        if (--searchDepth() == 0) {
            exhaustedLayouts().clear();
        }
    }
    FocusSearchScope(const FocusSearchScope&) = delete;
    FocusSearchScope& operator=(const FocusSearchScope&) = delete;
};

bool isExhausted(const Widget* widget)
{
    const auto& layouts = exhaustedLayouts();
    return std::find(layouts.begin(), layouts.end(), widget) != layouts.end();
}

void markExhausted(const Widget* layout)
{
    if (!isExhausted(layout)) {
        exhaustedLayouts().push_back(layout);
    }
}

bool canTakeFocus(const Widget* widget)
{
    return widget && widget->isFocusEnabled() && !isExhausted(widget);
}

} // namespace

// Works in two modes. A layout that is focused, or was handed the search through _isFocusPassing,
// tries its children or goes up to its parent. Otherwise it steps from current along its own axis,
// or leaves through the enclosing layouts when the direction runs across it.
Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    FocusSearchScope scope;
    if (searchDepth() > kMaxSearchDepth) {
        return current;
    }
    if (_isFocusPassing || isFocused()) {
        auto* parent = dynamic_cast<Layout*>(_parent);
        _isFocusPassing = false;
        if (_passFocusToChild) {
            Widget* w = passFocusToChild(direction, current);
            // With a Layout as the result, the search goes on in the parent. The mark keeps the
            // parent from choosing this layout again, which would send the search back and forth
            // between the two.
            if (dynamic_cast<Layout*>(w) && parent) {
                if (w == this) {
                    markExhausted(this);
                }
                parent->_isFocusPassing = true;
                return parent->findNextFocusedWidget(direction, this);
            }
            return w;
        }
        if (!parent) {
            return this;
        }
        markExhausted(this);
        parent->_isFocusPassing = true;
        return parent->findNextFocusedWidget(direction, this);
    }
    if (!current || !(current->isFocused() || dynamic_cast<Layout*>(current))) {
        return current;
    }
    bool previous = false;
    bool next = false;
    switch (_layoutType) {
    case Type::HORIZONTAL:
        previous = direction == FocusDirection::LEFT;
        next = direction == FocusDirection::RIGHT;
        break;
    case Type::VERTICAL:
        previous = direction == FocusDirection::UP;
        next = direction == FocusDirection::DOWN;
        break;
    default:
        return current;
    }
    if (previous) {
        return getPreviousFocusedWidget(direction, current);
    }
    if (next) {
        return getNextFocusedWidget(direction, current);
    }
    // Across the layout's axis: on to the enclosing layouts unless this one is at their end.
    if (!isLastWidgetInContainer(this, direction) || hasLoopFocusAncestor(current, direction)) {
        return Widget::findNextFocusedWidget(direction, this);
    }
    return current;
}

// Returns this layout itself when no child can take the focus; findNextFocusedWidget reads that as
// the sign to mark it and go up.
Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    if (!checkFocusEnabledChild()) {
        return this;
    }
    Widget* previous = getCurrentFocusedWidget();
    // May replace onPassFocusToChild, so it has to run before the callback is used. Without a base
    // widget or a plain widget below, an earlier callback stays in force.
    chooseFocusSearchRule(direction, previous);
    const int index = onPassFocusToChild ? onPassFocusToChild(direction, previous) : 0;
    Widget* w = getChildWidgetByIndex(index);
    // The distance rules look at the focus flag but not at the exhausted marks, so the chosen
    // child may have been tried already. The first child still able to take the focus then stands
    // in.
    if (!w || isExhausted(w)) {
        w = nullptr;
        for (Node* child : _children) {
            auto* widget = dynamic_cast<Widget*>(child);
            if (canTakeFocus(widget)) {
                w = widget;
                break;
            }
        }
    }
    return focusChild(direction, current, w);
}

// A nested layout gets no focus event here; the flag makes it search its own children, and the
// event goes out once a plain widget is reached.
Widget* Layout::focusChild(FocusDirection direction, Widget* current, Widget* child)
{
    if (auto* layout = dynamic_cast<Layout*>(child)) {
        layout->_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, child);
    return child;
}

// Looks at direct children only: a nested layout counts by its own focus flag and mark, not by
// what it holds.
bool Layout::checkFocusEnabledChild() const
{
    for (Node* child : _children) {
        if (canTakeFocus(dynamic_cast<Widget*>(child))) {
            return true;
        }
    }
    return false;
}

// Decides whether the focus enters at the child nearest to the base widget or at the farthest.
// Moving RIGHT from x 50 towards a first widget at x 200 picks the nearest. From x 500, as after
// looping past the right end, it picks the farthest, which in a row is the leftmost.
void Layout::chooseFocusSearchRule(FocusDirection direction, Widget* baseWidget)
{
    if (!baseWidget) {
        return;
    }
    Widget* first = findFirstNonLayoutWidget();
    if (!first) {
        return;
    }
    const Vec2 a = getWorldCenterPoint(baseWidget);
    const Vec2 b = getWorldCenterPoint(first);
    bool nearest = true;
    switch (direction) {
    case FocusDirection::LEFT:
        nearest = a.x > b.x;
        break;
    case FocusDirection::RIGHT:
        nearest = !(a.x > b.x);
        break;
    case FocusDirection::DOWN:
        nearest = a.y > b.y;
        break;
    case FocusDirection::UP:
        nearest = a.y < b.y;
        break;
    }
    if (nearest) {
        onPassFocusToChild = [this](FocusDirection d, Widget* base) { return findNearestChildWidgetIndex(d, base); };
    } else {
        onPassFocusToChild = [this](FocusDirection d, Widget* base) { return findFarthestChildWidgetIndex(d, base); };
    }
}

// The index counts all children, not just widgets, and is also 0 when none is focus-enabled.
int Layout::findFirstFocusEnabledWidgetIndex() const
{
    for (ssize_t i = 0; i < _children.size(); ++i) {
        auto* widget = dynamic_cast<Widget*>(_children.at(i));
        if (widget && widget->isFocusEnabled()) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int Layout::findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    return findChildWidgetIndexByDistance(direction, baseWidget, true);
}

int Layout::findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    return findChildWidgetIndexByDistance(direction, baseWidget, false);
}

int Layout::findChildWidgetIndexByDistance(FocusDirection direction, Widget* baseWidget, bool nearest)
{
    if (!baseWidget || baseWidget == this) {
        return findFirstFocusEnabledWidgetIndex();
    }
    const int d = static_cast<int>(direction);
    if (d < 0 || d > 3) {
        return 0;
    }
    // The first of equal distances stays.
    float best = nearest ? FLT_MAX : -FLT_MAX;
    int found = 0;
    for (ssize_t i = 0; i < _children.size(); ++i) {
        auto* widget = dynamic_cast<Widget*>(_children.at(i));
        if (!widget || !widget->isFocusEnabled()) {
            continue;
        }
        float length;
        if (auto* layout = dynamic_cast<Layout*>(widget)) {
            length = layout->calculateDistance(baseWidget, nearest);
        } else {
            length = (getWorldCenterPoint(widget) - getWorldCenterPoint(baseWidget)).length();
        }
        if (nearest ? length < best : length > best) {
            found = static_cast<int>(i);
            best = length;
        }
    }
    return found;
}

float Layout::calculateNearestDistance(Widget* baseWidget)
{
    return calculateDistance(baseWidget, true);
}

float Layout::calculateFarthestDistance(Widget* baseWidget)
{
    return calculateDistance(baseWidget, false);
}

// Enters nested layouts whatever their own focus flag; plain widgets count only when
// focus-enabled. If there are none, the start value comes back and cannot win the strict
// comparison in the caller.
float Layout::calculateDistance(Widget* baseWidget, bool nearest)
{
    float best = nearest ? FLT_MAX : -FLT_MAX;
    for (Node* child : _children) {
        float length;
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            length = layout->calculateDistance(baseWidget, nearest);
        } else if (auto* widget = dynamic_cast<Widget*>(child); widget && widget->isFocusEnabled()) {
            length = (getWorldCenterPoint(widget) - getWorldCenterPoint(baseWidget)).length();
        } else {
            continue;
        }
        // Whole numbers, compared as floats (a nested FLT_MAX stays one).
        length = std::trunc(length);
        if (nearest ? length < best : length > best) {
            best = length;
        }
    }
    return best;
}

// World space makes centres comparable between widgets with different parents. A layout uses the
// size gathered from its children in place of its content size.
Vec2 Layout::getWorldCenterPoint(Widget* widget) const
{
    auto* layout = dynamic_cast<Layout*>(widget);
    const Size size = layout ? layout->getAccumulatedLayoutSize() : widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

// Adds up the child sizes on both axes, then averages the cross axis. Half of each margin pair is
// added: width 100 with margins 10 and 20 counts as 115.
Size Layout::getAccumulatedLayoutSize() const
{
    Size size;
    int widgetCount = 0;
    for (Node* child : _children) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            size = size + layout->getAccumulatedLayoutSize();
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            ++widgetCount;
            Margin margin;
            if (LayoutParameter* parameter = widget->getLayoutParameter()) {
                margin = parameter->getMargin();
            }
            const Size& own = widget->getContentSize();
            size = size + Size(own.width + (margin.left + margin.right) * 0.5f,
                               own.height + (margin.top + margin.bottom) * 0.5f);
        }
    }
    // A column keeps the average width of its widgets, a row their average height.
    if (widgetCount > 0) {
        // Taking off (n - 1) / n leaves sum / n: a column of widgets 90, 100 and 110 wide, without
        // margins, goes from 300 to 100, while its height stays the full sum.
        const float shrink = static_cast<float>(widgetCount - 1) / static_cast<float>(widgetCount);
        if (_layoutType == Type::VERTICAL) {
            size.width -= size.width * shrink;
        } else if (_layoutType == Type::HORIZONTAL) {
            size.height -= size.height * shrink;
        }
    }
    return size;
}

// Takes the first widget at or after the index, then wraps to the start: with four children and
// index 2 the order is 2, 3, 0, 1. An index out of range is clamped, so -1 starts at 0. Null means
// that no child is a widget.
Widget* Layout::getChildWidgetByIndex(ssize_t index) const
{
    const ssize_t count = _children.size();
    const ssize_t start = std::clamp<ssize_t>(index, 0, count);
    for (ssize_t i = start; i < count; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i))) {
            return widget;
        }
    }
    for (ssize_t i = 0; i < start; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i))) {
            return widget;
        }
    }
    return nullptr;
}

Widget* Layout::findFirstNonLayoutWidget()
{
    for (Node* child : _children) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            if (Widget* widget = layout->findFirstNonLayoutWidget()) {
                return widget;
            }
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            return widget;
        }
    }
    return nullptr;
}

// Steps forward from current to the first child that can take the focus. At the end it wraps if
// _loopFocus is on, or else may pass the search to the enclosing layouts. A current that is not a
// child has index -1, so the walk starts at the front.
Widget* Layout::getNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const ssize_t count = _children.size();
    Widget* from = current;
    ssize_t index = _children.getIndex(from) + 1;
    // Each turn uses up one child or the wrap to the start, so the loop is bounded at count + 1
    // turns. With children A, B, C and current C, the first turn wraps and the next looks at A.
    for (ssize_t visited = 0; visited <= count; ++visited) {
        if (index < count) {
            Widget* w = getChildWidgetByIndex(index);
            if (!w) {
                return current;
            }
            if (canTakeFocus(w)) {
                return focusChild(direction, from, w);
            }
            from = w;
            index = _children.getIndex(w) + 1;
            continue;
        }
        if (_loopFocus) {
            if (checkFocusEnabledChild()) {
                index = 0;
                continue;
            }
        } else if (!isLastWidgetInContainer(from, direction) || hasLoopFocusAncestor(this, direction)) {
            return Widget::findNextFocusedWidget(direction, this);
        }
        return dynamic_cast<Layout*>(from) ? from : _focusedWidget;
    }
    return current;
}

// Mirrors getNextFocusedWidget towards the front. A current that is not a child starts the walk at
// the last one, while the first child leads to index -1 and so straight to the end handling.
Widget* Layout::getPreviousFocusedWidget(FocusDirection direction, Widget* current)
{
    const ssize_t count = _children.size();
    Widget* from = current;
    const ssize_t at = _children.getIndex(from);
    ssize_t index = at < 0 ? count - 1 : at - 1;
    for (ssize_t visited = 0; visited <= count; ++visited) {
        if (index >= 0) {
            // The first widget at or before the index, else the last one after it.
            Widget* w = nullptr;
            for (ssize_t i = std::min(index, count - 1); i >= 0 && !w; --i) {
                w = dynamic_cast<Widget*>(_children.at(i));
            }
            for (ssize_t i = count - 1; i > index && !w; --i) {
                w = dynamic_cast<Widget*>(_children.at(i));
            }
            if (!w) {
                return current;
            }
            if (canTakeFocus(w)) {
                return focusChild(direction, from, w);
            }
            from = w;
            index = _children.getIndex(w) - 1;
            continue;
        }
        if (_loopFocus) {
            if (checkFocusEnabledChild()) {
                index = count - 1;
                continue;
            }
        } else if (!isLastWidgetInContainer(from, direction) || hasLoopFocusAncestor(this, direction)) {
            return Widget::findNextFocusedWidget(direction, this);
        }
        // Nothing took the focus and no event is sent here: a layout last stepped from is returned
        // itself, otherwise the widget in _focusedWidget.
        return dynamic_cast<Layout*>(from) ? from : _focusedWidget;
    }
    return current;
}

// True only if no level up to the topmost layout has more in this direction; a direction across a
// parent's axis counts as its end. Going RIGHT, the last child of a row that is itself the first
// of two in an outer row gives false.
bool Layout::isLastWidgetInContainer(Widget* widget, FocusDirection direction) const
{
    auto* parent = dynamic_cast<Layout*>(widget->getParent());
    if (!parent) {
        return true;
    }
    const Vector<Node*>& siblings = parent->getChildren();
    const ssize_t index = siblings.getIndex(widget);
    bool atEnd;
    switch (parent->getLayoutType()) {
    case Type::HORIZONTAL:
        atEnd = direction == FocusDirection::LEFT    ? index == 0
                : direction == FocusDirection::RIGHT ? index == siblings.size() - 1
                                                      : true;
        break;
    case Type::VERTICAL:
        atEnd = direction == FocusDirection::UP     ? index == 0
                : direction == FocusDirection::DOWN ? index == siblings.size() - 1
                                                     : true;
        break;
    default:
        return false;
    }
    return atEnd && isLastWidgetInContainer(parent, direction);
}

// Starts with the parent, so the widget's own loop setting doesn't count. An ancestor matters only
// if it loops along the direction: RIGHT from a column's child, with the column in a looping row,
// gives true. A looping ancestor of another layout type stops the climb with false.
bool Layout::hasLoopFocusAncestor(Widget* widget, FocusDirection direction) const
{
    for (auto* parent = dynamic_cast<Layout*>(widget->getParent()); parent;
         parent = dynamic_cast<Layout*>(parent->getParent())) {
        if (!parent->isLoopFocus()) {
            continue;
        }
        const bool horizontal = direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT;
        switch (parent->getLayoutType()) {
        case Type::HORIZONTAL:
            if (horizontal) {
                return true;
            }
            break;
        case Type::VERTICAL:
            if (!horizontal) {
                return true;
            }
            break;
        default:
            return false;
        }
    }
    return false;
}

} // namespace kite::ui
