/*
 * Connects touch, accelerometer and keyboard events to virtual callbacks on a window-sized node.
 * Each switch stores its flag, then creates a listener whose lambdas call the callbacks on this
 * layer, or removes the listener and forgets the pointer. Touch mode and swallowing are read only
 * while a touch listener is being built, so changing either one rebuilds it. The default callbacks
 * do nothing, apart from onTouchBegan, which accepts the touch.
 */
#include "scene/nodes/Layer.h"

#include "foundation/StringUtils.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerAcceleration.h"
#include "foundation/events/EventListenerKeyboard.h"
#include "foundation/events/EventListenerTouch.h"
#include "platform/Device.h"
#include "scene/director/Director.h"

#include <new>

namespace kite {

Layer::Layer()
{
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Layer::~Layer() = default;

bool Layer::init()
{
    setContentSize(_director->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    return StringUtils::format("<Layer | Tag = %d>", _tag);
}

bool Layer::onTouchBegan(Touch*, Event*)
{
    // In one-by-one mode this result goes back to the listener. A subclass returns false to
    // decline a touch.
    return true;
}

void Layer::onTouchMoved(Touch*, Event*) {}
void Layer::onTouchEnded(Touch*, Event*) {}
void Layer::onTouchCancelled(Touch*, Event*) {}
void Layer::onTouchesBegan(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesMoved(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesEnded(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesCancelled(const std::vector<Touch*>&, Event*) {}
void Layer::onAcceleration(Acceleration*, Event*) {}
void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) {}
void Layer::onKeyReleased(EventKeyboard::KeyCode, Event*) {}

void Layer::setTouchEnabled(bool enabled)
{
    if (_touchEnabled == enabled) {
        return;
    }
    _touchEnabled = enabled;
    if (!enabled) {
        if (_touchListener && _eventDispatcher) {
            _eventDispatcher->removeEventListener(_touchListener);
        }
        // The dispatcher owns the listener, so the pointer must not be kept once it has been
        // removed.
        _touchListener = nullptr;
        return;
    }
    // Without a dispatcher the flag has changed but no listener is made.
    if (_touchListener || !_eventDispatcher) {
        return;
    }
    if (_touchMode == TouchMode::ONE_BY_ONE) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(_swallowsTouches);
        // The lambdas hold a plain pointer to the layer, so the listener must not fire after the
        // layer is gone. They call virtual methods, so overrides in subclasses receive the events.
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        _touchListener = listener;
    } else {
        // This kind of listener is given no swallow setting, so _swallowsTouches has no effect in
        // all-at-once mode.
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        _touchListener = listener;
    }
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void Layer::setTouchMode(TouchMode mode)
{
    if (_touchMode == mode) {
        return;
    }
    _touchMode = mode;
    if (_touchEnabled) {
        // Switched off and on again because setTouchEnabled returns early when the value is
        // unchanged. With touch off, the new mode simply waits for the next time it is enabled.
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches) {
        return;
    }
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled) {
        return;
    }
    _accelerometerEnabled = enabled;
    // The device is switched even when there is no dispatcher to deliver its events.
    Device::setAccelerometerEnabled(enabled);
    if (_accelerationListener && _eventDispatcher) {
        _eventDispatcher->removeEventListener(_accelerationListener);
    }
    // Cleared on both paths, so that switching on starts from a new listener and switching off
    // leaves none.
    _accelerationListener = nullptr;
    if (enabled && _eventDispatcher) {
        _accelerationListener =
            EventListenerAcceleration::create([this](Acceleration* a, Event* e) { onAcceleration(a, e); });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // The interval is not stored. A value passed while the accelerometer is off or the layer is
    // not running is dropped and has to be set again later.
    if (_accelerometerEnabled && _running) {
        Device::setAccelerometerInterval(static_cast<float>(interval));
    }
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled) {
        return;
    }
    _keyboardEnabled = enabled;
    if (_keyboardListener && _eventDispatcher) {
        _eventDispatcher->removeEventListener(_keyboardListener);
    }
    _keyboardListener = nullptr;
    // The listener is made with both callbacks in place before it is registered. Keypad switching
    // arrives here too, through setKeypadEnabled.
    if (enabled && _eventDispatcher) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
        _keyboardListener = listener;
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_keyboardListener, this);
    }
}

} // namespace kite
