/*
 * Keeps the widget children of a scroll view in an ordered item list and arranges them as a row or
 * a column. Calls such as setGravity or setPadding store their values and raise a dirty flag;
 * doLayout then writes margins and gravity by index, sizes the inner container and has it place
 * its children. The jumps run doLayout first, so they work on the up-to-date size. Magnetic
 * scrolling looks up an item near a point of the view and turns its place into a target for the
 * inner container. Touches become a selected index and events for the registered listeners.
 */
#include "ui/ListView.h"

#include "ui/KeepAlive.h"
#include "ui/LayoutParameter.h"

#include <new>

namespace kite::ui {

ListView::ListView() = default;

ListView::~ListView()
{
    // Balances the retain taken in setItemModel.
    KITE_SAFE_RELEASE(_model);
}

ListView* ListView::create()
{
    auto* view = new (std::nothrow) ListView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    // Reached when allocation or init failed; deleting null does nothing, so both cases share this
    // path.
    delete view;
    return nullptr;
}

bool ListView::init()
{
    if (!ScrollView::init()) {
        return false;
    }
    // Goes through the setter rather than the field, because the setter also picks the matching
    // layout type. A new list therefore starts as a column.
    setDirection(Direction::VERTICAL);
    return true;
}

// ---- items ---------------------------------------------------------------------------------

void ListView::setItemModel(Widget* model)
{
    if (!model) {
        return;
    }
    // The new model is retained before the old one is released, so passing the model that is
    // already held cannot destroy it in between.
    model->retain();
    KITE_SAFE_RELEASE(_model);
    _model = model;
}

void ListView::pushBackCustomItem(Widget* item)
{
    if (!item) {
        return;
    }
    // The item is not in _items yet, so its index is -1 and it gets the margins of a middle item.
    // The layout requested below writes the final ones once the index is known.
    remedyLayoutParameter(item);
    addChild(item);
    requestDoLayout();
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size()) {
        return nullptr;
    }
    return _items.at(index);
}

// Gives -1 for null, the same value removeChild tests to recognize a widget that is not an item.
ssize_t ListView::getIndex(Widget* item) const
{
    return item ? _items.getIndex(item) : -1;
}

void ListView::addChild(Node* child)
{
    if (child) {
        addChild(child, child->getLocalZOrder(), child->getName());
    }
}

void ListView::addChild(Node* child, int localZOrder)
{
    if (child) {
        addChild(child, localZOrder, child->getName());
    }
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    if (!child) {
        return;
    }
    ScrollView::addChild(child, localZOrder, tag);
    // Only widgets become items. Other nodes are still added as children, but they have no index
    // and take no part in the size computed for the inner container.
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        _items.pushBack(widget);
        onItemListChanged();
    }
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child) {
        return;
    }
    ScrollView::addChild(child, localZOrder, name);
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        _items.pushBack(widget);
        onItemListChanged();
    }
}

void ListView::removeChild(Node* child, bool cleanup)
{
    if (!child) {
        return;
    }
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        // The index has to be read before the erase below, which would lose it. With item 3
        // selected, removing item 1 moves the selection to 2, removing item 3 clears it to -1, and
        // removing item 5 leaves it at 3.
        const ssize_t removed = getIndex(widget);
        // A widget that is not an item leaves the selection alone.
        if (_curSelectedIndex != -1 && removed != -1) {
            if (removed < _curSelectedIndex) {
                --_curSelectedIndex;
            } else if (removed == _curSelectedIndex) {
                _curSelectedIndex = -1;
            }
        }
        _items.eraseObject(widget);
        onItemListChanged();
    }
    ScrollView::removeChild(child, cleanup);
    requestDoLayout();
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    _curSelectedIndex = -1;
    _items.clear();
    onItemListChanged();
}

// The amount cached by getHowMuchOutOfBoundary depends on the sizes of the first and last items,
// so a change to the list makes it stale.
void ListView::onItemListChanged()
{
    _outOfBoundaryAmountDirty = true;
}

// ---- arrangement ---------------------------------------------------------------------------

