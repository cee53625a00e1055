/*
 * Implements a widget container that arranges its children, keeps background nodes behind them and
 * clips what it draws. Changes to children, size or layout type only raise _doLayoutDirty; visit()
 * then runs doLayout() before drawing, so several changes in one frame cost one arrangement. The
 * clipping paths do not clip during visit(): they queue commands around the children's own, and
 * the hooks in those commands change the GL state later, when the renderer runs them. Background
 * settings are stored even when no node exists to show them, and are applied when one is created.
 * The stencil node lives outside the child list, so enter, exit, Z order and camera mask are
 * forwarded to it by hand.
 */
#include "ui/Layout.h"

#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "renderer/StencilStateManager.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/sprites/DrawNode.h"
#include "ui/LayoutManager.h"
#include "ui/Scale9Sprite.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <new>

namespace kite::ui {

Layout::Layout() : _stencilStateManager(new StencilStateManager()) {}

// Releases the reference taken in setClippingEnabled(). The background nodes need nothing here, as
// this class takes no reference of its own to them.
Layout::~Layout()
{
    KITE_SAFE_RELEASE(_clippingStencil);
}

// The result is autoreleased, so a caller that keeps it must retain it or add it to a parent. A
// failed allocation or a failed init() both end in the delete, which does nothing on null, and
// give nullptr.
Layout* Layout::create()
{
    auto* layout = new (std::nothrow) Layout();
    if (layout && layout->init()) {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

// Sets the defaults on top of Widget::init(): an explicit size of zero, the anchor at the origin,
// and the nearest-child search as the focus picker, which a caller may replace through
// onPassFocusToChild.
bool Layout::init()
{
    if (!Widget::init()) {
        return false;
    }
    ignoreContentAdaptWithSize(false);
    setContentSize(Size());
    setAnchorPoint(Vec2());
    onPassFocusToChild = [this](FocusDirection direction, Widget* base) {
        return findNearestChildWidgetIndex(direction, base);
    };
    return true;
}

// ---- children ------------------------------------------------------------------------------

void Layout::addChild(Node* child)
{
    // The null test comes first because the child's own Z order and tag are read to fill in the
    // missing arguments.
    if (child) {
        addChild(child, child->getLocalZOrder(), child->getTag());
    }
}

void Layout::addChild(Node* child, int localZOrder)
{
    if (child) {
        addChild(child, localZOrder, child->getTag());
    }
}

// The overloads without a name end here. The one that takes a name repeats the same steps, so a
// change to one must be made in both.
void Layout::addChild(Node* child, int localZOrder, int tag)
{
    if (!child) {
        return;
    }
    // Done before the child is attached, so a widget child already has a parameter that suits the
    // current layout type when the next arrangement runs. Children that are not widgets get none.
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        supplyMissingLayoutParameter(widget);
    }
    // The clipping commands are queued with the layout's own global Z order. The child takes the
    // same value so that its commands stay between the opening and the closing one.
    child->setGlobalZOrder(_globalZOrder);
    Widget::addChild(child, localZOrder, tag);
    _doLayoutDirty = true;
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child) {
        return;
    }
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        supplyMissingLayoutParameter(widget);
    }
    child->setGlobalZOrder(_globalZOrder);
    Widget::addChild(child, localZOrder, name);
    _doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildren()
{
    Widget::removeAllChildren();
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

// Gives the child the kind of parameter the current type works with. The cast of a null pointer
// gives null, so a missing parameter and one of the wrong kind take the same path: both are
// replaced by a fresh default one. A suitable one is kept with its settings.
void Layout::supplyMissingLayoutParameter(Widget* child)
{
    LayoutParameter* parameter = child->getLayoutParameter();
    switch (_layoutType) {
    case Type::VERTICAL:
    case Type::HORIZONTAL:
        if (!dynamic_cast<LinearLayoutParameter*>(parameter)) {
            child->setLayoutParameter(LinearLayoutParameter::create());
        }
        break;
    case Type::RELATIVE:
        if (!dynamic_cast<RelativeLayoutParameter*>(parameter)) {
            child->setLayoutParameter(RelativeLayoutParameter::create());
        }
        break;
    // Absolute layouts read no parameter, so whatever the child carries stays and is found again
    // if the type changes back.
    case Type::ABSOLUTE:
        break;
    }
}

// ---- arrangement ---------------------------------------------------------------------------

void Layout::setLayoutType(Type type)
{
    // Stored before the loop, because supplyMissingLayoutParameter() reads it to choose the kind.
    _layoutType = type;
    for (Node* child : _children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            supplyMissingLayoutParameter(widget);
        }
    }
    _doLayoutDirty = true;
}

// Arranges at once instead of at the next visit. The flag has to be raised first, since doLayout()
// returns early when it is down.
void Layout::forceDoLayout()
{
    requestDoLayout();
    doLayout();
}

// Returns nullptr for an absolute layout, which doLayout() takes to mean that the children keep
// the positions they were given.
LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType) {
    case Type::VERTICAL:
        return LinearVerticalLayoutManager::create();
    case Type::HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case Type::RELATIVE:
        return RelativeLayoutManager::create();
    case Type::ABSOLUTE:
        break;
    }
    return nullptr;
}

