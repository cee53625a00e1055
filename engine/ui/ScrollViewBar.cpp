/*
 * Draws a scroll position indicator from a stretched body and two half circles, and fades it out
 * when nothing moves. Each `onScrolled` call recomputes length and place from the scroll view's
 * current sizes and container position, and restarts the fade timer. `update` then runs that timer
 * down, except while a touch is held. Two opacities are kept apart: `_opacity` is the level when
 * shown, while calls to `ProtectedNode::setOpacity` set what is visible now.
 */
#include "ui/ScrollViewBar.h"

#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteUtils.h"
#include "ui/BuiltinImages.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kite::ui {

namespace {

const char* const kHalfCircleKey = "/__halfCircleImage";
const char* const kBodyKey = "/__bodyImage";
const Color3B kDefaultColor(52, 65, 87);
// How much faster the bar shrinks than the content is pulled past an edge.
constexpr float kBounceShrink = 20.0f;

} // namespace

ScrollViewBar::ScrollViewBar(ScrollView* parent, ScrollView::Direction direction)
    : _scrollView(parent), _direction(direction)
{
    // The colour and opacity are set on this node alone, so both must cascade to reach the three
    // sprites.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

ScrollViewBar::~ScrollViewBar() = default;

// Returns null when allocation or `init` fails. On success the bar is autoreleased, so the caller
// has to add it to a parent or retain it.
ScrollViewBar* ScrollViewBar::create(ScrollView* parent, ScrollView::Direction direction)
{
    auto* bar = new (std::nothrow) ScrollViewBar(parent, direction);
    if (bar && bar->init()) {
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

bool ScrollViewBar::init()
{
    if (!ProtectedNode::init()) {
        return false;
    }
    _upperHalfCircle = utils::createSpriteFromBase64Cached(kHalfCircleImage, kHalfCircleKey);
    _body = utils::createSpriteFromBase64Cached(kBodyImage, kBodyKey);
    if (!_upperHalfCircle || !_body) {
        return false;
    }
    _upperHalfCircle->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_upperHalfCircle);

    // Reuses the upper half's texture region, including its rotated flag, and flips it vertically
    // to form the other end.
    _lowerHalfCircle = Sprite::createWithTexture(_upperHalfCircle->getTexture(), _upperHalfCircle->getTextureRect(),
                                                 _upperHalfCircle->isTextureRectRotated());
    _lowerHalfCircle->setScaleY(-1.0f);
    _lowerHalfCircle->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_lowerHalfCircle);

    _body->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_body);

    setColor(kDefaultColor);
    // Lays the bar out once so that it has a valid length and position before the first scroll.
    // This also shows it and starts the timer, which is why the next two lines hide it and clear
    // the timer again.
    onScrolled(Vec2());
    ProtectedNode::setOpacity(0);
    _autoHideRemainingTime = 0.0f;
    if (_direction == ScrollView::Direction::HORIZONTAL) {
        // The bar is built upright and turned as a whole, so `setLength` and `setWidth` work along
        // the same local axes for both directions.
        setRotation(90.0f);
    }
    return true;
}

// Only stores the margins; the bar moves at the next `onScrolled`.
void ScrollViewBar::setPositionFromCorner(const Vec2& positionFromCorner)
{
    if (_direction == ScrollView::Direction::VERTICAL) {
        _marginFromBoundary = positionFromCorner.x;
        _marginForLength = positionFromCorner.y;
    } else {
        _marginForLength = positionFromCorner.x;
        _marginFromBoundary = positionFromCorner.y;
    }
}

Vec2 ScrollViewBar::getPositionFromCorner() const
{
    if (_direction == ScrollView::Direction::VERTICAL) {
        return Vec2(_marginFromBoundary, _marginForLength);
    }
    return Vec2(_marginForLength, _marginFromBoundary);
}

void ScrollViewBar::setWidth(float width)
{
    const float scale = width / _body->getContentSize().width;
    _body->setScaleX(scale);
    _upperHalfCircle->setScale(scale);
    // The negative scale keeps the lower end turned over; a positive one would make it point the
    // same way as the upper end.
    _lowerHalfCircle->setScale(-scale);
}

float ScrollViewBar::getWidth() const
{
    return _body->getBoundingBox().size.width;
}

void ScrollViewBar::setAutoHideEnabled(bool enabled)
{
    _autoHideEnabled = enabled;
    // Off shows the bar for good (with a fade pending it would otherwise stay hidden); on, it
    // shows only while a touch is down or a fade runs.
    const bool shown = !_autoHideEnabled || _touching || _autoHideRemainingTime > 0.0f;
    ProtectedNode::setOpacity(shown ? _opacity : 0);
}

