/*
 * Gives scene nodes the common behaviour of interface controls: touches, enabled and pressed
 * looks, size and position relative to a parent, focus and cloning. A touch that begins on the
 * widget highlights it, is reported to the ancestor widgets and then reaches the widget's own
 * callbacks; on release the highlight decides between a click and a cancel. Size and position are
 * held both as absolute values and as fractions of the parent, and the type of each says which one
 * leads when the widget enters a scene or its parent is resized. One static pointer, shared by all
 * widgets, names the focused one.
 */
#include "ui/Widget.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventFocus.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"
#include "scene/director/Director.h"
#include "scene/nodes/Camera.h"
#include "ui/KeepAlive.h"
#include "ui/Layout.h"
#include "ui/LayoutComponent.h"

#include <new>

namespace kite::ui {

// Holds no reference; cleanupWidget clears it when the focused widget is destroyed.
Widget* Widget::_focusedWidget = nullptr;

namespace {

// Per axis, value / reference, 0 on an axis whose reference is not positive.
Vec2 fractionOf(float x, float y, const Size& reference)
{
    // The axes are independent: 50 by 30 against a reference 200 wide and 0 high gives (0.25, 0).
    return Vec2(reference.width > 0.0f ? x / reference.width : 0.0f,
                reference.height > 0.0f ? y / reference.height : 0.0f);
}

// Both dimensions must be positive, else (0, 0).
Vec2 positionFractionOf(const Vec2& position, const Size& reference)
{
    // Unlike fractionOf, one flat axis zeroes both: position (50, 30) in a parent of 200 by 0
    // gives (0, 0), not (0.25, 0).
    if (reference.width <= 0.0f || reference.height <= 0.0f) {
        return Vec2();
    }
    return Vec2(position.x / reference.width, position.y / reference.height);
}

} // namespace

Widget::Widget() = default;

Widget::~Widget()
{
    cleanupWidget();
}

Widget* Widget::create()
{
    auto* widget = new (std::nothrow) Widget();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

// Runs from the destructor. The listener's lambdas capture this widget as a raw pointer, so the
// listener has to leave the dispatcher before the widget is gone.
void Widget::cleanupWidget()
{
    if (_touchListener) {
        if (_eventDispatcher) {
            _eventDispatcher->removeEventListener(_touchListener);
        }
        // Gives back the reference that setTouchEnabled took.
        _touchListener->release();
        _touchListener = nullptr;
    }
    if (_focusedWidget == this) {
        _focusedWidget = nullptr;
    }
}

bool Widget::init()
{
    if (!ProtectedNode::init()) {
        return false;
    }
    // Comes before the calls below because setBright runs the look hooks and
    // ignoreContentAdaptWithSize may ask for the renderer's size.
    initRenderer();
    setBright(true);
    // This default handler is what moves the focus flags and _focusedWidget; dispatchFocusEvent
    // itself changes neither.
    onFocusChanged = [this](Widget* losing, Widget* gaining) { onFocusChange(losing, gaining); };
    onNextFocusedWidget = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreContentAdaptWithSize(true);
    return true;
}

// ---- state and look ------------------------------------------------------------------------

void Widget::setEnabled(bool enabled)
{
    _enabled = enabled;
    setBright(enabled);
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright) {
        _brightStyle = BrightStyle::NONE;
        _brightStyle = BrightStyle::NORMAL;
        onPressStateChangedToNormal();
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setHighlighted(bool highlight)
{
    if (highlight == _highlight) {
        return;
    }
    // Recorded even when the widget is not bright, because onTouchEnded reads it to choose between
    // click and cancel.
    _highlight = highlight;
    if (!_bright) {
        onPressStateChangedToDisabled();
        return;
    }
    const BrightStyle style = highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL;
    // The style can already match although the highlight changed. If setBright(true) runs during a
    // press, it puts the style back to NORMAL while _highlight stays true; the release then finds
    // NORMAL in place and runs no hook a second time.
    if (_brightStyle == style) {
        return;
    }
    _brightStyle = style;
    if (highlight) {
        onPressStateChangedToPressed();
    } else {
        onPressStateChangedToNormal();
    }
}

// ---- touches -------------------------------------------------------------------------------

void Widget::setTouchEnabled(bool enabled)
{
    // A repeated call must stop here, or enabling twice would register a second listener and lose
    // the pointer to the first.
    if (enabled == _touchEnabled) {
        return;
    }
    _touchEnabled = enabled;
    if (enabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        // The widget keeps its own reference for as long as touches are enabled; disabling them or
        // destroying the widget releases it.
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else {
        _eventDispatcher->removeEventListener(_touchListener);
        KITE_SAFE_RELEASE(_touchListener);
        _touchListener = nullptr;
    }
}

// The setting lives in the listener, so the answer is false while touches are disabled.
bool Widget::isSwallowTouches() const
{
    return _touchListener && _touchListener->isSwallowTouches();
}

bool Widget::hitTest(const Vec2& point, const Camera* camera, Vec3* p) const
{
    // A singular world matrix has no inverse: scaled to nothing, the widget covers no point.
    Mat4 worldToNode = getNodeToWorldTransform();
    if (!worldToNode.inverse()) {
        return false;
    }
    // The test is made in the widget's own space, where the content starts at (0, 0) whatever the
    // anchor point; the inverse matrix accounts for position, rotation and scale.
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    return isScreenPointInRect(point, camera, worldToNode, rect, p);
}

// Finds the nearest ancestor layout that clips, tests the point against it and then asks that
// layout the same question. The point must therefore lie inside each clipping ancestor: in a
// clipped list within a clipped panel, a point in the list but outside the panel is refused. It
// also records in _affectByClipping whether such an ancestor exists.
bool Widget::isClippingParentContainsPoint(const Vec2& point)
{
    _affectByClipping = false;
    Layout* clippingParent = nullptr;
    for (Node* parent = getParent(); parent; parent = parent->getParent()) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout && layout->isClippingEnabled()) {
            clippingParent = layout;
            break;
        }
    }
    if (!clippingParent) {
        return true;
    }
    _affectByClipping = true;
    const Camera* camera = Camera::getVisitingCamera();
    // With no camera visiting at the moment, the one stored with the last hit stands in.
    if (!camera) {
        camera = _hittedByCamera;
    }
    if (!clippingParent->hitTest(point, camera, nullptr)) {
        return false;
    }
    return clippingParent->isClippingParentContainsPoint(point);
}

// Decides whether the widget takes the touch. Returning true claims it, after the highlight is
// set, the ancestors are told and the widget's own callbacks have run.
bool Widget::onTouchBegan(Touch* touch, Event* event)
{
    (void)event;
    // A callback may remove the widget from the scene; the guard keeps it alive until the method
    // returns. The other touch methods do the same.
    KeepAlive self(this);
    _hitted = false;
    bool answers = isVisible() && isEnabled();
    // Ancestors count too: a hidden node anywhere above, or a disabled widget above, makes this
    // one unresponsive. Ancestors that are not widgets have no enabled state and need only be
    // visible.
    for (Node* node = getParent(); answers && node; node = node->getParent()) {
        auto* widget = dynamic_cast<Widget*>(node);
        answers = node->isVisible() && (!widget || widget->isEnabled());
    }
    if (answers) {
        _touchBeganPosition = touch->getLocation();
        const Camera* camera = Camera::getVisitingCamera();
        if (hitTest(_touchBeganPosition, camera, nullptr) && isClippingParentContainsPoint(_touchBeganPosition)) {
            // Kept so that later moves of the same touch are tested through the camera that saw it
            // begin.
            _hittedByCamera = camera;
            _hitted = true;
        }
    }
    if (!_hitted) {
        return false;
    }
    setHighlighted(true);
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::BEGAN, this, touch);
    }
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event* event)
{
    (void)event;
    KeepAlive self(this);
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger: sliding off drops it and sliding back on restores it, so
    // only the last position before the release matters.
    setHighlighted(hitTest(_touchMovePosition, _hittedByCamera, nullptr));
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::MOVED, this, touch);
    }
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event* event)
{
    (void)event;
    KeepAlive self(this);
    _touchEndPosition = touch->getLocation();
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::ENDED, this, touch);
    }
    // Read after the ancestors were told, so one that clears this widget's highlight turns the
    // release into a cancel, and before the next line clears it anyway. Press, slide off and lift:
    // the move left _highlight false, so cancelUpEvent runs and there is no click.
    const bool highlight = _highlight;
    setHighlighted(false);
    if (highlight) {
        releaseUpEvent();
    } else {
        cancelUpEvent();
    }
}

