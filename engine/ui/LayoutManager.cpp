/*
 * Places the children of a layout by one of three rules: in a row, in a column, or relative to the
 * layout's edges and to named siblings. The row and the column take one pass, carrying a running
 * boundary from child to child. The relative rule collects the widgets first, then repeats passes
 * while some still wait for a sibling, keeping its state in members for one run. Children without
 * the matching kind of layout parameter keep their position. Throughout, y grows upwards and a
 * position is that of the anchor point.
 */
#include "ui/LayoutManager.h"

#include "ui/LayoutParameter.h"
#include "ui/LayoutProtocol.h"
#include "ui/Widget.h"

#include <new>

namespace kite::ui {

namespace {

// Hands on a null from the nothrow new, so create can return null.
template <class T>
T* autoreleased(T* manager)
{
    if (manager) {
        manager->autorelease();
    }
    return manager;
}

// Null for a child without a linear parameter; the linear layouts skip it, so it takes up no room.
LinearLayoutParameter* linearParameterOf(LayoutParameterProtocol* child)
{
    return child ? dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter()) : nullptr;
}

} // namespace

// ---- linear horizontal ---------------------------------------------------------------------

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return autoreleased(new (std::nothrow) LinearHorizontalLayoutManager());
}

// As first child in a row 200 high, a widget 100 by 40 with anchor 0.5, 0.5, left margin 10 and
// top margin 8 gets x 0 + 50 + 10 = 60 and, with neither bottom nor centre gravity, y 200 - 20 - 8
// = 172.
void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> children = layout->getLayoutElements();
    float leftBoundary = 0.0f;
    for (Node* node : children) {
        auto* child = dynamic_cast<Widget*>(node);
        LinearLayoutParameter* parameter = linearParameterOf(child);
        if (!parameter) {
            continue;
        }
        const Vec2& anchor = child->getAnchorPoint();
        const Size size = child->getBoundingBox().size;
        float x = leftBoundary + anchor.x * size.width;
        float y;
        switch (parameter->getGravity()) {
        case LinearLayoutParameter::LinearGravity::BOTTOM:
            y = anchor.y * size.height;
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_VERTICAL:
            // Centres the child whatever its anchor: height 200, child height 40 and anchor 0 give
            // y 80, so it spans 80 to 120.
            y = layoutSize.height / 2.0f - size.height * (0.5f - anchor.y);
            break;
        default:
            y = layoutSize.height - (1.0f - anchor.y) * size.height;
            break;
        }
        const Margin& margin = parameter->getMargin();
        x += margin.left;
        y -= margin.top;
        child->setPosition(Vec2(x, y));
        // Read after setPosition, since the boundary moves with the child. A right boundary of 110
        // and a right margin of 5 start the next child from 115.
        leftBoundary = child->getRightBoundary() + margin.right;
    }
}

// ---- linear vertical -----------------------------------------------------------------------

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    return autoreleased(new (std::nothrow) LinearVerticalLayoutManager());
}

// Accepts any node that implements LayoutParameterProtocol, not just widgets, and works down from
// the top. In a layout 300 high, a child 50 high with anchor 0.5, top margin 10 and bottom margin
// 5 gets y 300 - 25 - 10 = 265, and the next starts from 265 - 25 - 5 = 235.
void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> children = layout->getLayoutElements();
    float topBoundary = layoutSize.height;
    for (Node* child : children) {
        LinearLayoutParameter* parameter = linearParameterOf(dynamic_cast<LayoutParameterProtocol*>(child));
        if (!parameter) {
            continue;
        }
        const Vec2& anchor = child->getAnchorPoint();
        const Size size = child->getBoundingBox().size;
        float x;
        switch (parameter->getGravity()) {
        case LinearLayoutParameter::LinearGravity::RIGHT:
            x = layoutSize.width - (1.0f - anchor.x) * size.width;
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL:
            x = layoutSize.width / 2.0f - size.width * (0.5f - anchor.x);
            break;
        default:
            x = anchor.x * size.width;
            break;
        }
        float y = topBoundary - (1.0f - anchor.y) * size.height;
        const Margin& margin = parameter->getMargin();
        x += margin.left;
        y -= margin.top;
        child->setPosition(Vec2(x, y));
        // A move leaves the bounding box's height as it was.
        topBoundary = y - anchor.y * size.height - margin.bottom;
    }
}

// ---- relative ------------------------------------------------------------------------------

RelativeLayoutManager* RelativeLayoutManager::create()
{
    return autoreleased(new (std::nothrow) RelativeLayoutManager());
}