void Layout::doLayout()
{
    if (!_doLayoutDirty) {
        return;
    }
    // Sorting first means the manager meets the children in their drawing order, so a change of
    // local Z order can also change a child's place in a row or column.
    sortAllChildren();
    if (LayoutManager* manager = createLayoutManager()) {
        manager->doLayout(this);
    }
    // Lowered last, so a request raised on this layout while the manager moves the children is
    // dropped too and does not cause another pass on the next frame.
    _doLayoutDirty = false;
}

// Brings everything derived from the size up to date: the stencil polygon, the arrangement, the
// scissor box and the background nodes. Each node is tested because it exists only once its
// feature has been used.
void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    setStencilClippingSize(_contentSize);
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    if (_backgroundImage) {
        _backgroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        // A scale-9 image stretches to the layout, a plain one keeps its natural size. With a
        // 64x32 image in a 200x100 layout, the plain image stays 64x32 and is centred at (100,
        // 50).
        _backgroundImage->setPreferredSize(_backgroundScale9Enabled ? _contentSize : _backgroundImageTextureSize);
    }
    if (_colorRender) {
        _colorRender->setContentSize(_contentSize);
    }
    if (_gradientRender) {
        _gradientRender->setContentSize(_contentSize);
    }
}

// ---- node overrides ------------------------------------------------------------------------

void Layout::setGlobalZOrder(float globalZOrder)
{
    // The layout, its stencil and its children must share one value, for the reason given in
    // addChild().
    Widget::setGlobalZOrder(globalZOrder);
    if (_clippingStencil) {
        _clippingStencil->setGlobalZOrder(globalZOrder);
    }
    for (Node* child : _children) {
        child->setGlobalZOrder(globalZOrder);
    }
}

void Layout::setCameraMask(unsigned short mask, bool applyChildren)
{
    Widget::setCameraMask(mask, applyChildren);
    // The stencil is not a child, so the call above does not reach it.
    if (_clippingStencil) {
        _clippingStencil->setCameraMask(mask, applyChildren);
    }
}

void Layout::onEnter()
{
    Widget::onEnter();
    // Entered by hand for the same reason. A stencil created while the layout is already running
    // is entered in setClippingEnabled() instead.
    if (_clippingStencil) {
        _clippingStencil->onEnter();
    }
    // The layout may come back under another parent or at another place, so neither the old
    // arrangement nor the old box is relied on.
    _doLayoutDirty = true;
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (_clippingStencil) {
        _clippingStencil->onExit();
    }
}

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Tested before doLayout(), so a hidden layout is not arranged. Its dirty flag stays up until
    // it is shown.
    if (!_visible) {
        return;
    }
    // Both calls come before the clipping choice, so that sizes and positions are settled when the
    // draw commands are queued.
    adaptRenderers();
    doLayout();
    if (!_clippingEnabled) {
        ProtectedNode::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (_clippingType) {
    case ClippingType::STENCIL:
        stencilClippingVisit(renderer, parentTransform, parentFlags);
        break;
    case ClippingType::SCISSOR:
        scissorClippingVisit(renderer, parentTransform, parentFlags);
        break;
    }
}

