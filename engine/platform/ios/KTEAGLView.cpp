/*
 * Puts the engine's picture on screen and feeds native input back to it. The view is built in two
 * steps, a plain construction and then initWithFrame, which creates the text-input view and the
 * renderer that owns the GL context. A layout must run before frames have a size: layoutSubviews
 * has the renderer size its buffers, keeps that size for the coordinate conversions and draws at
 * once, while swapBuffers presents what was drawn. Touches and keyboard notifications go the other
 * way, scaled from points to pixels and handed to the director's GL view or the input-method
 * dispatcher.
 */
#include "platform/ios/KTEAGLView.h"

#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventKeyboard.h"
#include "foundation/events/IMEDelegate.h"
#include "foundation/events/IMEDispatcher.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/View.h"
#include "host/display/Window.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "platform/ios/KTES2Renderer.h"
#include "platform/ios/KTInputView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr int kMaxTouchesPerReport = 10;
constexpr int kPortrait = 1;
constexpr GLenum kReadFramebuffer = 0x8CA8; // GL_READ_FRAMEBUFFER(_APPLE)
constexpr GLenum kDrawFramebuffer = 0x8CA9; // GL_DRAW_FRAMEBUFFER(_APPLE)

using DiscardFn = void (*)(GLenum, GLsizei, const GLenum*);
using ResolveFn = void (*)();
using BlitFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

float platformVersion()
{
    // strtof stops at the second dot, so "9.3.5" reads as 9.3 and "10.2" as 10.2, and the callers
    // compare numbers rather than text. Text that doesn't start with a number gives 0, which
    // counts as older than every version tested here.
    return std::strtof(host::device::systemVersion().c_str(), nullptr);
}

kite::GLView* directorView()
{
    // The hook may be unset and may itself return null, so callers test the result before using
    // it.
    return kite::directorHooks().openGLView ? kite::directorHooks().openGLView() : nullptr;
}

// The back key from a test or script, pressed and released, to the director's dispatcher.
void deliverBackKey()
{
    kite::EventDispatcher* dispatcher =
        kite::directorHooks().eventDispatcher ? kite::directorHooks().eventDispatcher() : nullptr;
    if (!dispatcher) {
        return;
    }
    for (bool pressed : {true, false}) {
        // Each event lives on the stack for one pass of the loop, so a listener must not keep a
        // pointer to it after the dispatch.
        kite::EventKeyboard event(kite::EventKeyboard::KeyCode::KEY_BACK, pressed);
        dispatcher->dispatchEvent(&event);
    }
}

kite::Rect toKite(const host::ui::Rect& r)
{
    return kite::Rect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                      static_cast<float>(r.height));
}

} // namespace

KTEAGLView* KTEAGLView::viewWithFrame(const host::ui::Rect& frame)
{
    return viewWithFrame(frame, host::ui::GLSurface::kColorFormatRGB565, 0, false, nullptr, false, 0);
}

KTEAGLView* KTEAGLView::viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat)
{
    return viewWithFrame(frame, pixelFormat, 0, false, nullptr, false, 0);
}

KTEAGLView* KTEAGLView::viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat,
                                      unsigned int depthFormat)
{
    return viewWithFrame(frame, pixelFormat, depthFormat, false, nullptr, false, 0);
}

KTEAGLView* KTEAGLView::viewWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat,
                                      unsigned int depthFormat, bool preserveBackbuffer, host::GLContext* sharegroup,
                                      bool multiSampling, unsigned int numberOfSamples)
{
    auto* view = new (std::nothrow) KTEAGLView();
    // A failed init can stop at any step. Deleting the half-built view is fine because the
    // pointers the destructor frees start as null.
    if (view && view->initWithFrame(frame, pixelFormat, depthFormat, preserveBackbuffer, sharegroup, multiSampling,
                                    numberOfSamples)) {
        return view;
    }
    delete view;
    return nullptr;
}

bool KTEAGLView::initWithFrame(const host::ui::Rect& frame, const std::string& pixelFormat, unsigned int depthFormat,
                               bool preserveBackbuffer, host::GLContext* sharegroup, bool multiSampling,
                               unsigned int numberOfSamples)
{
    // There is no renderer yet, so this call only stores the frame and asks for no layout.
    setFrame(frame);
    _textInputView = new (std::nothrow) KTInputView(frame);
    if (!_textInputView) {
        return false;
    }
    // These settings have to be stored before setupSurfaceWithSharegroup, which reads the members
    // instead of taking parameters.
    _pixelformat = pixelFormat;
    _depthFormat = depthFormat;
    _multiSampling = multiSampling;
    _requestedSamples = numberOfSamples;
    _preserveBackbuffer = preserveBackbuffer;
    if (!setupSurfaceWithSharegroup(sharegroup)) {
        return false;
    }
    // This is the resting position that doAnimationWhenKeyboardMove measures from, so later
    // keyboard moves don't shift the starting point.
    _originalRect = this->frame();
    _keyboardShowNotification.reset();
    host::ui::setBackKeyHandler(deliverBackKey);
    // The drawable gets the screen's full pixel resolution.
    setContentScaleFactor(host::device::mainScreen().scale);
    return true;
}