void ScrollViewBar::setLength(float length)
{
    const float ratio = length / _body->getTextureRect().size.height;
    _body->setScaleY(ratio);
    // The upper end is anchored at its bottom centre, so it sits right on top of the body. Its
    // place depends on the length and has to be set again each time the body is stretched.
    _upperHalfCircle->setPositionY(_body->getPositionY() + length);
}

void ScrollViewBar::onScrolled(const Vec2& outOfBoundary)
{
    if (_autoHideEnabled) {
        _autoHideRemainingTime = _autoHideTime;
        ProtectedNode::setOpacity(_opacity);
    }
    Layout* inner = _scrollView->getInnerContainer();
    const bool vertical = _direction == ScrollView::Direction::VERTICAL;
    const float innerLength = vertical ? inner->getContentSize().height : inner->getContentSize().width;
    const float viewLength = vertical ? _scrollView->getContentSize().height : _scrollView->getContentSize().width;
    const float out = vertical ? outOfBoundary.y : outOfBoundary.x;
    const float position = vertical ? -inner->getPositionY() : -inner->getPositionX();

    // Content of no length leaves no bar rather than a division by zero.
    float lengthDenominator = innerLength;
    if (out != 0.0f) {
        lengthDenominator += std::fabs(out) * kBounceShrink;
    }
    // With a view of 400, content of 1000 and margins of 20 this gives 360 * 400 / 1000 = 144.
    // Pulled 10 past an edge, the denominator grows by 10 * 20 to 1200 and the length drops to
    // 120.
    const float length =
        lengthDenominator > 0.0f ? std::fabs(viewLength - 2 * _marginForLength) * viewLength / lengthDenominator : 0.0f;

    float positionDenominator = innerLength - viewLength;
    if (out != 0.0f) {
        positionDenominator += std::fabs(out);
    }
    // Content exactly as long as the view has no range, so the ratio is 0. Past an edge the clamp
    // holds the bar at its end. Continuing the example without a pull, an offset of 300 in a range
    // of 600 gives 0.5, and the bar starts at (400 - 144 - 40) * 0.5 + 20 = 128.
    const float ratio = positionDenominator == 0.0f ? 0.0f : std::clamp(position / positionDenominator, 0.0f, 1.0f);
    const float along = (viewLength - length - 2 * _marginForLength) * ratio + _marginForLength;

    setLength(length);
    if (vertical) {
        setPosition(Vec2(_scrollView->getContentSize().width - _marginFromBoundary, along));
    } else {
        setPosition(Vec2(along, _marginFromBoundary));
    }
}

void ScrollViewBar::onTouchBegan()
{
    if (_autoHideEnabled) {
        _touching = true;
    }
}

void ScrollViewBar::onTouchEnded()
{
    if (!_autoHideEnabled) {
        return;
    }
    _touching = false;
    // A touch that ends while the bar is showing gets the full fade time from here. A tap that
    // scrolled nothing leaves the timer at zero, so the bar stays hidden.
    if (_autoHideRemainingTime > 0.0f) {
        _autoHideRemainingTime = _autoHideTime;
    }
}

void ScrollViewBar::processAutoHide(float deltaTime)
{
    if (!_autoHideEnabled || _touching) {
        return;
    }
    // A fade of no length hides the bar at once instead of dividing by zero.
    if (_autoHideTime <= 0.0f) {
        _autoHideRemainingTime = 0.0f;
        if (getDisplayedOpacity() > 0) {
            ProtectedNode::setOpacity(0);
        }
        return;
    }
    if (_autoHideRemainingTime <= 0.0f) {
        return;
    }
    _autoHideRemainingTime -= deltaTime;
    // The remaining time can exceed the fade time if the latter was shortened meanwhile. The bar
    // then keeps its opacity until the timer has come down, which also keeps the ratio at or below
    // 1. With 0.1 of 0.2 left and an opacity of 102, the result is 51.
    if (_autoHideRemainingTime <= _autoHideTime) {
        _autoHideRemainingTime = std::max(_autoHideRemainingTime, 0.0f);
        ProtectedNode::setOpacity(static_cast<uint8_t>(_autoHideRemainingTime / _autoHideTime * _opacity));
    }
}

void ScrollViewBar::onEnter()
{
    ProtectedNode::onEnter();
    scheduleUpdate();
}

void ScrollViewBar::update(float deltaTime)
{
    processAutoHide(deltaTime);
}

} // namespace kite::ui