void ListView::setGravity(Gravity gravity)
{
    if (gravity == _gravity) {
        return;
    }
    _gravity = gravity;
    requestDoLayout();
}

void ListView::setItemsMargin(float margin)
{
    if (margin == _itemsMargin) {
        return;
    }
    _itemsMargin = margin;
    requestDoLayout();
}

void ListView::setPadding(float left, float top, float right, float bottom)
{
    _leftPadding = left;
    _topPadding = top;
    _rightPadding = right;
    _bottomPadding = bottom;
    requestDoLayout();
}

// VERTICAL and HORIZONTAL also switch the layout type; NONE and BOTH keep the current one and only
// reach the base class. A value outside the enum changes nothing at all.
void ListView::setDirection(Direction direction)
{
    switch (direction) {
    case Direction::VERTICAL:
        setLayoutType(Type::VERTICAL);
        break;
    case Direction::HORIZONTAL:
        setLayoutType(Type::HORIZONTAL);
        break;
    case Direction::NONE:
    case Direction::BOTH:
        break;
    default:
        return;
    }
    ScrollView::setDirection(direction);
}

// Only marks the arrangement as stale. Several changes in a row thus cost a single arrangement,
// done by the next doLayout.
void ListView::requestDoLayout()
{
    _innerContainerDoLayoutDirty = true;
}

// The inner container takes its width in a column, or its height in a row, from the list's own
// size, so a resize calls for a new arrangement.
void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    requestDoLayout();
}

void ListView::doLayout()
{
    if (!_innerContainerDoLayoutDirty) {
        return;
    }
    for (ssize_t i = 0; i < _items.size(); ++i) {
        Widget* item = _items.at(i);
        // The z order follows the item index and overwrites whatever z order was passed to
        // addChild.
        item->setLocalZOrder(static_cast<int>(i));
        remedyLayoutParameter(item);
    }
    // The size is set before the container is told to place its children, so that they are
    // arranged within the new size and not the previous one.
    updateInnerContainerSize();
    _innerContainer->forceDoLayout();
    _innerContainerDoLayoutDirty = false;
}

// The sum must match the margins written by the remedy methods. Three items 40 high with an items
// margin of 10 and paddings of 5 at top and bottom give 2 * 10 + 5 + 5 + 120 = 150. An empty list
// gets length 0, without padding.
void ListView::updateInnerContainerSize()
{
    const ssize_t count = _items.size();
    switch (_direction) {
    case Direction::VERTICAL: {
        float height = 0.0f;
        if (count > 0) {
            height = (count - 1) * _itemsMargin + _topPadding + _bottomPadding;
            for (Widget* item : _items) {
                height += item->getContentSize().height;
            }
        }
        setInnerContainerSize(Size(_contentSize.width, height));
        break;
    }
    case Direction::HORIZONTAL: {
        float width = 0.0f;
        if (count > 0) {
            width = (count - 1) * _itemsMargin + _leftPadding + _rightPadding;
            for (Widget* item : _items) {
                width += item->getContentSize().width;
            }
        }
        setInnerContainerSize(Size(width, _contentSize.height));
        break;
    }
    default:
        break;
    }
}

// Changes an existing linear parameter in place. An item with no parameter, or with one of another
// kind, gets a new linear one, attached only after it has been filled in. Margins set on the item
// by hand are overwritten in both list directions.
void ListView::remedyLayoutParameter(Widget* item)
{
    if (!item) {
        return;
    }
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    const bool existed = parameter != nullptr;
    if (!existed) {
        parameter = LinearLayoutParameter::create();
    }
    const ssize_t index = getIndex(item);
    switch (_direction) {
    case Direction::VERTICAL:
        remedyVerticalLayoutParameter(parameter, index);
        break;
    case Direction::HORIZONTAL:
        remedyHorizontalLayoutParameter(parameter, index);
        break;
    default:
        break;
    }
    if (!existed) {
        item->setLayoutParameter(parameter);
    }
}