// ---- clipping ------------------------------------------------------------------------------

void Layout::setClippingEnabled(bool enabled)
{
    // Needed for more than speed: enabling twice would overwrite the retained stencil without
    // releasing it, and disabling twice would use a null one.
    if (enabled == _clippingEnabled) {
        return;
    }
    _clippingEnabled = enabled;
    // Scissor clipping needs no node, so the flag alone turns it on or off.
    if (_clippingType != ClippingType::STENCIL) {
        return;
    }
    if (enabled) {
        _clippingStencil = DrawNode::create(2.0f);
        _clippingStencil->setGlobalZOrder(_globalZOrder);
        if (_running) {
            _clippingStencil->onEnter();
        }
        // Balances the autorelease in create(). No parent holds the stencil, so this reference is
        // the one that keeps it alive until clipping is disabled or the layout is destroyed.
        _clippingStencil->retain();
        setStencilClippingSize(_contentSize);
    } else {
        if (_running) {
            _clippingStencil->onExit();
        }
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

// Switches clipping off under the old type and on again under the new one, so the stencil is
// released or created by the type it belongs to. Going from stencil to scissor, the first call
// releases the node and the second only sets the flag. If clipping was off, both calls return
// early and only the type changes.
void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType) {
        return;
    }
    const bool clipping = _clippingEnabled;
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(clipping);
}

// Redraws the stencil as the layout's rectangle in its own coordinates. A size of 200x100 gives
// the corners (0, 0), (200, 0), (200, 100) and (0, 100). Does nothing unless stencil clipping is
// on, so onSizeChanged() can call it without a test.
void Layout::setStencilClippingSize(const Size& size)
{
    if (!_clippingEnabled || _clippingType != ClippingType::STENCIL || !_clippingStencil) {
        return;
    }
    const Vec2 rect[4] = {Vec2(0.0f, 0.0f), Vec2(size.width, 0.0f), Vec2(size.width, size.height),
                          Vec2(0.0f, size.height)};
    const Color4F green(0.0f, 1.0f, 0.0f, 1.0f);
    // Without this the polygon of the earlier size would remain, and a layout that shrank would
    // still clip to the larger shape.
    _clippingStencil->clear();
    _clippingStencil->drawPolygon(rect, 4, green, 0.0f, green);
}

// Queues, in this order: prepare the stencil state, draw the shape, switch to testing against it,
// draw the content, restore the state. The order of the addCommand() calls is what makes the
// clipping work. The matrix and the render group pushed here are popped at the end, so an early
// return between them would leave both stacks unbalanced.
void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The group gives these commands a queue of their own, so they are ordered among themselves
    // and not mixed with those of other nodes.
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    StencilStateManager* stencil = _stencilStateManager.get();
    _beforeVisitStencil.init(_globalZOrder);
    // Runs when the renderer reaches the command, not now. The captured pointer belongs to the
    // layout, which therefore has to live until then.
    _beforeVisitStencil.func = [stencil] { stencil->onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitStencil);
    // Visited with the layout's own transform, so the clip shape moves, scales and rotates with
    // it.
    _clippingStencil->visit(renderer, _modelViewTransform, flags);
    _afterDrawStencil.init(_globalZOrder);
    _afterDrawStencil.func = [stencil] { stencil->onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencil);

    visitChildrenAndSelf(renderer, flags);

    _afterVisitStencil.init(_globalZOrder);
    _afterVisitStencil.func = [stencil] { stencil->onAfterVisit(); };
    renderer->addCommand(&_afterVisitStencil);

    renderer->popGroup();
    _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// Encloses the normal visit between two commands that set and restore the scissor box. The box
