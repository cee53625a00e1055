/*
 * Turns edge, margin, percentage and stretch settings into a position and size for the owner,
 * measured against the owner's parent. Most setters just store values; a refresh runs them axis by
 * axis through one shared calculation, writes the result to the owner and then lays out the
 * content below it. The percent size setters can also resize the owner at once and take its
 * margins anew. Without an owner that has a parent, nothing is applied.
 */
#include "ui/LayoutComponent.h"

#include "scene/nodes/Node.h"
#include "ui/PageView.h"
#include "ui/UIHelper.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace kite::ui {

const char* const LayoutComponent::COMPONENT_NAME = "__ui_layout";

namespace {

// Edge values shared by both axes: Left / Bottom, Right / Top, Center.
constexpr int kNone = 0;
constexpr int kNear = 1;
constexpr int kFar = 2;
constexpr int kCenter = 3;

} // namespace

LayoutComponent::LayoutComponent()
{
    _name = COMPONENT_NAME;
}

LayoutComponent* LayoutComponent::create()
{
    auto* component = new (std::nothrow) LayoutComponent();
    if (component && component->init()) {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool LayoutComponent::init()
{
    return Component::init();
}

// The flag counts only without an edge; a centred owner that isn't stretched uses the percentage
// either way. No setter clears it again.
void LayoutComponent::setPositionPercentX(float percent)
{
    _positionPercentX = percent;
    _usingPositionPercentX = true;
}

void LayoutComponent::setPositionPercentY(float percent)
{
    _positionPercentY = percent;
    _usingPositionPercentY = true;
}

// Only sets the flags; the owner's size follows at the next refresh or percent setter.
void LayoutComponent::setUsingPercentContentSize(bool enabled)
{
    _usingPercentWidth = _usingPercentHeight = enabled;
}

void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    setPercentWidth(percent.x);
    setPercentHeight(percent.y);
}

// The margins are taken anew after the resize because they depend on the width. A parent 400 wide
// and 0.25 give a width of 100.
void LayoutComponent::setPercentWidth(float percent)
{
    _percentWidth = percent;
    Node* parent = _owner ? _owner->getParent() : nullptr;
    if (_usingPercentWidth && parent) {
        Size size = _owner->getContentSize();
        size.width = parent->getContentSize().width * _percentWidth;
        _owner->setContentSize(size);
        refreshHorizontalMargin();
    }
}

void LayoutComponent::setPercentHeight(float percent)
{
    _percentHeight = percent;
    Node* parent = _owner ? _owner->getParent() : nullptr;
    if (_usingPercentHeight && parent) {
        Size size = _owner->getContentSize();
        size.height = parent->getContentSize().height * _percentHeight;
        _owner->setContentSize(size);
        refreshVerticalMargin();
    }
}

// A parent 400 wide, x 100, anchor 0.5 and width 100 give a left margin of 50 and a right margin
// of 400 - 150 = 250. Without a parent the old margins stay.
void LayoutComponent::refreshHorizontalMargin()
{
    Node* parent = _owner ? _owner->getParent() : nullptr;
    if (!parent) {
        return;
    }
    const float x = _owner->getPosition().x;
    const float anchor = _owner->getAnchorPoint().x;
    const float width = _owner->getContentSize().width;
    _leftMargin = x - anchor * width;
    _rightMargin = parent->getContentSize().width - (x + (1.0f - anchor) * width);
}

void LayoutComponent::refreshVerticalMargin()
{
    Node* parent = _owner ? _owner->getParent() : nullptr;
    if (!parent) {
        return;
    }
    const float y = _owner->getPosition().y;
    const float anchor = _owner->getAnchorPoint().y;
    const float height = _owner->getContentSize().height;
    _bottomMargin = y - anchor * height;
    _topMargin = parent->getContentSize().height - (y + (1.0f - anchor) * height);
}

// Extent and position come in with the owner's present values, and whatever no rule sets goes back
// unchanged. With _isPercentOnly on, an axis that has an edge is left as it is.
void LayoutComponent::refreshAxis(const Axis& a, float& extent, float& position) const
{
    const bool sizedByPercent = a.usingPercent || a.stretch;
    switch (a.edge) {
    case kNone:
        if (a.stretch && !_isPercentOnly) {
            extent = a.parentExtent * a.percent;
            position = a.margin0 + a.anchor * extent;
        } else {
            if (a.usingPositionPercent) {
                position = a.parentExtent * a.positionPercent;
            }
            if (a.usingPercent) {
                extent = a.parentExtent * a.percent;
            }
        }
        break;
    case kNear:
        if (!_isPercentOnly) {
            if (sizedByPercent) {
                extent = a.parentExtent * a.percent;
            }
            position = a.margin0 + a.anchor * extent;
        }
        break;
    case kFar:
        if (!_isPercentOnly) {
            if (sizedByPercent) {
                extent = a.parentExtent * a.percent;
            }
            // Holds the far side: parent 400, margin 20, anchor 0.5 and extent 100 give 330, so
            // that side lies at 380.
            position = a.parentExtent - (a.margin1 + (1.0f - a.anchor) * extent);
        }
        break;
    case kCenter:
        if (!_isPercentOnly) {
            if (a.stretch) {
                // Margins that together exceed the parent give zero, not a negative extent. A
                // parent of 400 with margins 30 and 50 gives extent 320 and, at anchor 0.5,
                // position 190.
                extent = std::max(0.0f, a.parentExtent - a.margin0 - a.margin1);
                position = a.margin0 + a.anchor * extent;
            } else {
                if (a.usingPercent) {
                    extent = a.parentExtent * a.percent;
                }
                position = a.parentExtent * a.positionPercent;
            }
        }
        break;
    default:
        break;
    }
}

void LayoutComponent::refreshLayout()
{
    Node* parent = _owner ? _owner->getParent() : nullptr;
    if (!_actived || !parent) {
        return;
    }
    const Size& parentSize = parent->getContentSize();
    const Vec2& anchor = _owner->getAnchorPoint();
    Size size = _owner->getContentSize();
    Vec2 position = _owner->getPosition();

    // The braces fill Axis by member order, so its fields and these lists must change together.
    // The near margin comes first: left here, bottom on the vertical axis.
    refreshAxis(Axis{static_cast<int>(_horizontalEdge), parentSize.width, anchor.x, _leftMargin, _rightMargin,
                     _positionPercentX, _percentWidth, _usingStretchWidth, _usingPositionPercentX,
                     _usingPercentWidth},
                size.width, position.x);
    refreshAxis(Axis{static_cast<int>(_verticalEdge), parentSize.height, anchor.y, _bottomMargin, _topMargin,
                     _positionPercentY, _percentHeight, _usingStretchHeight, _usingPositionPercentY,
                     _usingPercentHeight},
                size.height, position.y);

    _owner->setPosition(position);
    _owner->setContentSize(size);
    // A page view's pages hang under its container, not under it (only the exact class).
    if (typeid(*_owner) == typeid(PageView)) {
        auto* pages = static_cast<PageView*>(_owner);
        pages->forceDoLayout();
        const Vector<Widget*> items = pages->getItems();
        for (Widget* item : items) {
            Helper::doLayout(item);
        }
    } else {
        Helper::doLayout(_owner);
    }
}

} // namespace kite::ui
