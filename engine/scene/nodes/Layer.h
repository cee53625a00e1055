#pragma once

#include "foundation/events/EventKeyboard.h"
#include "scene/nodes/Node.h"

#include <vector>

namespace kite {

class Acceleration;
class Event;
class EventListener;
class Touch;

// A full-screen node that can switch on touch, accelerometer and keyboard input for itself;
// the switches register listeners with this layer's scene-graph priority, and subclasses
// override the callbacks. Main thread only.
class Layer : public Node {
public:
    enum class TouchMode : int32_t {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    KITE_CREATE_FUNC(Layer)

    // Content size = the director's window size.
    bool init() override;
    std::string getDescription() const override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onAcceleration(Acceleration* acceleration, Event* event);

    // A change while touch is on replaces the listener.
    virtual void setTouchMode(TouchMode mode);
    virtual TouchMode getTouchMode() const { return _touchMode; }
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }
    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    // Reaches the device only while the accelerometer is on and the layer runs.
    virtual void setAccelerometerInterval(double interval);
    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    virtual bool isKeypadEnabled() const { return isKeyboardEnabled(); }
    virtual void setKeypadEnabled(bool enabled) { setKeyboardEnabled(enabled); }

    bool isTouchEnabled() const { return _touchEnabled; }
    void setTouchEnabled(bool enabled);

protected:
    Layer();
    ~Layer() override;

    bool _touchEnabled = false;
    bool _accelerometerEnabled = false;
    bool _keyboardEnabled = false;
    // Owned by the event dispatcher.
    EventListener* _touchListener = nullptr;
    EventListener* _keyboardListener = nullptr;
    EventListener* _accelerationListener = nullptr;
    TouchMode _touchMode = TouchMode::ALL_AT_ONCE;
    bool _swallowsTouches = true;
};

} // namespace kite
