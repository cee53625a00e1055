/*
 * Scrolls one inner container, which holds the children, behind a clipping view. Touches, either
 * the view's own or those handed over through interceptTouchEvent, become press, move and release
 * steps; a move drags the container and a release may start a bounce back or a fling. Bounces,
 * flings and timed scrolls share one auto-scroll state that update advances frame by frame, so
 * starting one replaces the last. Drags, auto-scrolls and jumps go through moveInnerContainer,
 * which moves the container, fires the events and refreshes the bars. How far the container lies
 * outside the edges is cached behind a dirty flag.
 */
#include "ui/ScrollView.h"

#include "foundation/StringUtils.h"
#include "foundation/events/Touch.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "scene/actions/TweenFunction.h"
#include "scene/director/Director.h"
#include "ui/KeepAlive.h"
#include "ui/ScrollViewBar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace kite::ui {

namespace {

// Upper limit on the drag samples kept for the fling velocity; older ones are dropped so that the
// speed reflects the end of the drag.
constexpr size_t kGatheredMoves = 5;
// Turns a velocity in points per second into a fling distance: 500 points per second throws the
// container 350 points.
constexpr float kInertiaThrow = 0.7f;
constexpr float kBounceBackDuration = 1.0f;
// Scales both time and overshoot while an auto-scroll brakes: time runs 20 times as fast and the
// container covers a twentieth of the distance past the braking point.
constexpr float kOutOfBoundaryBraking = 0.05f;
// A finger dragging a container that is already past an edge moves it by half the finger's travel
// on that axis.
constexpr float kOutOfBoundaryDrag = 0.5f;
constexpr int kInnerContainerZ = 1;
constexpr int kInnerContainerTag = 1;
constexpr int kScrollBarZ = 2;
// Marks an event that the old integer-coded listener has no number for; dispatchEvent then skips
// that listener.
constexpr int kNoLegacyCode = -1;

// The tolerance absorbs rounding left over from boundary sums. Without it a container resting on
// its edge could start a bounce back of a tiny fraction of a point.
bool fltEqualZero(const Vec2& v)
{
    return std::fabs(v.x) <= 0.0001f && std::fabs(v.y) <= 0.0001f;
}

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() = default;

// The returned view is autoreleased, so the caller must retain it or add it to a parent to keep
// it. A failed allocation or init gives null.
ScrollView* ScrollView::create()
{
    auto* view = new (std::nothrow) ScrollView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ScrollView::init()
{
    // Must come first: the container that initRenderer makes is used a few lines below, so it has
    // to exist by the time this returns.
    if (!Layout::init()) {
        return false;
    }
    setTouchEnabled(true);
    setPropagateTouchEvents(false);
    setClippingEnabled(true);
    // The view handles the drags itself, so the container must not take touches that land between
    // the children.
    _innerContainer->setTouchEnabled(false);
    if (_scrollBarEnabled) {
        initScrollBar();
    }
    return true;
}

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    _innerContainer = Layout::create();
    _innerContainer->setColor(Color3B::WHITE);
    _innerContainer->setOpacity(255);
    _innerContainer->setCascadeColorEnabled(true);
    _innerContainer->setCascadeOpacityEnabled(true);
    // Added as a protected child because this class's addChild forwards to the container, which
    // would then be added to itself.
    addProtectedChild(_innerContainer, kInnerContainerZ, kInnerContainerTag);
}

// ---- sizes ---------------------------------------------------------------------------------

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    // The view's own size gives the top and right limits the container is measured against; they
    // must be current before the out-of-boundary amount is worked out below.
    _topBoundary = _contentSize.height;
    _rightBoundary = _contentSize.width;
    const Size& inner = _innerContainer->getContentSize();
    const Size size(std::max(inner.width, _contentSize.width), std::max(inner.height, _contentSize.height));
    _innerContainer->setContentSize(size);
    // Sets the position directly rather than through setInnerContainerPosition, so a resize fires
    // no bounce or moved events. The dirty flag therefore has to be set by hand.
    _innerContainer->setPosition(Vec2(0.0f, _contentSize.height - size.height));
    _outOfBoundaryAmountDirty = true;
    updateScrollBar(getHowMuchOutOfBoundary());
}

// A size smaller than the view is raised to the view's size on that axis, so the container can
// cover the view. If the resize leaves the left or top edge off the view's, that axis is realigned
// to the top left; an axis still in line keeps its position.
void ScrollView::setInnerContainerSize(const Size& size)
{
    const Size inner(std::max(size.width, _contentSize.width), std::max(size.height, _contentSize.height));
    _innerContainer->setContentSize(inner);
    // Set before the move, since setInnerContainerPosition returns early for an unchanged position
    // and would leave the amount cached for the old size.
    _outOfBoundaryAmountDirty = true;
    Vec2 position = _innerContainer->getPosition();
    const Vec2& anchor = _innerContainer->getAnchorPoint();
    if (_innerContainer->getLeftBoundary() != 0.0f) {
        position.x = anchor.x * inner.width;
    }
    if (_innerContainer->getTopBoundary() != _contentSize.height) {
        // Solves for the y that puts the top edge on the view's top whatever the anchor. With view
        // height 200, container height 500 and anchor y 0.5, y is 200 - 250 = -50.
        position.y = _contentSize.height - (1.0f - anchor.y) * inner.height;
    }
    setInnerContainerPosition(position);
    updateScrollBar(Vec2());
}

const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getContentSize();
}

