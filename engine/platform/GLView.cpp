/*
 * Converts between design coordinates and frame pixels, and turns the platform's raw touches into
 * Touch objects sent out as events. The frame size, design size and policy produce the scales and
 * viewport rectangle, which the viewport, scissor and touch conversions then share. Set the frame
 * size before the design resolution, because only the latter call recomputes the scales. Touch
 * state lives in file-level tables shared by all views: a begin claims a slot, moves look it up,
 * and an end or cancel frees it. Calls towards the director go through hooks, and an unset hook is
 * skipped.
 */
#include "platform/GLView.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"
#include "platform/DirectorHooks.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <vector>

namespace kite {

// In field order: 8 bits for each colour channel and alpha, 24 for depth, 8 for stencil, and no
// multisampling.
GLContextAttrs GLView::_glContextAttrs = {8, 8, 8, 8, 24, 8, 0};

namespace {

// One table for the process: the platform's touch identity → slot → Touch.
Touch* g_touches[EventTouch::MAX_TOUCHES] = {};
// Bit i is set while slot i is taken. It must change together with the Touch table and the
// identity map.
unsigned int g_indexBitsUsed = 0;
std::map<intptr_t, int> g_touchIdReorderMap;

// Finds the lowest free slot and reserves it at once, so a caller that then fails must give it
// back. With bits 1011 in use it returns 2 and leaves 1111; with every slot taken it returns -1.
int getUnUsedIndex()
{
    for (int i = 0; i < EventTouch::MAX_TOUCHES; ++i) {
        if ((g_indexBitsUsed & (1u << i)) == 0) {
            g_indexBitsUsed |= 1u << i;
            return i;
        }
    }
    return -1;
}

// Design units to whole pixels, edge by edge, so that the sides are differences of rounded edges
// and a clip meets the viewport beside it: a stretched design's size times its scale can fall a
// hair short of the frame (854 x 1024 / 854 is 1023.99994), and cutting the fraction off loses
// the last pixel.
Rect pixelRect(float x, float y, float w, float h, float scaleX, float scaleY, const Vec2& origin)
{
    // At scale 1 and origin 0, neighbours spanning 0 to 10.5 and 10.5 to 21 get edges 0, 11 and
    // 21. Their widths are 11 and 10, with neither gap nor overlap, whereas rounding each width
    // would give 11 twice.
    const float left = std::round(x * scaleX + origin.x);
    const float bottom = std::round(y * scaleY + origin.y);
    const float right = std::round((x + w) * scaleX + origin.x);
    const float top = std::round((y + h) * scaleY + origin.y);
    return Rect(left, bottom, right - left, top - bottom);
}

void removeUsedIndexBit(int index)
{
    if (index >= 0 && index < EventTouch::MAX_TOUCHES) {
        g_indexBitsUsed &= ~(1u << index);
    }
}

void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
{
    EventDispatcher* dispatcher = directorHooks().eventDispatcher ? directorHooks().eventDispatcher() : nullptr;
    if (!dispatcher) {
        return;
    }
    // The event lives on the stack, so a pointer to it is valid only until this function returns.
    EventTouch event;
    event.setEventCode(code);
    event.setTouches(touches);
    dispatcher->dispatchEvent(&event);
}

} // namespace

GLView::GLView() = default;
GLView::~GLView() = default;

void GLView::setGLContextAttrs(GLContextAttrs& attrs)
{
    _glContextAttrs = attrs;
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return _glContextAttrs;
}

void GLView::pollInputEvents()
{
    pollEvents();
}

// Does nothing by default; an override is also reached through pollInputEvents().
void GLView::pollEvents() {}

const Size& GLView::getFrameSize() const
{
    return _screenSize;
}

void GLView::setFrameSize(float width, float height)
{
    _screenSize = Size(width, height);
    // The first frame size doubles as the design size until the application chooses one, which
    // matches the initial scales of 1. Later frame sizes leave an existing design size alone.
    if (_designResolutionSize.equals(Size(0, 0))) {
        _designResolutionSize = _screenSize;
    }
}

void GLView::setFrameZoomFactor(float) {}

bool GLView::setContentScaleFactor(float)
{
    return false;
}

void GLView::updateDesignResolutionSize()
{
    // Guards the divisions below. On an early return the previous scales and viewport stay in
    // force and the hook is not called.
    if (_screenSize.width <= 0 || _screenSize.height <= 0 || _designResolutionSize.width <= 0
        || _designResolutionSize.height <= 0) {
        return;
    }
    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;
    switch (_resolutionPolicy) {
    // For a 1920 x 1080 frame and a 960 x 640 design the ratios are 2 and 1.6875. Taking 2 gives a
    // 1920 x 1280 viewport whose origin is at y -100, so 100 pixels are cut off at both top and
    // bottom.
    case ResolutionPolicy::COVER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    // With the same numbers 1.6875 wins: the viewport is 1620 x 1080, with a bar of 150 pixels on
    // each side.
    case ResolutionPolicy::FIT:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::MATCH_HEIGHT:
        _scaleX = _scaleY;
        // Rounded up so the design area is not narrower than the frame: 1920 / 1.6875 is about
        // 1137.8 and becomes 1138. The viewport is then a fraction of a pixel wider than the
        // frame.
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::MATCH_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    // STRETCH and UNSET keep the two independent ratios.
    default:
        break;
    }
    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2, viewPortW,
                          viewPortH);
    // Runs after the scales and viewport are settled, and passes the design size as the policy may
    // have altered it.
    if (directorHooks().designResolutionChanged) {
        directorHooks().designResolutionChanged(_designResolutionSize);
    }
    glViewport(0, 0, static_cast<GLsizei>(_screenSize.width), static_cast<GLsizei>(_screenSize.height));
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    // A zero side leaves the previous resolution and policy untouched.
    if (width == 0.0f || height == 0.0f) {
        return;
    }
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

const Size& GLView::getDesignResolutionSize() const
{
    return _designResolutionSize;
}

Size GLView::getVisibleSize() const
{
    // Only COVER pushes design area outside the frame. In the 960 x 640 example at scale 2, 960 x
    // 540 remains visible, and getVisibleOrigin() gives y = (640 - 540) / 2 = 50.
    if (_resolutionPolicy == ResolutionPolicy::COVER) {
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::COVER) {
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    }
    return Vec2(0, 0);
}

Rect GLView::getVisibleRect() const
{
    return Rect(getVisibleOrigin(), getVisibleSize());
}

Rect GLView::getSafeAreaRect() const
{
    return getVisibleRect();
}

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    if (directorHooks().setDefaultViewport) {
        const Rect pixels = pixelRect(x, y, w, h, _scaleX, _scaleY, _viewPortRect.origin);
        directorHooks().setDefaultViewport(pixels.origin.x, pixels.origin.y, pixels.size.width, pixels.size.height);
    }
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    const Rect pixels = pixelRect(x, y, w, h, _scaleX, _scaleY, _viewPortRect.origin);
    // The casts lose nothing to truncation, since pixelRect() has already rounded the edges to
    // whole pixels.
    glScissor(static_cast<GLint>(pixels.origin.x), static_cast<GLint>(pixels.origin.y),
              static_cast<GLsizei>(pixels.size.width), static_cast<GLsizei>(pixels.size.height));
}