bool KTEAGLView::setupSurfaceWithSharegroup(host::GLContext* sharegroup)
{
    opaque = true;
    setDrawableProperties(_preserveBackbuffer, _pixelformat);
    // Every pixel format other than RGB565 ends up as 8-bit RGBA.
    const GLenum colorFormat = _pixelformat == host::ui::GLSurface::kColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
    _renderer = KTES2Renderer::create(_depthFormat, colorFormat, sharegroup, _multiSampling, _requestedSamples);
    if (!_renderer) {
        host::assertionFailure("OpenGL ES 2.O is required.", "engine/platform/ios/KTEAGLView-ios", 208);
        return false;
    }
    // Borrowed from the renderer, which deletes the context in its destructor, so this pointer
    // must not be used or deleted once the renderer is gone.
    _context = _renderer->context();
    // This only permits discarding. Whether the context really offers it is decided by the
    // extension lookup in swapBuffers.
    _discardFramebufferSupported = true;
    checkGLError("setupSurfaceWithSharegroup", 220);
    return true;
}

KTEAGLView::~KTEAGLView()
{
    // The observers' callbacks capture this view, so they must be gone before it is, or the next
    // keyboard notification would call into freed memory.
    for (int token : _keyboardObservers) {
        host::NotificationCenter::shared().removeObserver(token);
    }
    delete _renderer;
    delete _textInputView;
}

int KTEAGLView::getWidth() const
{
    // The inner cast drops the fraction of a point before scaling: a width of 375.5 at scale 2
    // gives 375 x 2 = 750, not 751.
    return static_cast<int>(static_cast<int>(bounds().width) * contentScaleFactor());
}

int KTEAGLView::getHeight() const
{
    return static_cast<int>(static_cast<int>(bounds().height) * contentScaleFactor());
}

void KTEAGLView::setFrame(const host::ui::Rect& frame)
{
    const host::ui::Rect old = this->frame();
    GLSurface::setFrame(frame);
    // During creation there is no renderer to lay out for, and setting the same frame again costs
    // nothing.
    if (!_renderer || old == frame) {
        return;
    }
    // A new size needs new storage. A move off the whole window shows up as a failed present
    // (swapBuffers lays out again then); one onto it may let the surface draw into the window.
    const bool resized = old.width != frame.width || old.height != frame.height;
    const host::ui::Window* shownIn = window();
    if (resized || (!_renderer->drawsIntoWindow() && shownIn && frameInWindow() == shownIn->frame())) {
        setNeedsLayout();
    }
}

void KTEAGLView::layoutSubviews()
{
    kite::DirectorHooks& hooks = kite::directorHooks();
    // Layout can arrive before the renderer exists or when the director reports itself invalid.
    // Neither case touches the buffers or draws.
    if (!_renderer || (hooks.isInvalid && hooks.isInvalid())) {
        return;
    }
    _renderer->resizeFromLayer(this);
    _laidOut = true;
    // Sizes are read back after the resize, in pixels, and are what convertPointFromViewToSurface
    // and convertRectFromViewToSurface scale to. Until the first layout they are 0.
    _sizeWidth = _renderer->backingWidth();
    _sizeHeight = _renderer->backingHeight();
    // Draw at once, so the resized drawable never shows stale content.
    if (host::isMainThread() && hooks.drawScene) {
        // Calling a copy keeps the callable alive even if the hook is replaced while the scene is
        // being drawn.
        std::function<void()> drawScene = hooks.drawScene;
        drawScene();
    }
}