void ListView::remedyVerticalLayoutParameter(LinearLayoutParameter* parameter, ssize_t itemIndex)
{
    using LinearGravity = LinearLayoutParameter::LinearGravity;
    // A gravity that belongs to a row, such as TOP, matches no case and leaves the parameter's
    // gravity as it was.
    switch (_gravity) {
    case Gravity::LEFT:
        parameter->setGravity(LinearGravity::LEFT);
        break;
    case Gravity::RIGHT:
        parameter->setGravity(LinearGravity::RIGHT);
        break;
    case Gravity::CENTER_HORIZONTAL:
        parameter->setGravity(LinearGravity::CENTER_HORIZONTAL);
        break;
    default:
        break;
    }
    // The gap between two items is the top margin of the lower one, so it is counted once. With
    // top padding 5 and items margin 10 the top margins run 5, 10, 10. A single item takes this
    // first branch and gets bottom margin 0; updateInnerContainerSize still adds the bottom
    // padding to the height.
    if (itemIndex == 0) {
        parameter->setMargin(Margin(_leftPadding, _topPadding, _rightPadding, 0.0f));
    } else if (itemIndex == _items.size() - 1) {
        parameter->setMargin(Margin(_leftPadding, _itemsMargin, _rightPadding, _bottomPadding));
    } else {
        parameter->setMargin(Margin(_leftPadding, _itemsMargin, _rightPadding, 0.0f));
    }
}

void ListView::remedyHorizontalLayoutParameter(LinearLayoutParameter* parameter, ssize_t itemIndex)
{
    using LinearGravity = LinearLayoutParameter::LinearGravity;
    // Here only the gravities across a row apply; LEFT, RIGHT and CENTER_HORIZONTAL keep the
    // parameter's present value.
    switch (_gravity) {
    case Gravity::TOP:
        parameter->setGravity(LinearGravity::TOP);
        break;
    case Gravity::BOTTOM:
        parameter->setGravity(LinearGravity::BOTTOM);
        break;
    case Gravity::CENTER_VERTICAL:
        parameter->setGravity(LinearGravity::CENTER_VERTICAL);
        break;
    default:
        break;
    }
    // Same scheme as in a column, turned sideways: the gap is the left margin of the right-hand
    // item, and the last of several items also carries the right padding.
    if (itemIndex == 0) {
        parameter->setMargin(Margin(_leftPadding, _topPadding, 0.0f, _bottomPadding));
    } else if (itemIndex == _items.size() - 1) {
        parameter->setMargin(Margin(_itemsMargin, _topPadding, _rightPadding, _bottomPadding));
    } else {
        parameter->setMargin(Margin(_itemsMargin, _topPadding, 0.0f, _bottomPadding));
    }
}

// ---- jumps lay the items out first -----------------------------------------------------------

void ListView::jumpToBottom()
{
    // Pending changes are applied first, since the inner container may still have the size from
    // before items were added or removed. When nothing is dirty the call returns at once. The
    // other jumps do the same.
    doLayout();
    ScrollView::jumpToBottom();
}

void ListView::jumpToTop()
{
    doLayout();
    ScrollView::jumpToTop();
}

void ListView::jumpToLeft()
{
    doLayout();
    ScrollView::jumpToLeft();
}

void ListView::jumpToRight()
{
    doLayout();
    ScrollView::jumpToRight();
}

void ListView::jumpToTopLeft()
{
    doLayout();
    ScrollView::jumpToTopLeft();
}

void ListView::jumpToTopRight()
{
    doLayout();
    ScrollView::jumpToTopRight();
}

void ListView::jumpToBottomLeft()
{
    doLayout();
    ScrollView::jumpToBottomLeft();
}

void ListView::jumpToBottomRight()
{
    doLayout();
    ScrollView::jumpToBottomRight();
}

void ListView::jumpToPercentVertical(float percent)
{
    doLayout();
    ScrollView::jumpToPercentVertical(percent);
}

void ListView::jumpToPercentHorizontal(float percent)
{
    doLayout();
    ScrollView::jumpToPercentHorizontal(percent);
}

void ListView::jumpToPercentBothDirection(const Vec2& percent)
{
    doLayout();
    ScrollView::jumpToPercentBothDirection(percent);
}

// ---- finding items -------------------------------------------------------------------------