bool GLView::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

Rect GLView::getScissorRect() const
{
    // Undoes the mapping of setScissorInPoints(), so the result can differ slightly from the
    // values set, because those were rounded to pixels.
    GLfloat params[4] = {};
    glGetFloatv(GL_SCISSOR_BOX, params);
    return Rect((params[0] - _viewPortRect.origin.x) / _scaleX, (params[1] - _viewPortRect.origin.y) / _scaleY,
                params[2] / _scaleX, params[3] / _scaleY);
}

void GLView::setViewName(const std::string& viewname)
{
    _viewName = viewname;
}

Vec2 GLView::toDesign(float x, float y) const
{
    // Removes the viewport offset before dividing by the scale. In the FIT example, pixel x 150
    // maps to 0 and 1770 to 960. The y axis is not flipped, so it still runs down from the top.
    return Vec2((x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        const intptr_t id = ids[i];
        if (g_touchIdReorderMap.count(id) != 0) {
            continue; // already in contact
        }
        const int slot = getUnUsedIndex();
        if (slot < 0) {
            continue; // all slots taken: dropped silently
        }
        Touch* touch = new (std::nothrow) Touch();
        if (!touch) {
            // The slot was reserved before the allocation, so it has to be returned here or it
            // would stay taken for good.
            removeUsedIndexBit(slot);
            continue;
        }
        const Vec2 at = toDesign(xs[i], ys[i]);
        touch->setTouchPoint(slot, at.x, at.y);
        // The table now holds the new Touch's initial reference, which the end or cancel handler
        // releases.
        g_touches[slot] = touch;
        g_touchIdReorderMap.emplace(id, slot);
        touches.push_back(touch);
    }
    if (!touches.empty()) {
        dispatchTouches(EventTouch::EventCode::BEGAN, touches);
    }
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesMove(num, ids, xs, ys, nullptr, nullptr);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[], float fs[], float ms[])
{
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        auto found = g_touchIdReorderMap.find(ids[i]);
        if (found == g_touchIdReorderMap.end()) {
            continue;
        }
        Touch* touch = g_touches[found->second];
        if (!touch) {
            return; // the table lost this touch: dispatch nothing
        }
        const Vec2 at = toDesign(xs[i], ys[i]);
        // Callers without force data pass null arrays, which become 0 for both values.
        touch->setTouchPoint(found->second, at.x, at.y, fs ? fs[i] : 0.0f, ms ? ms[i] : 0.0f);
        touches.push_back(touch);
    }
    if (!touches.empty()) {
        dispatchTouches(EventTouch::EventCode::MOVED, touches);
    }
}

void GLView::handleTouchesOfEndOrCancel(int code, int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    bool tableLostATouch = false;
    for (int i = 0; i < num && !tableLostATouch; ++i) {
        auto found = g_touchIdReorderMap.find(ids[i]);
        if (found == g_touchIdReorderMap.end()) {
            continue;
        }
        const int slot = found->second;
        Touch* touch = g_touches[slot];
        if (!touch) {
            tableLostATouch = true;
            break;
        }
        const Vec2 at = toDesign(xs[i], ys[i]);
        touch->setTouchPoint(slot, at.x, at.y);
        touches.push_back(touch);
        // The slot and identity are freed before the event goes out, so a touch that begins during
        // the dispatch can already reuse them. The local list keeps the Touch reachable until its
        // release.
        g_touches[slot] = nullptr;
        removeUsedIndexBit(slot);
        g_touchIdReorderMap.erase(found);
    }
    if (!touches.empty() && !tableLostATouch) {
        dispatchTouches(static_cast<EventTouch::EventCode>(code), touches);
    }
    // The touches have left the table either way; its references go with them.
    for (Touch* touch : touches) {
        // Must come after the dispatch, which hands these same pointers to the listeners; one that
        // needs a Touch for longer has to retain it.
        touch->release();
    }
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::ENDED), num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::CANCELLED), num, ids, xs, ys);
}

void GLView::renderScene(Scene* scene, Renderer* renderer)
{
    if (directorHooks().renderScene) {
        directorHooks().renderScene(scene, renderer);
    }
}

} // namespace kite