// itself is worked out in the first hook, when the renderer runs it.
void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The layout's own move counts as much as an ancestor's.
    if ((parentFlags & FLAGS_DIRTY_MASK) || _transformUpdated || _contentSizeDirty) {
        _clippingRectDirty = true;
    }
    _beforeVisitScissor.init(_globalZOrder);
    _beforeVisitScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&_beforeVisitScissor);
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
    _afterVisitScissor.init(_globalZOrder);
    _afterVisitScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&_afterVisitScissor);
}

// Saves the scissor state found at draw time and applies this layout's box. For a nested layout
// the saved state is that of the clipping layout around it, which onAfterVisitScissor() puts back.
void Layout::onBeforeVisitScissor()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view) {
        return;
    }
    _scissorOldState = view->isScissorEnabled();
    if (!_scissorOldState) {
        glEnable(GL_SCISSOR_TEST);
    }
    const Rect clippingRect = getClippingRect();
    _clippingOldRect = view->getScissorRect();
    if (!_clippingOldRect.equals(clippingRect)) {
        view->setScissorInPoints(clippingRect.origin.x, clippingRect.origin.y, clippingRect.size.width,
                                 clippingRect.size.height);
    }
}

// Undoes the hook above and relies on the two values it saved. If the test was off before, turning
// it off is enough, because the box has no effect while the test is disabled.
void Layout::onAfterVisitScissor()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view) {
        return;
    }
    if (_scissorOldState) {
        // _clippingRect is the box applied by the first hook. If the outer box was equal, nothing
        // was changed and nothing needs restoring.
        if (!_clippingOldRect.equals(_clippingRect)) {
            view->setScissorInPoints(_clippingOldRect.origin.x, _clippingOldRect.origin.y,
                                     _clippingOldRect.size.width, _clippingOldRect.size.height);
        }
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Recomputes the box only when it is marked dirty and otherwise returns the cached one. The result
// is a reference to the member, so a caller that needs the old value across a recomputation must
// copy it.
const Rect& Layout::getClippingRect()
{
    if (!_clippingRectDirty) {
        return _clippingRect;
    }
    const Vec2 worldPos = convertToWorldSpace(Vec2());
    const AffineTransform t = getNodeToWorldAffineTransform();
    // The diagonal terms of the matrix serve as the scale: a width of 100 under a world scale of 2
    // gives 200.
    const float scissorWidth = _contentSize.width * t.a;
    const float scissorHeight = _contentSize.height * t.d;

    _clippingParent = nullptr;
    // The nearest clipping layout is enough, since its own box is already cut to those above it.
    // The walk ends at the first ancestor that is not a Layout.
    for (Layout* parent = dynamic_cast<Layout*>(_parent); parent; parent = dynamic_cast<Layout*>(parent->getParent())) {
        if (parent->isClippingEnabled()) {
            _clippingParent = parent;
            break;
        }
    }
    if (!_clippingParent) {
        _clippingRect = Rect(worldPos.x, worldPos.y, scissorWidth, scissorHeight);
    } else {
        const Rect p = _clippingParent->getClippingRect();
        float finalX = worldPos.x;
        float finalY = worldPos.y;
        float finalWidth = scissorWidth;
        float finalHeight = scissorHeight;
        // Cuts the box to the parent's, one edge at a time. A box from x 50 to 150 in a parent
        // from 80 to 120 has a left offset of -30, so x becomes 80 and the width 70; the right
        // offset of 30 then brings the width to 40, which ends at 120.
        const float leftOffset = worldPos.x - p.origin.x;
        if (leftOffset < 0.0f) {
            finalX = p.origin.x;
            finalWidth += leftOffset;
        }
        const float rightOffset = (worldPos.x + scissorWidth) - (p.origin.x + p.size.width);
        if (rightOffset > 0.0f) {
            finalWidth -= rightOffset;
        }
        // Both offsets use the uncut position and height, so the order of the two cuts does not
        // matter.
        const float topOffset = (worldPos.y + scissorHeight) - (p.origin.y + p.size.height);
        if (topOffset > 0.0f) {
            finalHeight -= topOffset;
        }
        const float bottomOffset = worldPos.y - p.origin.y;
        if (bottomOffset < 0.0f) {
            finalY = p.origin.y;
            finalHeight += bottomOffset;
        }
        // Boxes that do not meet give a negative size: 0 to 10 against a parent from 100 to 200
        // leaves 10 - 100 = -90. Zero is used instead, which draws nothing.
        _clippingRect = Rect(finalX, finalY, std::max(finalWidth, 0.0f), std::max(finalHeight, 0.0f));
    }
    _clippingRectDirty = false;
    return _clippingRect;
}

// ---- background ----------------------------------------------------------------------------

void Layout::addBackgroundImage()
{
    _backgroundImage = Scale9Sprite::create();
    _backgroundImage->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    addProtectedChild(_backgroundImage, BACKGROUND_IMAGE_Z, -1);
    _backgroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    if (_backgroundScale9Enabled) {
        _backgroundImage->setRenderingType(Scale9Sprite::RenderingType::SLICE);
    }
}

// Loads the image into the existing sprite, or into a new one, and remembers the name and source
// for later reloads and for clones.
void Layout::setBackgroundImage(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty()) {
        return;
    }
    if (!_backgroundImage) {
        addBackgroundImage();
    }
    _backgroundImageFileName = fileName;
    _bgImageTexType = texType;
    switch (texType) {
    case TextureResType::LOCAL:
        _backgroundImage->initWithFile(fileName);
        break;
    case TextureResType::PLIST:
        _backgroundImage->initWithSpriteFrameName(fileName);
        break;
    }
    // Read right after loading, while the sprite still has the image's natural size;
    // setPreferredSize() below may replace it.
    _backgroundImageTextureSize = _backgroundImage->getContentSize();
    _backgroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    _backgroundImage->setPreferredSize(_backgroundScale9Enabled ? _contentSize : _backgroundImageTextureSize);
    // Applied again on each load, so values set before any image existed take effect.
    _backgroundImage->setColor(_backgroundImageColor);
    _backgroundImage->setOpacity(_backgroundImageOpacity);
}

