#pragma once

#include "foundation/Map.h"
#include "scene/nodes/ProtectedNode.h"
#include "ui/LayoutParameter.h"

#include <functional>
#include <string>

namespace kite {

class Camera;
class EventListenerTouchOneByOne;
class Event;
class Touch;

namespace ui {

class LayoutComponent;

// The base of the widgets: takes touches one by one through a swallowing listener of
// scene-graph priority (so widgets are asked before fixed-priority listeners), reports the
// touch phases and a click, keeps a normal / pressed / disabled look through three hooks, sizes
// and places itself absolutely or as a fraction of its parent, carries layout parameters and
// takes part in focus navigation. Main thread only.
class Widget : public ProtectedNode, public LayoutParameterProtocol {
public:
    enum class FocusDirection { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3 };
    enum class PositionType { ABSOLUTE = 0, PERCENT = 1 };
    enum class SizeType { ABSOLUTE = 0, PERCENT = 1 };
    enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
    enum class TextureResType { LOCAL = 0, PLIST = 1 };
    enum class BrightStyle { NONE = -1, NORMAL = 0, HIGHLIGHT = 1 };

    using ktWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
    using ktWidgetClickCallback = std::function<void(Ref*)>;
    using ktWidgetEventCallback = std::function<void(Ref*, int)>;
    // The older form of the touch callback: a member of the target taking (sender, phase).
    using SEL_TouchEvent = void (Ref::*)(Ref*, int);

    static Widget* create();

    ~Widget() override;

    std::string getDescription() const override { return "Widget"; }

    // ---- state and look ----------------------------------------------------------------
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    void setHighlighted(bool highlight);
    bool isHighlighted() const { return _highlight; }
    BrightStyle getBrightStyle() const { return _brightStyle; }

    // ---- touches -----------------------------------------------------------------------
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    bool isSwallowTouches() const;
    void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    void addTouchEventListener(const ktWidgetTouchCallback& callback) { _touchEventCallback = callback; }
    // Not retained: the target must outlive the widget's touches.
    void addTouchEventListener(Ref* target, SEL_TouchEvent selector)
    {
        _touchEventListener = target;
        _touchEventSelector = selector;
    }
    void addClickEventListener(const ktWidgetClickCallback& callback) { _clickEventListener = callback; }
    virtual void addKTSEventListener(const ktWidgetEventCallback& callback) { _ktEventCallback = callback; }
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }
    // Whether the last touch-began found a clipping layout above this widget.
    bool isAffectByClipping() const { return _affectByClipping; }

    // The content rectangle under the screen point through the camera; false for a widget
    // whose world transform cannot be inverted.
    virtual bool hitTest(const Vec2& point, const Camera* camera, Vec3* p) const;
    // Whether every clipping layout above this widget contains the point.
    bool isClippingParentContainsPoint(const Vec2& point);
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // Hands a touch phase of a descendant to the nearest ancestor widget; containers override
    // it to react to their children's touches.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    // The first ancestor of the node that is a widget, or null.
    static Widget* getAncestorWidget(Node* node);

    // ---- flips and scale (the caller always sees the unflipped scale) -------------------
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    float getScale() const override { return getScaleX(); }

    // ---- size and position -------------------------------------------------------------
    virtual void setSize(const Size& size) { setContentSize(size); }
    void setContentSize(const Size& size) override;
    virtual void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent() const { return _sizePercent; }
    void setSizeType(SizeType type) { _sizeType = type; }
    SizeType getSizeType() const { return _sizeType; }
    const Size& getCustomSize() const { return _customSize; }
    virtual const Size& getLayoutSize() { return _contentSize; }
    using Node::setPosition;
    void setPosition(const Vec2& position) override;
    // Applied now when the widget runs inside a parent; kept for the next enter otherwise.
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return _positionPercent; }
    void setPositionType(PositionType type) { _positionType = type; }
    PositionType getPositionType() const { return _positionType; }
    // With it on, the content size follows the renderer's natural size.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    virtual Node* getVirtualRenderer() { return this; }
    virtual Size getVirtualRendererSize() const { return _contentSize; }
    // In the parent's space, from the bounding box.
    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;
    Vec2 getWorldPosition() const;

    // ---- layout parameters and the layout component --------------------------------------
    // Null is ignored; one parameter is kept per type, and the latest becomes current.
    void setLayoutParameter(LayoutParameter* parameter);
    LayoutParameter* getLayoutParameter() const override;
    void setLayoutComponentEnabled(bool enable) { _usingLayoutComponent = enable; }
    bool isLayoutComponentEnabled() const { return _usingLayoutComponent; }
    LayoutComponent* getOrCreateLayoutComponent();

    // ---- focus ---------------------------------------------------------------------------
    bool isFocused() const { return _focused; }
    void setFocused(bool focus) { _focused = focus; }
    bool isFocusEnabled() const { return _focusEnabled; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void requestFocus();
    static Widget* getCurrentFocusedWidget() { return _focusedWidget; }
    // Calls both widgets' onFocusChanged and dispatches one focus event.
    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);

    std::function<void(Widget*, Widget*)> onFocusChanged;
    std::function<Widget*(FocusDirection)> onNextFocusedWidget;

    // ---- copies ----------------------------------------------------------------------------
    // A new autoreleased widget of the same class with the same settings and widget children.
    Widget* clone();

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }

    // ---- node overrides --------------------------------------------------------------------
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    bool init() override;

protected:
    Widget();

    virtual void onSizeChanged();
    virtual void initRenderer() {}
    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();
    // Before each visit: fit the renderers to a changed size.
    virtual void adaptRenderers() {}
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model) { (void)model; }
    virtual void copyClonedWidgetChildren(Widget* model);
    void copyProperties(Widget* widget);

    void pushDownEvent();
    void moveEvent();
    void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);
    // For widgets that show a texture: the content size follows it or the requested size.
    void updateContentSizeWithTextureSize(const Size& size);
    // Pushes the widget's colour and opacity down to its renderers.
    void updateChildrenDisplayedRGBA();
    // The content size of the parent widget, else of the plain parent; zero without one.
    Size parentReferenceSize() const;
    void cleanupWidget();

    bool _usingLayoutComponent = false;
    bool _unifySize = false;
    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    bool _affectByClipping = false;
    bool _ignoreSize = false;
    bool _propagateTouchEvents = true;
    BrightStyle _brightStyle = BrightStyle::NONE;
    SizeType _sizeType = SizeType::ABSOLUTE;
    PositionType _positionType = PositionType::ABSOLUTE;
    int _actionTag = 0;
    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;
    bool _hitted = false;
    const Camera* _hittedByCamera = nullptr;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    bool _flippedX = false;
    bool _flippedY = false;
    Map<int, LayoutParameter*> _layoutParameterDictionary;
    LayoutParameter::Type _layoutParameterType = LayoutParameter::Type::NONE;
    bool _focused = false;
    bool _focusEnabled = true;
    Ref* _touchEventListener = nullptr;
    SEL_TouchEvent _touchEventSelector = nullptr;
    ktWidgetTouchCallback _touchEventCallback;
    ktWidgetClickCallback _clickEventListener;
    ktWidgetEventCallback _ktEventCallback;

    static Widget* _focusedWidget;
};

} // namespace ui
} // namespace kite
