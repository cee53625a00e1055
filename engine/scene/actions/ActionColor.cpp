/*
 * Moves a node's opacity or colour toward a fixed end value. Starting an action records the node's
 * current value, and each update blends from that to the end value by progress t and writes the
 * result to the node.
 */
#include "scene/actions/ActionColor.h"

#include "scene/actions/ActionSupport.h"
#include "scene/nodes/Node.h"

namespace kite {

namespace {

// from + (to - from) t in float, truncated toward zero. Progress outside [0, 1] (from a
// curve that overshoots) is held to the byte range instead of wrapping.
uint8_t interpolateChannel(uint8_t from, uint8_t to, float t)
{
    // From 200 to 50 at t 0.25 this is 200 - 37.5 = 162.5, stored as 162. At t 1 it gives the end
    // value exactly.
    const float value = static_cast<float>(from) + static_cast<float>(int{to} - int{from}) * t;
    // Written as a negation so that NaN also lands here, as 0, instead of reaching the cast, where
    // it would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(value);
}

} // namespace

// ---- FadeTo -------------------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    return createAction(new (std::nothrow) FadeTo(),
                        [&](FadeTo* fade) { return fade->initWithDuration(duration, opacity); });
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    // The copy gets the duration and end value; its start value is read when it is started.
    return FadeTo::create(_duration, _toOpacity);
}

// The opacity to return to is not known before a start, so callers must be ready for null.
FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        // Read at every start, so running the action again begins from whatever opacity the node
        // has by then.
        _fromOpacity = target->getOpacity();
    }
}

void FadeTo::update(float t)
{
    // stop clears the target, so an update arriving afterwards does nothing.
    if (_target) {
        _target->setOpacity(interpolateChannel(_fromOpacity, _toOpacity, t));
    }
}

// ---- TintTo -------------------------------------------------------------------------------

TintTo* TintTo::create(float duration, const Color3B& color)
{
    return create(duration, color.r, color.g, color.b);
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    return createAction(new (std::nothrow) TintTo(),
                        [&](TintTo* tint) { return tint->initWithDuration(duration, red, green, blue); });
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    ActionInterval::initWithDuration(duration);
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return TintTo::create(_duration, _to);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target) {
        _from = target->getColor();
    }
}

void TintTo::update(float t)
{
    if (_target) {
        // Channels move independently: from (255, 0, 100) to (0, 255, 100) at t 0.5 gives (127,
        // 127, 100).
        _target->setColor(Color3B(interpolateChannel(_from.r, _to.r, t), interpolateChannel(_from.g, _to.g, t),
                                  interpolateChannel(_from.b, _to.b, t)));
    }
}

} // namespace kite