void Layout::setBackgroundImageScale9Enabled(bool enabled)
{
    if (enabled == _backgroundScale9Enabled) {
        return;
    }
    _backgroundScale9Enabled = enabled;
    if (!_backgroundImage) {
        addBackgroundImage();
        // Loads the remembered image into the new sprite. With no name stored yet the call returns
        // at once and the sprite stays without an image.
        setBackgroundImage(_backgroundImageFileName, _bgImageTexType);
    }
    if (enabled) {
        _backgroundImage->setRenderingType(Scale9Sprite::RenderingType::SLICE);
        _backgroundImage->setPreferredSize(_contentSize);
        _backgroundImage->setCapInsets(_backgroundImageCapInsets);
    } else {
        _backgroundImage->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
        _backgroundImage->setPreferredSize(_backgroundImageTextureSize);
    }
}

// Kept while scale-9 is off and applied when it is turned on.
void Layout::setBackgroundImageCapInsets(const Rect& capInsets)
{
    _backgroundImageCapInsets = capInsets;
    if (_backgroundImage && _backgroundScale9Enabled) {
        _backgroundImage->setCapInsets(capInsets);
    }
}

void Layout::setBackgroundImageColor(const Color3B& color)
{
    _backgroundImageColor = color;
    if (_backgroundImage) {
        _backgroundImage->setColor(color);
    }
}

void Layout::setBackgroundImageOpacity(uint8_t opacity)
{
    _backgroundImageOpacity = opacity;
    if (_backgroundImage) {
        _backgroundImage->setOpacity(opacity);
    }
}