// Clears the placed flags of an earlier run, indexes the widgets by name and counts them; the
// count limits the passes in doLayout. With duplicate names emplace keeps the first widget.
void RelativeLayoutManager::getAllWidgets(LayoutProtocol* layout)
{
    const Vector<Node*>& children = layout->getLayoutElements();
    for (Node* node : children) {
        auto* child = dynamic_cast<Widget*>(node);
        if (!child) {
            continue;
        }
        // Only relative parameters carry names and a placed flag.
        if (auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter())) {
            parameter->_put = false;
            _widgetsByRelativeName.emplace(parameter->getRelativeName(), child);
        }
        _unlayoutChildCount++;
        _widgetChildren.pushBack(child);
    }
}

// Needs a widget with relative parameters, which doLayout checks beforehand. _relativeWidgetLP is
// reset first so that a failed lookup doesn't leave the previous widget's sibling in it.
Widget* RelativeLayoutManager::getRelativeWidget(Widget* widget)
{
    _relativeWidgetLP = nullptr;
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
    const std::string& name = parameter->getRelativeToWidgetName();
    if (name.empty()) {
        return nullptr;
    }
    const auto found = _widgetsByRelativeName.find(name);
    if (found == _widgetsByRelativeName.end()) {
        return nullptr;
    }
    _relativeWidgetLP = dynamic_cast<RelativeLayoutParameter*>(found->second->getLayoutParameter());
    return found->second;
}

// Works out the place of _widget without margins. False means that its sibling has yet to be
// placed and a later pass must try again; only the LOCATION alignments wait, since the others need
// nothing but the layout's size.
bool RelativeLayoutManager::calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout)
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    const Vec2& anchor = _widget->getAnchorPoint();
    const Size size = _widget->getBoundingBox().size;
    const Size layoutSize = layout->getLayoutContentSize();
    const float ax = anchor.x, ay = anchor.y, cw = size.width, ch = size.height;
    const float W = layoutSize.width, H = layoutSize.height;

    _finalPositionX = 0.0f;
    _finalPositionY = 0.0f;
    Widget* sibling = getRelativeWidget(_widget);
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Align align = parameter->getAlign();
    // A range test on the enumerators, so the LOCATION values must stay together between these
    // two.
    const bool locationAlign = static_cast<int>(align) >= static_cast<int>(Align::LOCATION_ABOVE_LEFTALIGN)
                               && static_cast<int>(align) <= static_cast<int>(Align::LOCATION_BELOW_RIGHTALIGN);
    if (locationAlign) {
        // A sibling that isn't found doesn't hold up the run: the position stays 0, 0, gets its
        // margins and counts as placed.
        if (!sibling) {
            return true;
        }
        if (_relativeWidgetLP && !_relativeWidgetLP->_put) {
            return false;
        }
    }
    float L = 0, R = 0, T = 0, B = 0, rw = 0, rh = 0;
    if (sibling) {
        L = sibling->getLeftBoundary();
        R = sibling->getRightBoundary();
        T = sibling->getTopBoundary();
        B = sibling->getBottomBoundary();
        const Size siblingSize = sibling->getBoundingBox().size;
        rw = siblingSize.width;
        rh = siblingSize.height;
    }
    float& x = _finalPositionX;
    float& y = _finalPositionY;
    switch (align) {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
        x = ax * cw;
        y = H - (1.0f - ay) * ch;
        break;
    case Align::PARENT_TOP_CENTER_HORIZONTAL:
        x = W / 2.0f - cw * (0.5f - ax);
        y = H - (1.0f - ay) * ch;
        break;
    case Align::PARENT_TOP_RIGHT:
        // W 400, a child 100 wide and anchor 0.5 give 350, so its right side meets the layout's at
        // 400.
        x = W - (1.0f - ax) * cw;
        y = H - (1.0f - ay) * ch;
        break;
    case Align::PARENT_LEFT_CENTER_VERTICAL:
        x = ax * cw;
        y = H / 2.0f - ch * (0.5f - ay);
        break;
    case Align::CENTER_IN_PARENT:
        x = W / 2.0f - cw * (0.5f - ax);
        y = H / 2.0f - ch * (0.5f - ay);
        break;
    case Align::PARENT_RIGHT_CENTER_VERTICAL:
        x = W - (1.0f - ax) * cw;
        y = H / 2.0f - ch * (0.5f - ay);
        break;
    case Align::PARENT_LEFT_BOTTOM:
        x = ax * cw;
        y = ay * ch;
        break;
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
        x = W / 2.0f - cw * (0.5f - ax);
        y = ay * ch;
        break;
    case Align::PARENT_RIGHT_BOTTOM:
        x = W - (1.0f - ax) * cw;
        y = ay * ch;
        break;
    case Align::LOCATION_ABOVE_LEFTALIGN:
        x = L + ax * cw;
        y = T + ay * ch;
        break;
    case Align::LOCATION_ABOVE_CENTER:
        // Brings the child's middle to the sibling's: L 100, rw 80, cw 40 and ax 0.5 give 100 + 40
        // + 20 - 20 = 140.
        x = L + rw / 2.0f + ax * cw - cw / 2.0f;
        y = T + ay * ch;
        break;
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        x = R - (1.0f - ax) * cw;
        y = T + ay * ch;
        break;
    case Align::LOCATION_LEFT_OF_TOPALIGN:
        x = L - (1.0f - ax) * cw;
        y = T - (1.0f - ay) * ch;
        break;
    case Align::LOCATION_LEFT_OF_CENTER:
        x = L - (1.0f - ax) * cw;
        y = B + rh / 2.0f + ay * ch - ch / 2.0f;
        break;
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
        x = L - (1.0f - ax) * cw;
        y = B + ay * ch;
        break;
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
        x = R + ax * cw;
        y = T - (1.0f - ay) * ch;
        break;
    case Align::LOCATION_RIGHT_OF_CENTER:
        x = R + ax * cw;
        y = B + rh / 2.0f + ay * ch - ch / 2.0f;
        break;
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
        x = R + ax * cw;
        y = B + ay * ch;
        break;
    case Align::LOCATION_BELOW_LEFTALIGN:
        x = L + ax * cw;
        y = B - (1.0f - ay) * ch;
        break;
    case Align::LOCATION_BELOW_CENTER:
        x = L + rw / 2.0f + ax * cw - cw / 2.0f;
        y = B - (1.0f - ay) * ch;
        break;
    case Align::LOCATION_BELOW_RIGHTALIGN:
        x = R - (1.0f - ax) * cw;
        y = B - (1.0f - ay) * ch;
        break;
    default:
        break;
    }
    return true;
}

