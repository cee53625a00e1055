/*
 * Makes pages out of list items by giving each the view's size and settling on the middle one. The
 * current page is worked out again from the item nearest the centre whenever the container moves,
 * and a release uses it together with the fling's speed to choose between settling and turning by
 * one page. The dots, when enabled, take their count from changes of the item list and their
 * current page from layouts and moves.
 */
#include "ui/PageView.h"

#include "ui/KeepAlive.h"
#include "ui/PageIndicator.h"

#include <algorithm>
#include <new>

namespace kite::ui {

namespace {

// Flings slower than this, along the scroll direction, only settle.
constexpr float kPageTurnSpeed = 500.0f;
constexpr int kIndicatorZ = 10000;
const Vec2 kMiddle(0.5f, 0.5f);

} // namespace

PageView::PageView() = default;

PageView::~PageView() = default;

PageView* PageView::create()
{
    auto* view = new (std::nothrow) PageView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool PageView::init()
{
    if (!ListView::init()) {
        return false;
    }
    setDirection(Direction::HORIZONTAL);
    setMagneticType(MagneticType::CENTER);
    setScrollBarEnabled(false);
    return true;
}

void PageView::setDirection(Direction direction)
{
    // Choosing a horizontal or vertical direction also puts the dots back at that direction's
    // default place, so a place of one's own has to be set afterwards.
    ListView::setDirection(direction);
    if (direction == Direction::HORIZONTAL) {
        _indicatorPositionAsAnchorPoint = Vec2(0.5f, 0.1f);
    } else if (direction == Direction::VERTICAL) {
        _indicatorPositionAsAnchorPoint = Vec2(0.1f, 0.5f);
    }
    if (_indicator) {
        _indicator->setDirection(direction);
        refreshIndicatorPosition();
    }
}

void PageView::setIndicatorEnabled(bool enabled)
{
    // The pointer doubles as the enabled flag, which is why it must be cleared when the dots are
    // removed.
    if (enabled == (_indicator != nullptr)) {
        return;
    }
    if (!enabled) {
        removeProtectedChild(_indicator, true);
        _indicator = nullptr;
        return;
    }
    _indicator = PageIndicator::create();
    if (!_indicator) {
        return;
    }
    _indicator->setDirection(_direction);
    addProtectedChild(_indicator, kIndicatorZ);
    refreshIndicatorPosition();
    // The count comes before the page: indicate ignores an index that has no dot yet.
    _indicator->reset(_items.size());
    _indicator->indicate(_currentPageIndex);
}

void PageView::setIndicatorPositionAsAnchorPoint(const Vec2& positionAsAnchorPoint)
{
    _indicatorPositionAsAnchorPoint = positionAsAnchorPoint;
    refreshIndicatorPosition();
}

void PageView::refreshIndicatorPosition()
{
    if (_indicator) {
        _indicator->setPosition(Vec2(_contentSize.width * _indicatorPositionAsAnchorPoint.x,
                                     _contentSize.height * _indicatorPositionAsAnchorPoint.y));
    }
}

void PageView::remedyLayoutParameter(Widget* item)
{
    if (!item) {
        return;
    }
    // Replaces whatever size the page had. Pages as large as the view are what makes centring one
    // item show exactly one page.
    item->setContentSize(_contentSize);
    ListView::remedyLayoutParameter(item);
}

void PageView::onSizeChanged()
{
    ListView::onSizeChanged();
    refreshIndicatorPosition();
}

void PageView::onItemListChanged()
{
    ListView::onItemListChanged();
    if (_indicator) {
        _indicator->reset(_items.size());
    }
}

void PageView::doLayout()
{
    if (!_innerContainerDoLayoutDirty) {
        return;
    }
    ListView::doLayout();
    if (_indicator) {
        // Without dots the index isn't refreshed here; it then follows from moves and the first
        // press.
        _currentPageIndex = getIndex(getCenterItemInCurrentView());
        _indicator->indicate(_currentPageIndex);
    }
    _innerContainerDoLayoutDirty = false;
}

void PageView::moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack)
{
    // Members are read after the base call, so the view has to survive a handler that drops the
    // last reference to it during the move.
    KeepAlive self(this);
    ListView::moveInnerContainer(deltaMove, canStartBounceBack);
    _currentPageIndex = getIndex(getCenterItemInCurrentView());
    if (_indicator) {
        _indicator->indicate(_currentPageIndex);
    }
}

void PageView::scrollToItem(ssize_t itemIndex)
{
    // The destination is worked out from the items' positions, which are out of date while a
    // layout is pending.
    if (_innerContainerDoLayoutDirty) {
        forceDoLayout();
    }
    ListView::scrollToItem(itemIndex, kMiddle, kMiddle);
}

void PageView::handlePressLogic(Touch* touch)
{
    ListView::handlePressLogic(touch);
    // Gives the index a starting value on the first press, for a view that hasn't been moved yet;
    // from then on the moves keep it up to date.
    if (!_touchBegan) {
        _currentPageIndex = getIndex(getCenterItemInCurrentView());
        _touchBegan = true;
    }
}

void PageView::handleReleaseLogic(Touch* touch)
{
    KeepAlive self(this);
    // The scroll view's release, not the list's plain settling: the turn is decided here.
    ScrollView::handleReleaseLogic(touch);
    if (_items.empty()) {
        return;
    }
    const Vec2 velocity = flattenVectorByDirection(calculateTouchMoveVelocity());
    Widget* current = getItem(_currentPageIndex);
    // A slow release settles on the nearest page, and so does one without a current page (index
    // -1), which has nothing to turn from.
    if (velocity.length() < kPageTurnSpeed || !current) {
        startMagneticScroll();
        return;
    }
    const Vec2 toCurrent =
        flattenVectorByDirection(calculateItemDestination(kMiddle, current, kMiddle) - getInnerContainerPosition());
    // toCurrent is the way the container still has to go to centre the current page. With pages
    // 300 wide, page 1 is centred at x = -300. Let go at -250 with a speed of -800, toCurrent is
    // -50: same sign, so the fling only completes page 1. Let go at -350, it is +50: opposite
    // signs, so the view turns to page 2.
    if (velocity.x * toCurrent.x > 0.0f || velocity.y * toCurrent.y > 0.0f) {
        // Not past the current page's centre yet.
        startMagneticScroll();
        return;
    }
    // Content moving left or up brings in the next page. At either end the clamp keeps the index,
    // and the scroll below brings that page back to the centre.
    _currentPageIndex += (velocity.x < 0.0f || velocity.y > 0.0f) ? 1 : -1;
    _currentPageIndex = std::clamp<ssize_t>(_currentPageIndex, 0, _items.size() - 1);
    scrollToItem(_currentPageIndex);
}

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<PageView*>(widget);
    if (!model) {
        return;
    }
    ListView::copySpecialProperties(widget);
    _pageViewEventCallback = model->_pageViewEventCallback;
    _ktEventCallback = model->_ktEventCallback;
    _pageViewEventListener = model->_pageViewEventListener;
    _pageViewEventSelector = model->_pageViewEventSelector;
    _currentPageIndex = model->_currentPageIndex;
    _autoScrollStopEpsilon = model->_autoScrollStopEpsilon;
    // The clone gets the place of the dots but not the dots themselves; they have to be enabled on
    // it separately.
    _indicatorPositionAsAnchorPoint = model->_indicatorPositionAsAnchorPoint;
    _touchBegan = model->_touchBegan;
}

} // namespace kite::ui