void Widget::onTouchCancelled(Touch* touch, Event* event)
{
    (void)event;
    KeepAlive self(this);
    if (_propagateTouchEvents) {
        propagateTouchEvent(TouchEventType::CANCELED, this, touch);
    }
    // A cancelled touch ends in cancelUpEvent even if the widget was still highlighted, so it
    // cannot click.
    setHighlighted(false);
    cancelUpEvent();
}

// By default the event just climbs to the next ancestor widget, with the sender still the widget
// that was touched. An override that does not call on stops the climb.
void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    propagateTouchEvent(event, sender, touch);
}

void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    Widget* ancestor = getAncestorWidget(this);
    if (!ancestor) {
        return;
    }
    // The ancestor's handler may remove it, or this widget, from the scene.
    KeepAlive keepAncestor(ancestor);
    // Lent for the length of the call, so that the ancestor's own hit tests can use the camera the
    // touch came through.
    ancestor->_hittedByCamera = _hittedByCamera;
    ancestor->interceptTouchEvent(event, sender, touch);
    ancestor->_hittedByCamera = nullptr;
}

// The search starts at the parent, so the node itself is not returned; plain nodes on the way are
// skipped. A null node gives null.
Widget* Widget::getAncestorWidget(Node* node)
{
    for (Node* parent = node ? node->getParent() : nullptr; parent; parent = parent->getParent()) {
        if (auto* widget = dynamic_cast<Widget*>(parent)) {
            return widget;
        }
    }
    return nullptr;
}