// Shifts the position just computed, so it must follow calculateFinalPositionWithRelativeWidget.
// Margins push the child away from the side it is aligned to, and a centred axis gets none: at
// PARENT_TOP_RIGHT an x of 350 with right margin 10 becomes 340.
void RelativeLayoutManager::calculateFinalPositionWithRelativeAlign()
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Margin& m = parameter->getMargin();
    float& x = _finalPositionX;
    float& y = _finalPositionY;
    switch (parameter->getAlign()) {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_LEFTALIGN:
        x += m.left;
        y -= m.top;
        break;
    case Align::PARENT_TOP_CENTER_HORIZONTAL:
    case Align::LOCATION_BELOW_CENTER:
        y -= m.top;
        break;
    case Align::PARENT_TOP_RIGHT:
    case Align::LOCATION_LEFT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_RIGHTALIGN:
        x -= m.right;
        y -= m.top;
        break;
    case Align::PARENT_LEFT_CENTER_VERTICAL:
    case Align::LOCATION_RIGHT_OF_CENTER:
        x += m.left;
        break;
    case Align::CENTER_IN_PARENT:
        break;
    case Align::PARENT_RIGHT_CENTER_VERTICAL:
    case Align::LOCATION_LEFT_OF_CENTER:
        x -= m.right;
        break;
    case Align::PARENT_LEFT_BOTTOM:
    case Align::LOCATION_ABOVE_LEFTALIGN:
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
        x += m.left;
        y += m.bottom;
        break;
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
    case Align::LOCATION_ABOVE_CENTER:
        y += m.bottom;
        break;
    case Align::PARENT_RIGHT_BOTTOM:
    case Align::LOCATION_ABOVE_RIGHTALIGN:
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
        x -= m.right;
        y += m.bottom;
        break;
    default:
        break;
    }
}

// Each pass places the widgets whose sibling is ready. With A placed by B and B by C, in the order
// A, B, C, the first pass places C, the second B and the third A, so as many passes as widgets are
// enough.
void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    getAllWidgets(layout);
    while (_unlayoutChildCount > 0) {
        bool placedAny = false;
        bool waiting = false;
        for (Widget* child : _widgetChildren) {
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
            if (!parameter || parameter->_put) {
                continue;
            }
            _widget = child;
            if (calculateFinalPositionWithRelativeWidget(layout)) {
                calculateFinalPositionWithRelativeAlign();
                child->setPosition(Vec2(_finalPositionX, _finalPositionY));
                // Set only after setPosition, because other widgets read this one's boundaries
                // once the flag is true, even later in the same pass.
                parameter->_put = true;
                placedAny = true;
            } else {
                waiting = true;
            }
        }
        --_unlayoutChildCount;
        // A further pass would place nothing new.
        if (!waiting || !placedAny) {
            // Two widgets that refer to each other end up here: both wait, nothing is placed, and
            // they keep their old positions.
            break;
        }
    }
    // Leftover names would win over those of the next run, since emplace does not overwrite.
    _unlayoutChildCount = 0;
    _widgetChildren.clear();
    _widgetsByRelativeName.clear();
    _widget = nullptr;
    _relativeWidgetLP = nullptr;
}

} // namespace kite::ui