// The one place where a scroll's new position is applied and announced. An unchanged position
// fires nothing. With bounce on, a container lying past the top, bottom or left edge reports a
// bounce there; the moved event follows last.
void ScrollView::setInnerContainerPosition(const Vec2& position)
{
    if (position.equals(_innerContainer->getPosition())) {
        return;
    }
    // Callbacks run below and may release the view, so it is held until the method returns.
    KeepAlive self(this);
    _innerContainer->setPosition(position);
    _outOfBoundaryAmountDirty = true;
    if (_bounceEnabled) {
        // The right edge is absent because processScrollEvent has no bounce event for it. The test
        // is repeated for each edge since a callback may have moved the container in between.
        for (const MoveDirection edge : {MoveDirection::TOP, MoveDirection::BOTTOM, MoveDirection::LEFT}) {
            if (isOutOfBoundary(edge)) {
                processScrollEvent(edge, true);
            }
        }
    }
    dispatchEvent(kNoLegacyCode, EventType::CONTAINER_MOVED);
}

const Vec2& ScrollView::getInnerContainerPosition() const
{
    return _innerContainer->getPosition();
}

// Gives the correction that would bring the container back inside once moved by the addition; zero
// means it covers the view. The result for no addition is cached, so code that changes the
// container's position or size must set the dirty flag. Results for a trial move are computed
// afresh and not stored.
Vec2 ScrollView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    const bool noMove = addition.equals(Vec2());
    if (noMove && !_outOfBoundaryAmountDirty) {
        return _outOfBoundaryAmount;
    }
    const Vec2 out = outOfBoundaries(addition, _leftBoundary, _rightBoundary, _topBoundary, _bottomBoundary);
    if (noMove) {
        _outOfBoundaryAmount = out;
        _outOfBoundaryAmountDirty = false;
    }
    return out;
}

// The sign points back inside. Negative x means a gap on the left, positive x on the right,
// positive y at the top and negative y at the bottom. With the top limit at 200 and the
// container's top edge at 190, out.y is 10: moving up by 10 closes the gap.
Vec2 ScrollView::outOfBoundaries(const Vec2& addition, float leftBoundary, float rightBoundary, float topBoundary,
                                 float bottomBoundary) const
{
    const float left = _innerContainer->getLeftBoundary() + addition.x;
    const float right = _innerContainer->getRightBoundary() + addition.x;
    const float top = _innerContainer->getTopBoundary() + addition.y;
    const float bottom = _innerContainer->getBottomBoundary() + addition.y;
    Vec2 out;
    // One correction per axis, with the left and top edges taking precedence over the right and
    // bottom. A container at least as large as the view can't leave gaps on both sides of an axis.
    if (left > leftBoundary) {
        out.x = leftBoundary - left;
    } else if (right < rightBoundary) {
        out.x = rightBoundary - right;
    }
    if (top < topBoundary) {
        out.y = topBoundary - top;
    } else if (bottom > bottomBoundary) {
        out.y = bottomBoundary - bottom;
    }
    return out;
}

// Reads the side from the sign of the correction, so these comparisons must stay in step with
// outOfBoundaries. Unlike the overload without arguments, it allows no tolerance.
bool ScrollView::isOutOfBoundary(MoveDirection direction)
{
    const Vec2 out = getHowMuchOutOfBoundary();
    switch (direction) {
    case MoveDirection::TOP:
        return out.y > 0.0f;
    case MoveDirection::BOTTOM:
        return out.y < 0.0f;
    case MoveDirection::LEFT:
        return out.x < 0.0f;
    case MoveDirection::RIGHT:
        return out.x > 0.0f;
    }
    return false;
}

bool ScrollView::isOutOfBoundary()
{
    return !fltEqualZero(getHowMuchOutOfBoundary());
}

// Drops the part of a move across the scroll direction; directions other than VERTICAL and
// HORIZONTAL keep both parts.
Vec2 ScrollView::flattenVectorByDirection(const Vec2& vector) const
{
    Vec2 result = vector;
    if (_direction == Direction::VERTICAL) {
        result.x = 0.0f;
    } else if (_direction == Direction::HORIZONTAL) {
        result.y = 0.0f;
    }
    return result;
}

// The common step for drags, auto-scrolls and jumps. The bars are told of the overshoot after the
// move, so they see the new position. Drags pass false for the bounce, as the finger still holds
// the container; an auto-scroll passes true on its last frame.
void ScrollView::moveInnerContainer(const Vec2& deltaMove, bool canStartBounceBack)
{
    setInnerContainerPosition(_innerContainer->getPosition() + flattenVectorByDirection(deltaMove));
    updateScrollBar(getHowMuchOutOfBoundary());
    if (_bounceEnabled && canStartBounceBack) {
        startBounceBackIfNeeded();
    }
}

void ScrollView::updateScrollBar(const Vec2& outOfBoundary)
{
    forEachBar([&](ScrollViewBar* bar) { bar->onScrolled(outOfBoundary); });
}

// Scrolls by the correction itself, which ends right on the edge. The result tells
// handleReleaseLogic whether a bounce has begun, in which case it starts no fling.
bool ScrollView::startBounceBackIfNeeded()
{
    if (!_bounceEnabled) {
        return false;
    }
    const Vec2 bounceBack = getHowMuchOutOfBoundary();
    if (fltEqualZero(bounceBack)) {
        return false;
    }
    startAutoScroll(bounceBack, kBounceBackDuration, true);
    return true;
}

// ---- auto-scroll ---------------------------------------------------------------------------