void Widget::pushDownEvent()
{
    KeepAlive self(this);
    if (_touchEventCallback) {
        // Called through a copy because the handler may replace or clear _touchEventCallback,
        // which would destroy the function object while it runs. The other event methods copy for
        // the same reason.
        const ktWidgetTouchCallback callback = _touchEventCallback;
        callback(this, TouchEventType::BEGAN);
    }
    // Independent of the callback above: when both are set both run, the callback first.
    if (_touchEventListener && _touchEventSelector) {
        (_touchEventListener->*_touchEventSelector)(this, static_cast<int>(TouchEventType::BEGAN));
    }
}

void Widget::moveEvent()
{
    KeepAlive self(this);
    if (_touchEventCallback) {
        const ktWidgetTouchCallback callback = _touchEventCallback;
        callback(this, TouchEventType::MOVED);
    }
    if (_touchEventListener && _touchEventSelector) {
        (_touchEventListener->*_touchEventSelector)(this, static_cast<int>(TouchEventType::MOVED));
    }
}

// A completed tap runs in a fixed order: focus moves first, then the touch handlers get ENDED, and
// the click handler comes last. Handlers thus run after the focus request.
void Widget::releaseUpEvent()
{
    KeepAlive self(this);
    if (_focusEnabled) {
        requestFocus();
    }
    if (_touchEventCallback) {
        const ktWidgetTouchCallback callback = _touchEventCallback;
        callback(this, TouchEventType::ENDED);
    }
    if (_touchEventListener && _touchEventSelector) {
        (_touchEventListener->*_touchEventSelector)(this, static_cast<int>(TouchEventType::ENDED));
    }
    if (_clickEventListener) {
        const ktWidgetClickCallback callback = _clickEventListener;
        callback(this);
    }
}