Vec2 ListView::anchorPointOf(MagneticType type)
{
    switch (type) {
    case MagneticType::CENTER:
        return Vec2(0.5f, 0.5f);
    // One corner serves both directions: x = 0 is the start of a row and y = 1 the top of a
    // column.
    case MagneticType::BOTH_END:
        return Vec2(0.0f, 1.0f);
    case MagneticType::LEFT:
        return Vec2(0.0f, 0.5f);
    case MagneticType::RIGHT:
        return Vec2(1.0f, 0.5f);
    case MagneticType::TOP:
        return Vec2(0.5f, 1.0f);
    case MagneticType::BOTTOM:
        return Vec2(0.5f, 0.0f);
    case MagneticType::NONE:
        break;
    }
    return Vec2();
}

// The result is in the inner container's coordinates, with the anchor as a fraction of the
// bounding box. An item with bottom 100 and height 40 gives y = 140 for anchor y 1 and y = 120 for
// 0.5.
Vec2 ListView::calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint) const
{
    const Size size = item->getBoundingBox().size;
    return Vec2(item->getLeftBoundary() + size.width * itemAnchorPoint.x,
                item->getBottomBoundary() + size.height * itemAnchorPoint.y);
}

// Halves the range by keeping the side of the nearer end and reuses the distances already known,
// so each step measures one item. With anchors at 0, 100, 200, 300, 400 and target 120, the ends
// are 120 and 280 away, so last becomes 2 at distance 80; then first becomes 1 at distance 20, and
// item 1 is returned. On a tie the lower index wins.
Widget* ListView::findClosestItem(const Vec2& target, const Vec2& anchor, ssize_t first, float distanceFromFirst,
                                  ssize_t last, float distanceFromLast)
{
    // The search assumes the distance falls and then rises along the list.
    while (last - first > 1) {
        const ssize_t middle = (first + last) / 2;
        const float distanceFromMiddle = (calculateItemPositionWithAnchor(_items.at(middle), anchor) - target).length();
        if (distanceFromFirst <= distanceFromLast) {
            last = middle;
            distanceFromLast = distanceFromMiddle;
        } else {
            first = middle;
            distanceFromFirst = distanceFromMiddle;
        }
    }
    return distanceFromFirst <= distanceFromLast ? _items.at(first) : _items.at(last);
}

Widget* ListView::getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint)
{
    if (_items.empty()) {
        return nullptr;
    }
    const ssize_t first = 0;
    const ssize_t last = _items.size() - 1;
    const float distanceFromFirst =
        (calculateItemPositionWithAnchor(_items.at(first), itemAnchorPoint) - targetPosition).length();
    // With one item there is nothing to compare, so the search is skipped.
    if (first == last) {
        return _items.at(first);
    }
    const float distanceFromLast =
        (calculateItemPositionWithAnchor(_items.at(last), itemAnchorPoint) - targetPosition).length();
    return findClosestItem(targetPosition, itemAnchorPoint, first, distanceFromFirst, last, distanceFromLast);
}

Widget* ListView::getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView, const Vec2& itemAnchorPoint)
{
    const Vec2 target(_contentSize.width * positionRatioInView.x, _contentSize.height * positionRatioInView.y);
    // Subtracting the container's position turns a point of the view into container coordinates.
    // In a view 300 high with the container at y = -200, ratio 0.5 is 150 in the view and 350 in
    // the container.
    return getClosestItemToPosition(target - _innerContainer->getPosition(), itemAnchorPoint);
}

Widget* ListView::getCenterItemInCurrentView()
{
    return getClosestItemToPositionInCurrentView(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
}

// Gives the container position at which the item's anchor lies on the chosen point of the view.
// For a view 300 high, ratio 1 and an item top at 400, that is 300 - 400 = -100.
Vec2 ListView::calculateItemDestination(const Vec2& positionRatioInView, Widget* item, const Vec2& itemAnchorPoint)
{
    const Vec2 point(_contentSize.width * positionRatioInView.x, _contentSize.height * positionRatioInView.y);
    return point - calculateItemPositionWithAnchor(item, itemAnchorPoint);
}

void ListView::scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint)
{
    scrollToItem(itemIndex, positionRatioInView, itemAnchorPoint, _scrollTime);
}