void ScrollView::startAutoScroll(const Vec2& deltaMove, float timeInSec, bool attenuated)
{
    const Vec2 delta = flattenVectorByDirection(deltaMove);
    _autoScrolling = true;
    _autoScrollTargetDelta = delta;
    _autoScrollAttenuate = attenuated;
    _autoScrollStartPosition = _innerContainer->getPosition();
    _autoScrollTotalTime = timeInSec;
    _autoScrollAccumulatedTime = 0.0f;
    _autoScrollBraking = false;
    // Zero is the neutral start while not braking: processAutoScrolling then scales the position
    // about the origin by 1, which changes nothing.
    _autoScrollBrakingStartPosition = Vec2();
    const Vec2 current = getHowMuchOutOfBoundary();
    if (!fltEqualZero(current)) {
        _autoScrollCurrentlyOutOfBoundary = true;
        // Compares the overshoot now with the one at the destination. At out.y 10, a move of -50
        // gives 60, and the positive product means further out, so it brakes. A bounce back moves
        // by +10 and gives 0, so it runs at full speed.
        const Vec2 after = getHowMuchOutOfBoundary(delta);
        if (current.x * after.x > 0.0f || current.y * after.y > 0.0f) {
            // Further out on the same side: brake from where the scroll starts.
            _autoScrollBraking = true;
            _autoScrollBrakingStartPosition = _autoScrollStartPosition;
        }
    }
}

// Turns a position into a distance. As startAutoScroll flattens that distance, a vertical view
// ignores the destination's x and a horizontal one its y.
void ScrollView::startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated)
{
    startAutoScroll(destination - _innerContainer->getPosition(), timeInSec, attenuated);
}

// The duration is the fourth root of a fifth of the speed, so it grows far more slowly than the
// distance. At 500 points per second that is the fourth root of 100, about 3.2 seconds.
void ScrollView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    const float time = std::sqrt(std::sqrt(initialVelocity.length() / 5.0f));
    startAutoScroll(deltaMove, time, true);
}

float ScrollView::getAutoScrollStopEpsilon() const
{
    return FLT_EPSILON;
}

// Detects the frame on which a scroll that began inside first leaves the view, and keeps braking
// from there to its end. A scroll that began outside and heads inward, such as a bounce back,
// isn't braked, because startAutoScroll has already set the out-of-boundary flag.
bool ScrollView::isNecessaryAutoScrollBrake()
{
    if (_autoScrollBraking) {
        return true;
    }
    if (isOutOfBoundary()) {
        if (!_autoScrollCurrentlyOutOfBoundary) {
            _autoScrollCurrentlyOutOfBoundary = true;
            _autoScrollBraking = true;
            // The point that later overshoot is measured from. It is where the container stands
            // now, a little past the edge, so braking doesn't make it jump back.
            _autoScrollBrakingStartPosition = _innerContainer->getPosition();
            return true;
        }
    } else {
        // Once the container is inside again, crossing an edge later in the same scroll counts as
        // new and brakes.
        _autoScrollCurrentlyOutOfBoundary = false;
    }
    return false;
}

// One frame of the scroll: advance the time, ease it, place the container along the path, then
// brake or clamp. The position is derived from the start and the whole distance rather than added
// up, so rounding doesn't build up over the frames.
void ScrollView::processAutoScrolling(float deltaTime)
{
    // An event callback may take the view out of the scene before the frame's move.
    KeepAlive self(this);
    const float brakingFactor = isNecessaryAutoScrollBrake() ? kOutOfBoundaryBraking : 1.0f;
    // While braking, a 0.016 second frame counts as 0.32, so the slowed part past the edge is over
    // quickly.
    _autoScrollAccumulatedTime += deltaTime / brakingFactor;
    // A scroll of no duration ends at its destination on its first frame.
    float percentage =
        _autoScrollTotalTime > 0.0f ? std::min(1.0f, _autoScrollAccumulatedTime / _autoScrollTotalTime) : 1.0f;
    if (_autoScrollAttenuate) {
        percentage = tweenfunc::quintEaseOut(percentage);
    }
    // At the end the exact target is used instead of the scaled distance, so the container lands
    // on its destination without rounding error.
    bool reachedEnd = std::fabs(percentage - 1.0f) <= getAutoScrollStopEpsilon();
    Vec2 newPosition = reachedEnd ? _autoScrollStartPosition + _autoScrollTargetDelta
                                  : _autoScrollStartPosition + _autoScrollTargetDelta * percentage;
    if (_bounceEnabled) {
        // Shrinks the part of the path beyond the braking point: if the unbraked position lies 100
        // points past it, the container is placed 5 points past it. When not braking the factor is
        // 1 and the position stands.
        newPosition = _autoScrollBrakingStartPosition + (newPosition - _autoScrollBrakingStartPosition) * brakingFactor;
    } else {
        // Without bounce the container stops at the edge: the correction for the planned position
        // is added and the scroll ends there, even if time remains.
        const Vec2 out = getHowMuchOutOfBoundary(newPosition - _innerContainer->getPosition());
        if (!fltEqualZero(out)) {
            newPosition += out;
            reachedEnd = true;
        }
    }
    if (reachedEnd) {
        // Cleared before the move below, because that move may start a bounce back, which sets the
        // flag again. Clearing it afterwards would cancel the bounce.
        _autoScrolling = false;
        dispatchEvent(11, EventType::AUTOSCROLL_ENDED);
    }
    moveInnerContainer(newPosition - _innerContainer->getPosition(), reachedEnd);
}