// Takes no focus and raises no click; only the touch handlers hear of it.
void Widget::cancelUpEvent()
{
    KeepAlive self(this);
    if (_touchEventCallback) {
        const ktWidgetTouchCallback callback = _touchEventCallback;
        callback(this, TouchEventType::CANCELED);
    }
    if (_touchEventListener && _touchEventSelector) {
        (_touchEventListener->*_touchEventSelector)(this, static_cast<int>(TouchEventType::CANCELED));
    }
}

// ---- flips and scale -----------------------------------------------------------------------

void Widget::setFlippedX(bool flippedX)
{
    // The scale is read under the old flag and written back under the new one, so callers see the
    // same scale and only the sign in the base node changes. With scale 2, turning the flip on
    // stores -2, and getScaleX still returns 2.
    const float scale = getScaleX();
    _flippedX = flippedX;
    setScaleX(scale);
}

void Widget::setFlippedY(bool flippedY)
{
    const float scale = getScaleY();
    _flippedY = flippedY;
    setScaleY(scale);
}

// The flip is stored as a negative scale in the base node; getScaleX undoes the sign, so the two
// must change together.
void Widget::setScaleX(float scaleX)
{
    ProtectedNode::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Widget::getScaleX() const
{
    const float scale = ProtectedNode::getScaleX();
    return _flippedX ? -scale : scale;
}

void Widget::setScaleY(float scaleY)
{
    ProtectedNode::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Widget::getScaleY() const
{
    const float scale = ProtectedNode::getScaleY();
    return _flippedY ? -scale : scale;
}

void Widget::setScale(float scale)
{
    // Goes through the widget's own axis setters so that a flipped axis keeps its sign.
    setScaleX(scale);
    setScaleY(scale);
    setScaleZ(scale);
}

void Widget::setScale(float scaleX, float scaleY)
{
    // The z scale is left as it is, unlike in the overload with one value.
    setScaleX(scaleX);
    setScaleY(scaleY);
}

// ---- size and position ---------------------------------------------------------------------

Size Widget::parentReferenceSize() const
{
    // Without a parent the size is zero, which fractionOf turns into fractions of 0.
    return _parent ? _parent->getContentSize() : Size();
}

void Widget::setContentSize(const Size& size)
{
    // Stops the chain of resizes through the children once nothing changes. It also leaves
    // _customSize as it was, so callers that need a certain custom size assign it themselves
    // afterwards.
    if (size.equals(_contentSize)) {
        return;
    }
    ProtectedNode::setContentSize(size);
    _customSize = size;
    // A widget that ignores the requested size takes the one its renderer reports, while
    // _customSize keeps the request for when it is needed again.
    if (!_unifySize && _ignoreSize) {
        ProtectedNode::setContentSize(getVirtualRendererSize());
    }
    if (!_usingLayoutComponent && _running && _parent) {
        // Keeps the fraction in step with the new size: 50 by 20 in a parent of 200 by 100 gives
        // (0.25, 0.2). Outside a running scene this is left to updateSizeAndPosition on entering.
        _sizePercent = fractionOf(_customSize.width, _customSize.height, parentReferenceSize());
    }
    // Last, because the children read this widget's final content size.
    onSizeChanged();
}

void Widget::onSizeChanged()
{
    if (_usingLayoutComponent) {
        return;
    }
    // Each against its own parent, as on entering: a scroll view's children are its inner
    // container's.
    const Vector<Node*>& children = getChildren();
    for (ssize_t i = 0; i < children.size(); ++i) {
        if (auto* widget = dynamic_cast<Widget*>(children.at(i))) {
            // A child whose size changes updates its own children in the same way, so the change
            // runs down the tree until sizes stay equal.
            widget->updateSizeAndPosition();
        }
    }
}

void Widget::setSizePercent(const Vec2& percent)
{
    // With a layout component in use, the component gets the fraction and does the sizing; the
    // fields here are not assigned.
    if (_usingLayoutComponent) {
        if (LayoutComponent* component = getOrCreateLayoutComponent()) {
            component->setUsingPercentContentSize(true);
            component->setPercentContentSize(percent);
            component->refreshLayout();
        }
        return;
    }
    _sizePercent = percent;
    // Outside a running scene the fraction is only stored and the custom size stands; onEnter
    // works out the real size later if the size type is PERCENT.
    Size size = _customSize;
    if (_running && _parent) {
        const Size reference = parentReferenceSize();
        // A fraction of (0.5, 0.25) in a parent of 400 by 200 gives 200 by 50.
        size = Size(reference.width * percent.x, reference.height * percent.y);
    }
    if (_ignoreSize) {
        setContentSize(getVirtualRendererSize());
    } else {
        setContentSize(size);
    }
    // setContentSize may have put the renderer's size into _customSize, so the intended size is
    // written back.
    _customSize = size;
}

void Widget::setPosition(const Vec2& position)
{
    if (!_usingLayoutComponent && _running) {
        // Only a widget parent updates the fraction here; under a plain node it keeps its value
        // until updateSizeAndPosition runs.
        if (auto* parent = dynamic_cast<Widget*>(_parent)) {
            _positionPercent = positionFractionOf(position, parent->getContentSize());
        }
    }
    ProtectedNode::setPosition(position);
}

void Widget::setPositionPercent(const Vec2& percent)
{
    _positionPercent = percent;
    if (_running && _parent) {
        const Size& reference = _parent->getContentSize();
        // Calls the base setter, since the widget's own would derive the fraction again from the
        // result. (0.5, 0.5) in a parent of 400 by 200 places the widget at (200, 100).
        ProtectedNode::setPosition(Vec2(reference.width * percent.x, reference.height * percent.y));
    }
}

void Widget::updateSizeAndPosition()
{
    if (_parent) {
        updateSizeAndPosition(_parent->getContentSize());
    }
}

void Widget::updateSizeAndPosition(const Size& parentSize)
{
    // The leading value is applied and the other derived from it: ABSOLUTE keeps the size and
    // recomputes the fraction, PERCENT does the reverse. In a parent of 300 by 100, a PERCENT
    // fraction of (0.5, 1) gives 150 by 100.
    switch (_sizeType) {
    case SizeType::ABSOLUTE:
        if (_ignoreSize) {
            setContentSize(getVirtualRendererSize());
        } else {
            setContentSize(_customSize);
        }
        // Computed here as well because setContentSize returns early for an unchanged size,
        // although the parent's size may be a new one.
        _sizePercent = fractionOf(_customSize.width, _customSize.height, parentSize);
        break;
    case SizeType::PERCENT: {
        const Size size(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        if (_ignoreSize) {
            setContentSize(getVirtualRendererSize());
        } else {
            setContentSize(size);
        }
        // Restores the computed size where the renderer's size was applied instead.
        _customSize = size;
        break;
    }
    }
    Vec2 position = getPosition();
    // The same rule for the position: under PERCENT, (0.5, 0.5) in a parent of 300 by 100 gives
    // (150, 50), while ABSOLUTE leaves the widget in place and updates the fraction.
    switch (_positionType) {
    case PositionType::ABSOLUTE:
        _positionPercent = positionFractionOf(position, parentSize);
        break;
    case PositionType::PERCENT:
        position = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    }
    setPosition(position);
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    // In this mode the flag is not changed at all; the custom size is simply applied again.
    if (_unifySize) {
        setContentSize(_customSize);
        return;
    }
    if (_ignoreSize == ignore) {
        return;
    }
    _ignoreSize = ignore;
    if (_ignoreSize) {
        setContentSize(getVirtualRendererSize());
    } else {
        setContentSize(_customSize);
    }
}

void Widget::updateContentSizeWithTextureSize(const Size& size)
{
    // The given size wins only when the widget follows its content; otherwise the custom size is
    // applied again.
    if (_unifySize || _ignoreSize) {
        setContentSize(size);
    } else {
        setContentSize(_customSize);
    }
}

void Widget::updateChildrenDisplayedRGBA()
{
    setColor(getColor());
    setOpacity(getOpacity());
}

float Widget::getLeftBoundary() const
{
    return getBoundingBox().origin.x;
}

float Widget::getBottomBoundary() const
{
    return getBoundingBox().origin.y;
}

float Widget::getRightBoundary() const
{
    const Rect box = getBoundingBox();
    return box.origin.x + box.size.width;
}

float Widget::getTopBoundary() const
{
    const Rect box = getBoundingBox();
    return box.origin.y + box.size.height;
}

Vec2 Widget::getWorldPosition() const
{
    // The position is in the parent's space, so the parent converts it; without a parent it is
    // already the world position.
    return _parent ? _parent->convertToWorldSpace(getPosition()) : getPosition();
}

// ---- layout parameters ---------------------------------------------------------------------

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (!parameter) {
        return;
    }
    // Stored under its layout type, so parameters of different types can be held side by side; the
    // one set last becomes current.
    _layoutParameterDictionary.insert(static_cast<int>(parameter->getLayoutType()), parameter);
    _layoutParameterType = parameter->getLayoutType();
}

LayoutParameter* Widget::getLayoutParameter() const
{
    return _layoutParameterDictionary.at(static_cast<int>(_layoutParameterType));
}

LayoutComponent* Widget::getOrCreateLayoutComponent()
{
    if (Component* existing = getComponent(LayoutComponent::COMPONENT_NAME)) {
        // Null if a component of another type holds the name, so callers must test the result.
        return dynamic_cast<LayoutComponent*>(existing);
    }
    LayoutComponent* component = LayoutComponent::create();
    if (component && !addComponent(component)) {
        return nullptr;
    }
    return component;
}

// ---- focus ---------------------------------------------------------------------------------

void Widget::requestFocus()
{
    if (this != _focusedWidget) {
        dispatchFocusEvent(_focusedWidget, this);
    }
}

void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    // A widget named as the loser that does not hold the focus is replaced by the one that
    // _focusedWidget names.
    if (widgetLoseFocus && !widgetLoseFocus->isFocused()) {
        widgetLoseFocus = _focusedWidget;
    }
    if (widgetGetFocus == widgetLoseFocus) {
        return;
    }
    // A cleared callback is skipped: calling an empty function object would throw.
    if (widgetGetFocus && widgetGetFocus->onFocusChanged) {
        widgetGetFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);
    }
    // The gaining widget's handler has already run. With the default handler on both, the same
    // change is made twice with the same result.
    if (widgetLoseFocus && widgetLoseFocus->onFocusChanged) {
        widgetLoseFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);
    }
    // The event lives on the stack and is gone when this method returns, so listeners must not
    // keep a pointer to it.
    EventFocus event(widgetLoseFocus, widgetGetFocus);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus) {
        widgetLostFocus->setFocused(false);
    }
    if (widgetGetFocus) {
        widgetGetFocus->setFocused(true);
        _focusedWidget = widgetGetFocus;
    }
}

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // A handler that names a widget overrides the layout search; a null answer falls through to
    // it.
    if (onNextFocusedWidget && onNextFocusedWidget(direction)) {
        Widget* next = onNextFocusedWidget(direction);
        dispatchFocusEvent(this, next);
        return next;
    }
    // Outside the focus, a widget that is not a layout has nowhere to move from, so the current
    // one is returned unchanged.
    if (!_focused && !dynamic_cast<Layout*>(current)) {
        return current;
    }
    // A parent layout knows the order of its children, so it picks the neighbour. Only when the
    // parent is no layout does a current layout search for itself.
    if (auto* layout = dynamic_cast<Layout*>(_parent)) {
        return layout->findNextFocusedWidget(direction, current);
    }
    if (auto* layout = dynamic_cast<Layout*>(current)) {
        return layout->findNextFocusedWidget(direction, current);
    }
    return current;
}