void ListView::scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                            float timeInSec)
{
    Widget* item = getItem(itemIndex);
    // An index outside the list, including the -1 from getIndex, ends here without any scrolling.
    if (!item) {
        return;
    }
    startAutoScrollToDestination(calculateItemDestination(positionRatioInView, item, itemAnchorPoint), timeInSec,
                                 true);
}

// ---- magnetic scrolling --------------------------------------------------------------------

void ListView::setMagneticType(MagneticType type)
{
    _magneticType = type;
    // The boundaries used by getHowMuchOutOfBoundary depend on the magnetic type, so the cached
    // amount must go before the scroll starts.
    onItemListChanged();
    startMagneticScroll();
}

void ListView::startMagneticScroll()
{
    if (_items.empty() || _magneticType == MagneticType::NONE) {
        return;
    }
    const Vec2 anchor = anchorPointOf(_magneticType);
    const Vec2 point =
        Vec2(_contentSize.width * anchor.x, _contentSize.height * anchor.y) - _innerContainer->getPosition();
    Widget* target = getClosestItemToPosition(point, anchor);
    // The same anchor is used for the view and for the item, so CENTER brings the item's center to
    // the view's center and TOP its top edge to the view's top edge.
    scrollToItem(getIndex(target), anchor, anchor);
}

void ListView::handleReleaseLogic(Touch* touch)
{
    KeepAlive self(this);
    ScrollView::handleReleaseLogic(touch);
    // If the base class has already started an auto scroll, it is left to run, and its target was
    // fitted to an item in startAttenuatingAutoScroll. Only a release without one snaps from here.
    if (!_autoScrolling) {
        startMagneticScroll();
    }
}

void ListView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    Vec2 delta = deltaMove;
    if (!_items.empty() && _magneticType != MagneticType::NONE) {
        delta = flattenVectorByDirection(delta);
        const Vec2 out = getHowMuchOutOfBoundary(delta);
        // The move is fitted to an item only if it would end within the boundaries. Otherwise the
        // flattened move goes to the base class as it is.
        if (out.x == 0.0f && out.y == 0.0f) {
            MagneticType type = _magneticType;
            if (type == MagneticType::BOTH_END) {
                if (_direction == Direction::HORIZONTAL) {
                    // With BOTH_END the edge depends on the way the content moves: moving right
                    // brings in items at the left, so the left edge is the one to line up, and
                    // moving up does the same for the bottom edge.
                    type = delta.x > 0 ? MagneticType::LEFT : MagneticType::RIGHT;
                } else if (_direction == Direction::VERTICAL) {
                    type = delta.y > 0 ? MagneticType::BOTTOM : MagneticType::TOP;
                }
            }
            const Vec2 anchor = anchorPointOf(type);
            const Vec2 point =
                Vec2(_contentSize.width * anchor.x, _contentSize.height * anchor.y) - _innerContainer->getPosition();
            // Moving the container by delta is the same as moving the magnetic point by -delta
            // inside it. With the point at y = 500 and a delta of 90, the search is around 410; if
            // the item found has its anchor at 400, the move becomes 500 - 400 = 100 and ends
            // exactly on it.
            Widget* item = getClosestItemToPosition(point - delta, anchor);
            delta = point - calculateItemPositionWithAnchor(item, anchor);
        }
    }
    ScrollView::startAttenuatingAutoScroll(delta, initialVelocity);
}