void ScrollView::update(float deltaTime)
{
    Layout::update(deltaTime);
    if (_autoScrolling) {
        processAutoScrolling(deltaTime);
    }
}

// ---- stopping ------------------------------------------------------------------------------

void ScrollView::stopScroll()
{
    if (!_scrolling) {
        return;
    }
    KeepAlive self(this);
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    _scrolling = false;
    _bePressed = false;
    startBounceBackIfNeeded();
    dispatchEvent(10, EventType::SCROLLING_ENDED);
}

// Leaves the container where it is, even past an edge, and starts no bounce back.
void ScrollView::stopAutoScroll()
{
    if (!_autoScrolling) {
        return;
    }
    KeepAlive self(this);
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    _autoScrolling = false;
    _autoScrollAttenuate = true;
    _autoScrollTotalTime = 0.0f;
    _autoScrollAccumulatedTime = 0.0f;
    dispatchEvent(11, EventType::AUTOSCROLL_ENDED);
}

// The order matters: stopScroll may start a bounce back, and stopAutoScroll then cancels it, so
// nothing is left moving.
void ScrollView::stopOverallScroll()
{
    KeepAlive self(this);
    stopScroll();
    stopAutoScroll();
}

// ---- programmatic scrolling ----------------------------------------------------------------

void ScrollView::jumpToDestination(const Vec2& destination)
{
    _autoScrolling = false;
    moveInnerContainer(destination - _innerContainer->getPosition(), true);
}

// The targets of these methods are positions of the container inside the view: y 0 shows its
// bottom, and view height minus container height, zero or negative, shows its top. The other
// coordinate keeps its current value.
void ScrollView::scrollToBottom(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(_innerContainer->getPosition().x, 0.0f), timeInSec, attenuated);
}

void ScrollView::scrollToTop(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(
        Vec2(_innerContainer->getPosition().x, _contentSize.height - _innerContainer->getContentSize().height),
        timeInSec, attenuated);
}

void ScrollView::scrollToLeft(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(0.0f, _innerContainer->getPosition().y), timeInSec, attenuated);
}

// Right is a negative x: a view 300 wide over a container 800 wide goes to -500.
void ScrollView::scrollToRight(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(
        Vec2(_contentSize.width - _innerContainer->getContentSize().width, _innerContainer->getPosition().y),
        timeInSec, attenuated);
}

// The corner methods need both axes free and do nothing in other directions.
void ScrollView::scrollToTopLeft(float timeInSec, bool attenuated)
{
    if (_direction == Direction::BOTH) {
        startAutoScrollToDestination(Vec2(0.0f, _contentSize.height - _innerContainer->getContentSize().height),
                                     timeInSec, attenuated);
    }
}

void ScrollView::scrollToTopRight(float timeInSec, bool attenuated)
{
    if (_direction == Direction::BOTH) {
        const Size& inner = _innerContainer->getContentSize();
        startAutoScrollToDestination(Vec2(_contentSize.width - inner.width, _contentSize.height - inner.height),
                                     timeInSec, attenuated);
    }
}

void ScrollView::scrollToBottomLeft(float timeInSec, bool attenuated)
{
    if (_direction == Direction::BOTH) {
        startAutoScrollToDestination(Vec2(), timeInSec, attenuated);
    }
}

void ScrollView::scrollToBottomRight(float timeInSec, bool attenuated)
{
    if (_direction == Direction::BOTH) {
        startAutoScrollToDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width, 0.0f),
                                     timeInSec, attenuated);
    }
}

// 0 shows the top and 100 the bottom. With a view 200 high and a container 500 high, minY is -300,
// and 25 percent gives -300 + 75 = -225. Values outside 0 to 100 aren't clamped here and aim past
// the edges.
void ScrollView::scrollToPercentVertical(float percent, float timeInSec, bool attenuated)
{
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    startAutoScrollToDestination(Vec2(_innerContainer->getPosition().x, minY + percent * -minY / 100.0f), timeInSec,
                                 attenuated);
}

// 0 shows the left side and 100 the right. With 300 points of hidden width, 50 percent gives x
// -150.
void ScrollView::scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated)
{
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    startAutoScrollToDestination(Vec2(-percent * w / 100.0f, _innerContainer->getPosition().y), timeInSec,
                                 attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    startAutoScrollToDestination(Vec2(-percent.x * w / 100.0f, minY + percent.y * -minY / 100.0f), timeInSec,
                                 attenuated);
}

void ScrollView::jumpToBottom()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, 0.0f));
}

void ScrollView::jumpToTop()
{
    jumpToDestination(
        Vec2(_innerContainer->getPosition().x, _contentSize.height - _innerContainer->getContentSize().height));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(
        Vec2(_contentSize.width - _innerContainer->getContentSize().width, _innerContainer->getPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (_direction == Direction::BOTH) {
        jumpToDestination(Vec2(0.0f, _contentSize.height - _innerContainer->getContentSize().height));
    }
}

void ScrollView::jumpToTopRight()
{
    if (_direction == Direction::BOTH) {
        const Size& inner = _innerContainer->getContentSize();
        jumpToDestination(Vec2(_contentSize.width - inner.width, _contentSize.height - inner.height));
    }
}

void ScrollView::jumpToBottomLeft()
{
    if (_direction == Direction::BOTH) {
        jumpToDestination(Vec2());
    }
}

void ScrollView::jumpToBottomRight()
{
    if (_direction == Direction::BOTH) {
        jumpToDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width, 0.0f));
    }
}