void KTEAGLView::swapBuffers()
{
    if (!_renderer) {
        return;
    }
    // Looked up once, on the first call with a renderer, and kept for the life of the process. The
    // extension query needs a current context at that moment, as without one the answer would stay
    // null.
    static const auto discard = glExtensionSupported("GL_EXT_discard_framebuffer")
        ? reinterpret_cast<DiscardFn>(host::GLContext::procAddress("glDiscardFramebufferEXT"))
        : nullptr;
    if (_renderer->drawsIntoWindow()) {
        // Depth contents aren't needed once the frame is finished, so the driver is told it
        // needn't store them. Without a depth format there is nothing to discard.
        if (_discardFramebufferSupported && _depthFormat && discard) {
            // The window's own frame buffer names its buffers rather than attachments.
            const GLenum buffers[] = {GL_DEPTH_EXT};
            discard(GL_FRAMEBUFFER, 1, buffers);
        }
        // The surface no longer covers the window (a parent moved, or the window's size changed):
        // this frame is lost, the next layout picks how to draw.
        if (!_context->presentWindow()) {
            setNeedsLayout();
        }
        return;
    }
    const int width = _renderer->backingWidth();
    const int height = _renderer->backingHeight();
    if (_multiSampling) {
        // Drawing went into the multisampled frame buffer, which can't be shown directly. It
        // becomes the source and the single-sample default frame buffer the target, so the samples
        // are averaged into the buffer that is presented.
        glBindFramebuffer(kReadFramebuffer, _renderer->msaaFramebuffer());
        glBindFramebuffer(kDrawFramebuffer, _renderer->defaultFramebuffer());
        // APPLE_framebuffer_multisample where the context has it, else the ES 3 blit.
        static const auto resolve = glExtensionSupported("GL_APPLE_framebuffer_multisample")
            ? reinterpret_cast<ResolveFn>(host::GLContext::procAddress("glResolveMultisampleFramebufferAPPLE"))
            : nullptr;
        static const auto blit = reinterpret_cast<BlitFn>(host::GLContext::procAddress("glBlitFramebuffer"));
        if (resolve) {
            resolve();
        } else if (blit) {
            // Source and target rectangles are the same size, because a multisample blit may not
            // scale.
            blit(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    if (_discardFramebufferSupported) {
        if (_multiSampling) {
            if (discard) {
                // Once resolved, the samples are no longer needed. Colour comes first in the list
                // so that a count of 1 leaves out depth when there is none. The discard must
                // follow the resolve, which still reads the colour samples.
                const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
                discard(kReadFramebuffer, _depthFormat ? 2 : 1, attachments);
            }
        } else if (_depthFormat && discard) {
            const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
            discard(GL_FRAMEBUFFER, 1, attachments);
        }
    }
    // The colour renderbuffer holds the finished image in both cases, drawn directly or resolved,
    // so it is bound just before presenting.
    glBindRenderbuffer(GL_RENDERBUFFER, _renderer->colorRenderbuffer());
    _context->presentRenderbuffer(); // a failed present is ignored
    if (_multiSampling) {
        // Binding GL_FRAMEBUFFER sets the read and draw targets together again, undoing the split
        // made for the resolve, so the next frame is drawn into the multisampled buffer.
        glBindFramebuffer(GL_FRAMEBUFFER, _renderer->msaaFramebuffer());
    }
}

void KTEAGLView::showKeyboard()
{
    // The input view is added to this view first and asked for focus second; hideKeyboard undoes
    // the two steps in reverse order.
    addSubview(_textInputView);
    _textInputView->becomeFirstResponder();
}

void KTEAGLView::hideKeyboard()
{
    _textInputView->resignFirstResponder();
    _textInputView->removeFromSuperview();
}

host::ui::Point KTEAGLView::convertPointFromViewToSurface(const host::ui::Point& point) const
{
    const host::ui::Rect b = bounds();
    // A view with no area maps everything to its origin.
    if (b.width <= 0 || b.height <= 0) {
        return host::ui::Point{0, 0};
    }
    // The point is taken relative to the bounds' origin and then stretched to the surface. With
    // bounds of 375 x 667 at the origin and a surface of 750 x 1334, (100, 50) becomes (200, 100).
    return host::ui::Point{_sizeWidth * (point.x - b.x) / b.width, _sizeHeight * (point.y - b.y) / b.height};
}

host::ui::Rect KTEAGLView::convertRectFromViewToSurface(const host::ui::Rect& rect) const
{
    const host::ui::Rect b = bounds();
    if (b.width <= 0 || b.height <= 0) {
        return host::ui::Rect{};
    }
    const host::ui::Point origin = convertPointFromViewToSurface(host::ui::Point{rect.x, rect.y});
    // Width and height only scale; the bounds' origin matters for the position alone. With the
    // same 375-point bounds and 750-pixel surface, a width of 10 becomes 20.
    return host::ui::Rect{origin.x, origin.y, rect.width * _sizeWidth / b.width, rect.height * _sizeHeight / b.height};
}

host::device::Insets KTEAGLView::safeAreaInsets() const
{
    return host::device::safeAreaInsets();
}

// ---- touches ---------------------------------------------------------------------------------

namespace {

// Parallel arrays in the form the GL view's touch handlers take: index i describes one touch in
// each array, and only the first count entries are filled. The force arrays stay 0 unless collect
// is asked for them.
struct TouchArrays {
    int count = 0;
    intptr_t ids[kMaxTouchesPerReport] = {};
    float xs[kMaxTouchesPerReport] = {};
    float ys[kMaxTouchesPerReport] = {};
    float fs[kMaxTouchesPerReport] = {};
    float ms[kMaxTouchesPerReport] = {};
};

// At most ten touches per report, in the report's order; the rest are dropped.
TouchArrays collect(const std::vector<host::ui::Touch>& touches, double scale, bool withForce)
{
    TouchArrays out;
    for (const host::ui::Touch& touch : touches) {
        // This test comes before the writes, so count never indexes past the end of the arrays.
        if (out.count == kMaxTouchesPerReport) {
            break;
        }
        out.ids[out.count] = touch.identity;
        out.xs[out.count] = static_cast<float>(touch.x * scale);
        out.ys[out.count] = static_cast<float>(touch.y * scale);
        if (withForce) {
            out.fs[out.count] = static_cast<float>(touch.force);
            out.ms[out.count] = static_cast<float>(touch.maxForce);
        }
        ++out.count;
    }
    return out;
}

} // namespace

void KTEAGLView::touchesBegan(const std::vector<host::ui::Touch>& touches)
{
    // A touch while the keyboard is up first takes focus from a native text control, but is still
    // passed on to the director's view below.
    if (_isKeyboardShown) {
        handleTouchesAfterKeyboardShow();
    }
    TouchArrays t = collect(touches, contentScaleFactor(), false);
    if (kite::GLView* view = directorView()) {
        view->handleTouchesBegin(t.count, t.ids, t.xs, t.ys);
    }
}

void KTEAGLView::touchesMoved(const std::vector<host::ui::Touch>& touches)
{
    // Force is copied only from version 9 on. On older systems the move handler gets zeros for
    // both force and maximum force.
    TouchArrays t = collect(touches, contentScaleFactor(), platformVersion() >= 9.0f);
    if (kite::GLView* view = directorView()) {
        view->handleTouchesMove(t.count, t.ids, t.xs, t.ys, t.fs, t.ms);
    }
}

void KTEAGLView::touchesEnded(const std::vector<host::ui::Touch>& touches)
{
    TouchArrays t = collect(touches, contentScaleFactor(), false);
    if (kite::GLView* view = directorView()) {
        view->handleTouchesEnd(t.count, t.ids, t.xs, t.ys);
    }
}

void KTEAGLView::touchesCancelled(const std::vector<host::ui::Touch>& touches)
{
    TouchArrays t = collect(touches, contentScaleFactor(), false);
    if (kite::GLView* view = directorView()) {
        view->handleTouchesCancel(t.count, t.ids, t.xs, t.ys);
    }
}

void KTEAGLView::handleTouchesAfterKeyboardShow()
{
    // Only direct subviews are searched, and the search ends at the first focused text control.
    for (host::ui::View* view : subviews()) {
        const bool textControl = view->kind() == Kind::TextView || view->kind() == Kind::TextField;
        if (textControl && view->isFirstResponder()) {
            view->resignFirstResponder();
            return;
        }
    }
}

// ---- keyboard --------------------------------------------------------------------------------

void KTEAGLView::didMoveToWindow()
{
    // Also called when the view leaves a window, and again on each later move. The non-empty list
    // keeps the four observers from being registered twice, which would dispatch each keyboard
    // event twice. They stay registered until the destructor.
    if (!window() || !_keyboardObservers.empty()) {
        return;
    }
    host::NotificationCenter& center = host::NotificationCenter::shared();
    for (const char* name : {host::ui::kKeyboardWillShow, host::ui::kKeyboardDidShow, host::ui::kKeyboardWillHide,
                             host::ui::kKeyboardDidHide}) {
        _keyboardObservers.push_back(center.addObserver(
            name, nullptr, [this, name](const void*, const host::NotificationInfo& info) { onKeyboardNotification(name, info); }));
    }
}

int KTEAGLView::orientation() const
{
    // From version 8 on the answer is portrait whatever the status bar says, so keyboard frames
    // are always flipped and the view always moves along y.
    return platformVersion() >= 8.0f ? kPortrait : host::device::statusBarOrientation();
}

void KTEAGLView::onKeyboardNotification(const std::string& name, const host::NotificationInfo& info)
{
    // A missing key or a value of another type yields an empty rectangle instead of an exception.
    auto rectOf = [&info](const char* key) {
        auto found = info.find(key);
        const host::ui::Rect* r = found != info.end() ? std::get_if<host::ui::Rect>(&found->second) : nullptr;
        return r ? *r : host::ui::Rect{};
    };
    auto found = info.find(host::ui::kKeyboardAnimationDuration);
    const double* seconds = found != info.end() ? std::get_if<double>(&found->second) : nullptr;
    host::ui::Rect begin = convertFromWindow(rectOf(host::ui::kKeyboardFrameBegin));
    host::ui::Rect end = convertFromWindow(rectOf(host::ui::kKeyboardFrameEnd));

    if (orientation() == kPortrait) {
        // The origin moves to the bottom.
        const double viewHeight = bounds().height;
        // In a view 667 high, a keyboard at y = 451 with height 216 gets y = 667 - 451 - 216 = 0,
        // the bottom edge. Hidden below the view at y = 667 it gets -216.
        begin.y = viewHeight - begin.y - begin.height;
        end.y = viewHeight - end.y - end.height;
    }
    const double scale = contentScaleFactor();
    // Points become pixels here, because the viewport offset and the view scale below are applied
    // to pixel values.
    for (host::ui::Rect* r : {&begin, &end}) {
        r->x *= scale;
        r->y *= scale;
        r->width *= scale;
        r->height *= scale;
    }
    double scaleX = 1;
    double scaleY = 1;
    if (kite::GLView* view = directorView()) {
        const double offset = view->getViewPortRect().origin.y;
        if (offset < 0) {
            // Both frames of the one keyboard get the same correction.
            for (host::ui::Rect* r : {&begin, &end}) {
                // The lower edge moves down and the height grows by the same amount, so the top
                // edge stays put. With an offset of -60, y = 0 and height 432 become -60 and 492,
                // and the top remains at 432.
                r->y += offset;
                r->height -= offset;
            }
        }
        scaleX = view->getScaleX();
        scaleY = view->getScaleY();
    }
    // Dividing by the view's scale turns pixels into design units, the unit in which
    // doAnimationWhenKeyboardMove takes its distance.
    for (host::ui::Rect* r : {&begin, &end}) {
        r->x /= scaleX;
        r->y /= scaleY;
        r->width /= scaleX;
        r->height /= scaleY;
    }

    kite::IMEKeyboardNotificationInfo notification;
    notification.begin = toKite(begin);
    notification.end = toKite(end);
    notification.duration = seconds ? static_cast<float>(*seconds) : 0.0f;
    kite::IMEDispatcher* dispatcher = kite::IMEDispatcher::sharedDispatcher();
    if (name == host::ui::kKeyboardWillShow) {
        dispatcher->dispatchKeyboardWillShow(notification);
    } else if (name == host::ui::kKeyboardDidShow) {
        // The flag changes before the dispatch, so a listener that asks isKeyboardShown already
        // gets the new state.
        _isKeyboardShown = true;
        dispatcher->dispatchKeyboardDidShow(notification);
    } else if (name == host::ui::kKeyboardWillHide) {
        dispatcher->dispatchKeyboardWillHide(notification);
    } else if (name == host::ui::kKeyboardDidHide) {
        _isKeyboardShown = false;
        dispatcher->dispatchKeyboardDidHide(notification);
    }
}

void KTEAGLView::doAnimationWhenKeyboardMove(float duration, float distance)
{
    kite::GLView* view = directorView();
    const double scaleY = view ? view->getScaleY() : 1.0;
    // Design units go to pixels and then to points: 100 units at scaleY 1.5 and content scale 2
    // make 75 points. A negative distance counts as 0, which brings the view back to its original
    // frame.
    const double points = std::max(distance, 0.0f) * scaleY / contentScaleFactor();
    // Starting from the original frame instead of the current one keeps repeated calls from adding
    // up.
    host::ui::Rect target = _originalRect;
    switch (orientation()) {
    case 1: target.y -= points; break;
    case 2: target.y += points; break;
    case 3: target.x += points; break;
    case 4: target.x -= points; break;
    default: break;
    }
    animateFrame(target, duration);
}

void KTEAGLView::doAnimationWhenAnotherEditBeClicked()
{
    // The post reaches every observer of that name, this view's own included if it is one of the
    // four keyboard names. With nothing kept, the call does nothing.
    if (_keyboardShowNotification) {
        host::NotificationCenter::shared().post(_keyboardShowNotification->name, nullptr,
                                                _keyboardShowNotification->info);
    }
}