Vec2 ListView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    if (!_magneticAllowedOutOfBoundary || _items.empty() || _magneticType == MagneticType::NONE
        || _magneticType == MagneticType::BOTH_END) {
        return ScrollView::getHowMuchOutOfBoundary(addition);
    }
    // Only the amount for the present position is cached. A call with a planned move is computed
    // each time and leaves the cache alone.
    const bool noMove = addition.equals(Vec2());
    if (noMove && !_outOfBoundaryAmountDirty) {
        return _outOfBoundaryAmount;
    }
    // The first and last items may sit on the magnetic point, so the edges move in by as much.
    const Size& view = _contentSize;
    const Size& firstSize = _items.front()->getContentSize();
    const Size& lastSize = _items.back()->getContentSize();
    Vec2 firstShift;
    Vec2 lastShift;
    switch (_magneticType) {
    case MagneticType::CENTER:
        // In a view 300 high, a first item 40 high needs (300 - 40) / 2 = 130 to reach the center,
        // so the top boundary moves down by 130. The last item shifts the bottom boundary in the
        // same way.
        firstShift = Vec2((view.width - firstSize.width) / 2, (view.height - firstSize.height) / 2);
        lastShift = Vec2((view.width - lastSize.width) / 2, (view.height - lastSize.height) / 2);
        break;
    case MagneticType::LEFT:
    case MagneticType::TOP:
        // The first item lines up with this edge at the normal boundary, so only the last one
        // needs extra room. RIGHT and BOTTOM are the mirror case.
        lastShift = Vec2(view.width - lastSize.width, view.height - lastSize.height);
        break;
    case MagneticType::RIGHT:
    case MagneticType::BOTTOM:
        firstShift = Vec2(view.width - firstSize.width, view.height - firstSize.height);
        break;
    default:
        break;
    }
    const Vec2 out = outOfBoundaries(addition, _leftBoundary + firstShift.x, _rightBoundary - lastShift.x,
                                     _topBoundary - firstShift.y, _bottomBoundary + lastShift.y);
    if (noMove) {
        _outOfBoundaryAmount = out;
        _outOfBoundaryAmountDirty = false;
    }
    return out;
}

// ---- selection -----------------------------------------------------------------------------

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // The list is held for the whole call, because its members are still used after the base class
    // and the listeners have run.
    KeepAlive self(this);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (!_touchEnabled || event == TouchEventType::MOVED) {
        return;
    }
    // The sender may be nested deep inside an item, so the loop climbs until it finds the direct
    // child of the inner container. If it finds none, the selection stays as it was.
    for (Widget* widget = sender; widget; widget = dynamic_cast<Widget*>(widget->getParent())) {
        if (widget->getParent() == _innerContainer) {
            _curSelectedIndex = getIndex(widget);
            break;
        }
    }
    if (sender->isHighlighted()) {
        selectedItemEvent(event);
    }
}

void ListView::selectedItemEvent(TouchEventType event)
{
    KeepAlive self(this);
    // Every event other than BEGAN is reported as the end of a selection; interceptTouchEvent has
    // already filtered out MOVED.
    const EventType type =
        event == TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END;
    if (_listViewEventListener && _listViewEventSelector) {
        (_listViewEventListener->*_listViewEventSelector)(this, static_cast<int>(type));
    }
    if (_listViewEventCallback) {
        // The callback runs from a local copy, so a handler that replaces the list's callback does
        // not destroy the one being executed.
        const ktListViewCallback callback = _listViewEventCallback;
        callback(this, type);
    }
    if (_ktEventCallback) {
        const ktWidgetEventCallback callback = _ktEventCallback;
        callback(this, static_cast<int>(type));
    }
}

// ---- copies --------------------------------------------------------------------------------

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ListView*>(widget);
    if (!model) {
        return;
    }
    ScrollView::copySpecialProperties(widget);
    // Both lists then share one item model, each with its own retain. A source without a model
    // passes null, which setItemModel ignores.
    setItemModel(model->_model);
    setItemsMargin(model->_itemsMargin);
    setGravity(model->_gravity);
    _listViewEventListener = model->_listViewEventListener;
    _listViewEventSelector = model->_listViewEventSelector;
    _listViewEventCallback = model->_listViewEventCallback;
}

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (!list) {
        ScrollView::copyClonedWidgetChildren(model);
        return;
    }
    for (Widget* item : list->_items) {
        if (Widget* copy = item->clone()) {
            // Adding through pushBackCustomItem gives each copy a linear parameter fitted to this
            // list and enters it in _items in the source's order. An item whose clone fails is
            // skipped, so later copies move up by one index.
            pushBackCustomItem(copy);
        }
    }
}

} // namespace kite::ui