void ScrollView::jumpToPercentVertical(float percent)
{
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    jumpToDestination(Vec2(_innerContainer->getPosition().x, minY + percent * -minY / 100.0f));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    jumpToDestination(Vec2(-percent * w / 100.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    jumpToDestination(Vec2(-percent.x * w / 100.0f, minY + percent.y * -minY / 100.0f));
}

// ---- touches -------------------------------------------------------------------------------

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    KeepAlive self(this);
    const bool claimed = Layout::onTouchBegan(touch, event);
    if (!_isInterceptTouch && _hitted) {
        handlePressLogic(touch);
    }
    return claimed;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    KeepAlive self(this);
    Layout::onTouchMoved(touch, event);
    if (!_isInterceptTouch) {
        handleMoveLogic(touch);
    }
}

// Resets the intercept flag after the check, so the next touch starts out as the view's own.
void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    KeepAlive self(this);
    Layout::onTouchEnded(touch, event);
    if (!_isInterceptTouch) {
        handleReleaseLogic(touch);
    }
    _isInterceptTouch = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    KeepAlive self(this);
    Layout::onTouchCancelled(touch, event);
    if (!_isInterceptTouch) {
        handleReleaseLogic(touch);
    }
    _isInterceptTouch = false;
}

// Maps the touch's current and previous screen points into the view through the camera that was
// hit. On false the points must not be used, and the callers skip the step.
bool ScrollView::calculateCurrAndPrevTouchPoints(Touch* touch, Vec3* currPt, Vec3* prevPt)
{
    return _hittedByCamera && hitTest(touch->getLocation(), _hittedByCamera, currPt)
           && hitTest(touch->getPreviousLocation(), _hittedByCamera, prevPt);
}

// Both queues are pushed and popped together, so their entries pair up. The time stored with a
// move is the time since the previous sample or, for the first one, since the press.
void ScrollView::gatherTouchMove(const Vec2& delta)
{
    while (_touchMoveDisplacements.size() >= kGatheredMoves) {
        _touchMoveDisplacements.pop_front();
        _touchMoveTimeDeltas.pop_front();
    }
    _touchMoveDisplacements.push_back(delta);
    const int64_t now = utils::getTimeInMilliseconds();
    // A wall clock set back counts no time, so a fling never runs backwards.
    _touchMoveTimeDeltas.push_back(std::max<int64_t>(now - _touchMovePreviousTimestamp, 0) / 1000.0f);
    _touchMovePreviousTimestamp = now;
}

// Average speed over the kept samples. Moves totalling 40 points in 0.08 seconds give 500 points
// per second, if that time is under the threshold. No samples, no measured time or too long a time
// gives zero, so a finger that rests before lifting causes no fling.
Vec2 ScrollView::calculateTouchMoveVelocity() const
{
    float totalTime = 0.0f;
    for (float t : _touchMoveTimeDeltas) {
        totalTime += t;
    }
    if (totalTime == 0.0f || totalTime >= _touchTotalTimeThreshold) {
        return Vec2();
    }
    Vec2 totalMove;
    for (const Vec2& d : _touchMoveDisplacements) {
        totalMove += d;
    }
    return totalMove / totalTime;
}

// Catches the container: a running auto-scroll halts where it is, without an ended event, and the
// old samples go so that an earlier drag can't add to this one's speed.
void ScrollView::handlePressLogic(Touch* touch)
{
    (void)touch;
    _bePressed = true;
    _autoScrolling = false;
    _touchMovePreviousTimestamp = utils::getTimeInMilliseconds();
    _touchMoveDisplacements.clear();
    _touchMoveTimeDeltas.clear();
    forEachBar([](ScrollViewBar* bar) { bar->onTouchBegan(); });
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    // Moves count only after a press; stopScroll clears it, which lets code end a drag while the
    // finger is still down.
    if (!_bePressed) {
        return;
    }
    Vec3 current;
    Vec3 previous;
    if (!calculateCurrAndPrevTouchPoints(touch, &current, &previous)) {
        return;
    }
    const Vec2 delta(current.x - previous.x, current.y - previous.y);
    scrollChildren(delta);
    gatherTouchMove(delta);
}

// Finishes a drag. The bounce back is tried first and rules out a fling. A listener told that
// scrolling ended may therefore find an auto-scroll already running.
void ScrollView::handleReleaseLogic(Touch* touch)
{
    if (!_bePressed) {
        return;
    }
    KeepAlive self(this);
    Vec3 current;
    Vec3 previous;
    if (calculateCurrAndPrevTouchPoints(touch, &current, &previous)) {
        // The last sample also counts the time since the last move, which is how a pause before
        // lifting lowers the speed or rules out the fling.
        gatherTouchMove(Vec2(current.x - previous.x, current.y - previous.y));
    }
    _bePressed = false;
    if (!startBounceBackIfNeeded() && _inertiaScrollEnabled) {
        const Vec2 velocity = calculateTouchMoveVelocity();
        if (velocity.x != 0.0f || velocity.y != 0.0f) {
            startAttenuatingAutoScroll(velocity * kInertiaThrow, velocity);
        }
    }
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    if (_scrolling) {
        _scrolling = false;
        dispatchEvent(10, EventType::SCROLLING_ENDED);
    }
}