// ---- copies --------------------------------------------------------------------------------

Widget* Widget::clone()
{
    // createCloneInstance chooses the concrete type, so a subclass must override it or its clone
    // is a plain Widget. The rest is filled in afterwards, children last.
    Widget* copy = createCloneInstance();
    if (!copy) {
        return nullptr;
    }
    copy->copyProperties(this);
    copy->copyClonedWidgetChildren(this);
    return copy;
}

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    const Vector<Node*>& children = model->getChildren();
    for (ssize_t i = 0; i < children.size(); ++i) {
        // Children that are not widgets are not copied. Each copied child clones its own children
        // in turn, and already carries its z order and tag when it is added.
        if (auto* widget = dynamic_cast<Widget*>(children.at(i))) {
            if (Widget* copy = widget->clone()) {
                addChild(copy);
            }
        }
    }
}

void Widget::copyProperties(Widget* widget)
{
    setEnabled(widget->isEnabled());
    setVisible(widget->isVisible());
    setBright(widget->isBright());
    setTouchEnabled(widget->isTouchEnabled());
    setLocalZOrder(widget->getLocalZOrder());
    setTag(widget->getTag());
    setName(widget->getName());
    setActionTag(widget->getActionTag());
    // Set directly, because ignoreContentAdaptWithSize would resize the widget at once.
    _ignoreSize = widget->_ignoreSize;
    setContentSize(widget->_contentSize);
    // setContentSize has just changed _customSize, so the model's value is copied after it.
    _customSize = widget->_customSize;
    _sizeType = widget->getSizeType();
    _sizePercent = widget->_sizePercent;
    _positionType = widget->_positionType;
    _positionPercent = widget->_positionPercent;
    setPosition(widget->getPosition());
    setAnchorPoint(widget->getAnchorPoint());
    setScaleX(widget->getScaleX());
    setScaleY(widget->getScaleY());
    setRotation(widget->getRotation());
    setRotationSkewX(widget->getRotationSkewX());
    setRotationSkewY(widget->getRotationSkewY());
    // Follows the scale because getScaleX gave the scale without the flip. A model with scale 2,
    // flipped, holds -2: the copy is first given 2, and the flip then turns that into -2.
    setFlippedX(widget->isFlippedX());
    setFlippedY(widget->isFlippedY());
    setColor(widget->getColor());
    setOpacity(widget->getOpacity());
    _cascadeColorEnabled = widget->isCascadeColorEnabled();
    _cascadeOpacityEnabled = widget->isCascadeOpacityEnabled();
    // The clone calls the same handlers as the model, with itself as the sender; the listener
    // object is shared, not copied.
    _touchEventCallback = widget->_touchEventCallback;
    _touchEventListener = widget->_touchEventListener;
    _touchEventSelector = widget->_touchEventSelector;
    _clickEventListener = widget->_clickEventListener;
    _focused = widget->_focused;
    _focusEnabled = widget->_focusEnabled;
    _propagateTouchEvents = widget->_propagateTouchEvents;

    // Subclasses copy their own fields here, after the common ones are in place.
    copySpecialProperties(widget);

    for (const auto& entry : widget->_layoutParameterDictionary) {
        // Each parameter is cloned, so changing the copy's layout does not alter the model's.
        setLayoutParameter(entry.second->clone());
    }
    // The map has no order: the model's current type stays current.
    _layoutParameterType = widget->_layoutParameterType;
}

// ---- node overrides ------------------------------------------------------------------------

void Widget::onEnter()
{
    if (!_usingLayoutComponent) {
        // Fractions set outside a running scene were only stored, and the parent may have been
        // resized since, so both size and position are worked out now.
        updateSizeAndPosition();
    }
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    // onEnter does not schedule the update again, so a widget that needs it must do so each time
    // it enters.
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden widget skips its whole subtree, including the adaptation of its renderers.
    if (!_visible) {
        return;
    }
    // Runs before the base visit so that the renderers are adapted by the time they are drawn.
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

} // namespace kite::ui