// Swaps the node that paints the colour, so at most one of the two layers exists at a time. The
// new layer starts from the stored colours, opacity and direction, so those may be set before or
// after the type.
void Layout::setBackgroundColorType(BackgroundColorType type)
{
    if (type == _colorType) {
        return;
    }
    const bool dropColor = _colorType == BackgroundColorType::NONE || _colorType == BackgroundColorType::SOLID;
    const bool dropGradient = _colorType == BackgroundColorType::NONE || _colorType == BackgroundColorType::GRADIENT;
    if (dropColor && _colorRender) {
        removeProtectedChild(_colorRender, true);
        // Cleared because removal may free the layer, and the colour setters use this pointer as
        // their test for whether it exists.
        _colorRender = nullptr;
    }
    if (dropGradient && _gradientRender) {
        removeProtectedChild(_gradientRender, true);
        _gradientRender = nullptr;
    }
    _colorType = type;
    switch (type) {
    case BackgroundColorType::SOLID:
        _colorRender = LayerColor::create();
        _colorRender->setContentSize(_contentSize);
        _colorRender->setOpacity(_cOpacity);
        _colorRender->setColor(_cColor);
        addProtectedChild(_colorRender, BACKGROUND_COLOR_Z, -1);
        break;
    case BackgroundColorType::GRADIENT:
        _gradientRender = LayerGradient::create();
        _gradientRender->setContentSize(_contentSize);
        _gradientRender->setOpacity(_cOpacity);
        _gradientRender->setStartColor(_gStartColor);
        _gradientRender->setEndColor(_gEndColor);
        _gradientRender->setVector(_alongVector);
        addProtectedChild(_gradientRender, BACKGROUND_COLOR_Z, -1);
        break;
    case BackgroundColorType::NONE:
        break;
    }
}

// Sets the solid colour only; the overload with two colours sets the gradient. Each keeps its
// value when its layer does not exist.
void Layout::setBackgroundColor(const Color3B& color)
{
    _cColor = color;
    if (_colorRender) {
        _colorRender->setColor(color);
    }
}

void Layout::setBackgroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _gStartColor = startColor;
    _gEndColor = endColor;
    if (_gradientRender) {
        _gradientRender->setStartColor(startColor);
        _gradientRender->setEndColor(endColor);
    }
}

// One opacity serves both layers, so it carries over when the type changes.
void Layout::setBackgroundColorOpacity(uint8_t opacity)
{
    _cOpacity = opacity;
    switch (_colorType) {
    case BackgroundColorType::SOLID:
        if (_colorRender) {
            _colorRender->setOpacity(opacity);
        }
        break;
    case BackgroundColorType::GRADIENT:
        if (_gradientRender) {
            _gradientRender->setOpacity(opacity);
        }
        break;
    case BackgroundColorType::NONE:
        break;
    }
}

void Layout::setBackgroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender) {
        _gradientRender->setVector(vector);
    }
}

// ---- copies --------------------------------------------------------------------------------

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

// Copies by way of the setters, so that the nodes behind each property are created as well. A
// widget that is not a Layout is ignored.
void Layout::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Layout*>(widget);
    if (!model) {
        return;
    }
    // May create a sprite with no image yet; the next call loads the model's image into it, or
    // does nothing if the model has none.
    setBackgroundImageScale9Enabled(model->_backgroundScale9Enabled);
    setBackgroundImage(model->_backgroundImageFileName, model->_bgImageTexType);
    setBackgroundImageCapInsets(model->_backgroundImageCapInsets);
    setBackgroundColorType(model->_colorType);
    setBackgroundColor(model->_cColor);
    setBackgroundColor(model->_gStartColor, model->_gEndColor);
    setBackgroundColorOpacity(model->_cOpacity);
    setBackgroundColorVector(model->_alongVector);
    // Through the getter: a scroll view's type is its inner container's.
    setLayoutType(model->getLayoutType());
    // A new layout clips by stencil, so for a scissor model this creates a stencil that the next
    // call releases again. The final state is the same in either order.
    setClippingEnabled(model->_clippingEnabled);
    setClippingType(model->_clippingType);
    _loopFocus = model->_loopFocus;
    _passFocusToChild = model->_passFocusToChild;
    _isInterceptTouch = model->_isInterceptTouch;
}

} // namespace kite::ui