// Scales points to screen pixels and divides by the pixel density: 20 points at scale 2 and 160
// dots per inch are 40 / 160 = 0.25 inch. The drag threshold is thus a physical length, the same
// on dense and coarse screens. Without a GL view the scale is 1.
float ScrollView::convertDistanceFromPointToInch(const Vec2& distance) const
{
    GLView* view = Director::getInstance()->getOpenGLView();
    const float scaleX = view ? view->getScaleX() : 1.0f;
    const float scaleY = view ? view->getScaleY() : 1.0f;
    const Vec2 pixels(distance.x * scaleX, distance.y * scaleY);
    return pixels.length() / static_cast<float>(Device::getDPI());
}

// Lets a drag that begins on a child widget scroll the view. If touch is off here the event goes
// to the base class; with no scroll direction it is dropped.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (!_touchEnabled) {
        Layout::interceptTouchEvent(event, sender, touch);
        return;
    }
    if (_direction == Direction::NONE) {
        return;
    }
    KeepAlive self(this);
    const Vec2 point = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        // Tells the view's own touch handlers to leave this touch alone, so that a drag delivered
        // both ways isn't applied twice.
        _isInterceptTouch = true;
        _touchBeganPosition = point;
        handlePressLogic(touch);
        break;
    case TouchEventType::MOVED: {
        _touchMovePosition = point;
        // Measured from where the child was first touched, not from the last move, so a slow drag
        // also reaches the threshold.
        const Vec2 travelled = sender->getTouchBeganPosition() - point;
        Vec2 along;
        switch (_direction) {
        case Direction::HORIZONTAL:
            along = Vec2(std::fabs(travelled.x), 0.0f);
            break;
        case Direction::VERTICAL:
            along = Vec2(0.0f, std::fabs(travelled.y));
            break;
        default:
            along = travelled;
            break;
        }
        // Below this distance the touch still belongs to the child and may be a tap. Beyond it the
        // child loses its highlight and the view starts to follow the finger.
        if (convertDistanceFromPointToInch(along) > _childFocusCancelOffsetInInch) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        _touchEndPosition = point;
        handleReleaseLogic(touch);
        // If the sender doesn't swallow touches, the flag stays set until the view's own
        // onTouchEnded or onTouchCancelled clears it.
        if (sender->isSwallowTouches()) {
            _isInterceptTouch = false;
        }
        break;
    }
}

// ---- the drag step and events --------------------------------------------------------------

void ScrollView::scrollChildren(const Vec2& deltaMove)
{
    KeepAlive self(this);
    Vec2 realMove = deltaMove;
    if (_bounceEnabled) {
        // Resistance applies per axis: with the container past the top but not sideways, a 10
        // point diagonal pull moves it 10 across and 5 down.
        const Vec2 out = getHowMuchOutOfBoundary();
        realMove.x *= out.x == 0.0f ? 1.0f : kOutOfBoundaryDrag;
        realMove.y *= out.y == 0.0f ? 1.0f : kOutOfBoundaryDrag;
    } else {
        // Without bounce the move is cut short at the edge: with the bottom edge at -3 and the
        // limit at 0, a drag of 10 gets a correction of -7 and becomes 3.
        realMove += getHowMuchOutOfBoundary(realMove);
    }
    // The edges are worked out before the move because its callbacks may shift the container; the
    // flags describe this step alone.
    bool toTop = false, toBottom = false, toLeft = false, toRight = false;
    if (realMove.y > 0.0f) {
        toBottom = _innerContainer->getBottomBoundary() + realMove.y >= _bottomBoundary;
    } else if (realMove.y < 0.0f) {
        toTop = _innerContainer->getTopBoundary() + realMove.y <= _topBoundary;
    }
    if (realMove.x < 0.0f) {
        toRight = _innerContainer->getRightBoundary() + realMove.x <= _rightBoundary;
    } else if (realMove.x > 0.0f) {
        toLeft = _innerContainer->getLeftBoundary() + realMove.x >= _leftBoundary;
    }
    // No bounce back while the finger is down; handleReleaseLogic starts it.
    moveInnerContainer(realMove, false);
    if (realMove.x != 0.0f || realMove.y != 0.0f) {
        processScrollingEvent();
    }
    if (toBottom) {
        processScrollEvent(MoveDirection::BOTTOM, false);
    }
    if (toTop) {
        processScrollEvent(MoveDirection::TOP, false);
    }
    if (toLeft) {
        processScrollEvent(MoveDirection::LEFT, false);
    }
    if (toRight) {
        processScrollEvent(MoveDirection::RIGHT, false);
    }
}

// Maps an edge to its event and its old integer code. Reaching an edge uses codes 0 to 3, bouncing
// past one uses 5 to 7.
void ScrollView::processScrollEvent(MoveDirection direction, bool bounce)
{
    switch (direction) {
    case MoveDirection::TOP:
        dispatchEvent(bounce ? 5 : 0, bounce ? EventType::BOUNCE_TOP : EventType::SCROLL_TO_TOP);
        break;
    case MoveDirection::BOTTOM:
        dispatchEvent(bounce ? 6 : 1, bounce ? EventType::BOUNCE_BOTTOM : EventType::SCROLL_TO_BOTTOM);
        break;
    case MoveDirection::LEFT:
        dispatchEvent(bounce ? 7 : 2, bounce ? EventType::BOUNCE_LEFT : EventType::SCROLL_TO_LEFT);
        break;
    case MoveDirection::RIGHT:
        // The event type has no bounce past the right edge.
        if (!bounce) {
            dispatchEvent(3, EventType::SCROLL_TO_RIGHT);
        }
        break;
    }
}

// The first moving step of a drag sends SCROLLING_BEGAN; the flag then holds until the release or
// stopScroll, which send the matching SCROLLING_ENDED.
void ScrollView::processScrollingEvent()
{
    if (!_scrolling) {
        _scrolling = true;
        dispatchEvent(9, EventType::SCROLLING_BEGAN);
    }
    dispatchEvent(4, EventType::SCROLLING);
}

// Informs up to three receivers in a fixed order: the old selector listener, the scroll view
// callback and the generic widget callback. The view is kept alive since one of them may remove it
// before the next is called.
void ScrollView::dispatchEvent(int legacyEvent, EventType event)
{
    KeepAlive self(this);
    if (legacyEvent != kNoLegacyCode && _scrollViewEventListener && _scrollViewEventSelector) {
        (_scrollViewEventListener->*_scrollViewEventSelector)(this, legacyEvent);
    }
    if (_eventCallback) {
        // Called through a copy, because the callback may replace or clear the stored one while it
        // is still running.
        const ktScrollViewCallback callback = _eventCallback;
        callback(this, event);
    }
    if (_ktEventCallback) {
        const ktWidgetEventCallback callback = _ktEventCallback;
        callback(this, static_cast<int>(event));
    }
}

// ---- bars ----------------------------------------------------------------------------------

void ScrollView::initScrollBar()
{
    if (_direction != Direction::HORIZONTAL && !_verticalScrollBar) {
        _verticalScrollBar = ScrollViewBar::create(this, Direction::VERTICAL);
        addProtectedChild(_verticalScrollBar, kScrollBarZ);
    }
    if (_direction != Direction::VERTICAL && !_horizontalScrollBar) {
        _horizontalScrollBar = ScrollViewBar::create(this, Direction::HORIZONTAL);
        addProtectedChild(_horizontalScrollBar, kScrollBarZ);
    }
}

void ScrollView::removeScrollBar()
{
    if (_verticalScrollBar) {
        removeProtectedChild(_verticalScrollBar, true);
        // Cleared because the other methods take a null pointer to mean there is no bar, and the
        // removed one may be gone.
        _verticalScrollBar = nullptr;
    }
    if (_horizontalScrollBar) {
        removeProtectedChild(_horizontalScrollBar, true);
        _horizontalScrollBar = nullptr;
    }
}

void ScrollView::setDirection(Direction direction)
{
    _direction = direction;
    if (_scrollBarEnabled) {
        // Existing bars are removed first, as one of them may belong to an axis that no longer
        // scrolls. Nothing here carries their width, colour or other settings over to the new
        // ones.
        removeScrollBar();
        initScrollBar();
    }
}

void ScrollView::setScrollBarEnabled(bool enabled)
{
    if (enabled == _scrollBarEnabled) {
        return;
    }
    _scrollBarEnabled = enabled;
    if (enabled) {
        initScrollBar();
    } else {
        removeScrollBar();
    }
}

void ScrollView::setScrollBarPositionFromCorner(const Vec2& positionFromCorner)
{
    setScrollBarPositionFromCornerForVertical(positionFromCorner);
    setScrollBarPositionFromCornerForHorizontal(positionFromCorner);
}

// Works only on an existing bar: a position set while the bar is missing isn't remembered for a
// later one. The other bar setters behave the same way.
void ScrollView::setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner)
{
    if (_verticalScrollBar) {
        _verticalScrollBar->setPositionFromCorner(positionFromCorner);
    }
}

Vec2 ScrollView::getScrollBarPositionFromCornerForVertical() const
{
    return _verticalScrollBar ? _verticalScrollBar->getPositionFromCorner() : Vec2();
}

void ScrollView::setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner)
{
    if (_horizontalScrollBar) {
        _horizontalScrollBar->setPositionFromCorner(positionFromCorner);
    }
}

Vec2 ScrollView::getScrollBarPositionFromCornerForHorizontal() const
{
    return _horizontalScrollBar ? _horizontalScrollBar->getPositionFromCorner() : Vec2();
}

void ScrollView::setScrollBarWidth(float width)
{
    forEachBar([&](ScrollViewBar* bar) { bar->setWidth(width); });
}

// The getters for both bars read the first one found and fall back to a fixed value without bars,
// here 0.
float ScrollView::getScrollBarWidth() const
{
    const ScrollViewBar* bar = firstBar();
    return bar ? bar->getWidth() : 0.0f;
}

void ScrollView::setScrollBarColor(const Color3B& color)
{
    forEachBar([&](ScrollViewBar* bar) { bar->setColor(color); });
}

const Color3B& ScrollView::getScrollBarColor() const
{
    const ScrollViewBar* bar = firstBar();
    return bar ? bar->getColor() : Color3B::WHITE;
}

void ScrollView::setScrollBarOpacity(uint8_t opacity)
{
    forEachBar([&](ScrollViewBar* bar) { bar->setOpacity(opacity); });
}

uint8_t ScrollView::getScrollBarOpacity() const
{
    const ScrollViewBar* bar = firstBar();
    return bar ? bar->getOpacity() : 255;
}

void ScrollView::setScrollBarAutoHideEnabled(bool enabled)
{
    forEachBar([&](ScrollViewBar* bar) { bar->setAutoHideEnabled(enabled); });
}

bool ScrollView::isScrollBarAutoHideEnabled() const
{
    const ScrollViewBar* bar = firstBar();
    return bar && bar->isAutoHideEnabled();
}

void ScrollView::setScrollBarAutoHideTime(float time)
{
    forEachBar([&](ScrollViewBar* bar) { bar->setAutoHideTime(time); });
}

float ScrollView::getScrollBarAutoHideTime() const
{
    const ScrollViewBar* bar = firstBar();
    return bar ? bar->getAutoHideTime() : 0.0f;
}

// ---- children ------------------------------------------------------------------------------

void ScrollView::addChild(Node* child)
{
    if (child) {
        addChild(child, child->getLocalZOrder(), child->getTag());
    }
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    if (child) {
        addChild(child, localZOrder, child->getTag());
    }
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    if (!child) {
        return;
    }
    // The child is handed to the container, so the view's global draw order is passed on
    // explicitly here. It is applied when the child is added.
    child->setGlobalZOrder(_globalZOrder);
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child) {
        return;
    }
    child->setGlobalZOrder(_globalZOrder);
    _innerContainer->addChild(child, localZOrder, name);
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

// Empties the container but leaves the container itself and the bars, which are protected children
// of the view.
void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

// These lookups answer for the container, so callers see the content they added and not the view's
// internal nodes.
Vector<Node*>& ScrollView::getChildren()
{
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    return _innerContainer->getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

// The layout type belongs to the container, because that is where the children to be arranged
// live.
void ScrollView::setLayoutType(Type type)
{
    _innerContainer->setLayoutType(type);
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

// Clears the flag without arranging anything: the view's content sits in the container, which has
// its own layout type.
void ScrollView::doLayout()
{
    if (_doLayoutDirty) {
        _doLayoutDirty = false;
    }
}

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const Type type = getLayoutType();
    // A linear layout lets the container choose the next widget among its children; other types
    // use the plain widget search and bypass Layout's own.
    if (type == Type::VERTICAL || type == Type::HORIZONTAL) {
        return _innerContainer->findNextFocusedWidget(direction, current);
    }
    return Widget::findNextFocusedWidget(direction, current);
}

// ---- lifecycle and copies ------------------------------------------------------------------

void ScrollView::onEnter()
{
    Layout::onEnter();
    // Auto-scrolls advance in update, so without this a bounce, fling or timed scroll would start
    // but not move.
    scheduleUpdate();
}

void ScrollView::onExit()
{
    Layout::onExit();
    stopOverallScroll();
}

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

// Copies position, limits and scroll state as well as settings, so a clone of a moving view
// carries on from the same point. A widget of another type leaves the clone untouched.
void ScrollView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ScrollView*>(widget);
    if (!model) {
        return;
    }
    Layout::copySpecialProperties(widget);
    // Comes before the bar settings at the end, because a change of direction rebuilds the bars.
    setDirection(model->_direction);
    // The size first: a new size moves the container back to the top left.
    setInnerContainerSize(model->getInnerContainerSize());
    // Done before the listeners are copied below, so placing the clone's container doesn't report
    // a move to the model's listeners.
    setInnerContainerPosition(model->getInnerContainerPosition());
    _topBoundary = model->_topBoundary;
    _bottomBoundary = model->_bottomBoundary;
    _leftBoundary = model->_leftBoundary;
    _rightBoundary = model->_rightBoundary;
    _bePressed = model->_bePressed;
    _childFocusCancelOffsetInInch = model->_childFocusCancelOffsetInInch;
    _touchMoveDisplacements = model->_touchMoveDisplacements;
    _touchMoveTimeDeltas = model->_touchMoveTimeDeltas;
    _touchMovePreviousTimestamp = model->_touchMovePreviousTimestamp;
    _scrolling = model->_scrolling;
    _autoScrolling = model->_autoScrolling;
    _autoScrollAttenuate = model->_autoScrollAttenuate;
    _autoScrollStartPosition = model->_autoScrollStartPosition;
    _autoScrollTargetDelta = model->_autoScrollTargetDelta;
    _autoScrollTotalTime = model->_autoScrollTotalTime;
    _autoScrollAccumulatedTime = model->_autoScrollAccumulatedTime;
    _autoScrollCurrentlyOutOfBoundary = model->_autoScrollCurrentlyOutOfBoundary;
    _autoScrollBraking = model->_autoScrollBraking;
    _autoScrollBrakingStartPosition = model->_autoScrollBrakingStartPosition;
    setInertiaScrollEnabled(model->_inertiaScrollEnabled);
    setBounceEnabled(model->_bounceEnabled);
    _scrollViewEventListener = model->_scrollViewEventListener;
    _scrollViewEventSelector = model->_scrollViewEventSelector;
    _eventCallback = model->_eventCallback;
    _ktEventCallback = model->_ktEventCallback;

    // The bars must exist before their settings are copied, since the setters skip missing ones.
    setScrollBarEnabled(model->isScrollBarEnabled());
    if (isScrollBarEnabled()) {
        if (_direction != Direction::HORIZONTAL) {
            setScrollBarPositionFromCornerForVertical(model->getScrollBarPositionFromCornerForVertical());
        }
        if (_direction != Direction::VERTICAL) {
            setScrollBarPositionFromCornerForHorizontal(model->getScrollBarPositionFromCornerForHorizontal());
        }
        setScrollBarWidth(model->getScrollBarWidth());
        setScrollBarColor(model->getScrollBarColor());
        setScrollBarAutoHideEnabled(model->isScrollBarAutoHideEnabled());
        setScrollBarAutoHideTime(model->getScrollBarAutoHideTime());
    }
}

} // namespace kite::ui
