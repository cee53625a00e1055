/*
 * Wraps a native drawing surface as the engine's view and forwards buffer swaps, keyboard changes
 * and scale requests to it. Both factories end in initWithEAGLView, which takes the screen and
 * design sizes from the surface. The full-screen path runs convertAttrs first, because the new
 * surface is built from the static format fields it sets. Only a surface made on that path is
 * deleted with the view.
 */
#include "platform/ios/GLViewImpl.h"

#include "foundation/events/Touch.h"
#include "host/app/Device.h"
#include "host/display/GLSurface.h"
#include "platform/ios/KTDirectorCaller.h"
#include "platform/ios/KTEAGLView.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kite {

std::string GLViewImpl::_pixelFormat = host::ui::GLSurface::kColorFormatRGB565;
unsigned int GLViewImpl::_depthFormat = 0x81A5; // GL_DEPTH_COMPONENT16
int GLViewImpl::_multisamplingCount = 0;

void GLViewImpl::convertAttrs()
{
    const GLContextAttrs& a = _glContextAttrs;
    if (a.redBits == 8 && a.greenBits == 8 && a.blueBits == 8 && a.alphaBits == 8) {
        _pixelFormat = host::ui::GLSurface::kColorFormatRGBA8;
    } else if (a.redBits == 5 && a.greenBits == 6 && a.blueBits == 5 && a.alphaBits == 0) {
        _pixelFormat = host::ui::GLSurface::kColorFormatRGB565;
    }
    // Judged apart from the colour bits: 8888 with depth 16 and stencil 0 switches the pixel
    // format but leaves the depth format as it was.
    if (a.depthBits == 24 && a.stencilBits == 8) {
        _depthFormat = 0x88F0; // GL_DEPTH24_STENCIL8_OES
    } else if (a.depthBits == 0 && a.stencilBits == 0) {
        _depthFormat = 0;
    }
    _multisamplingCount = a.multisamplingCount;
}

GLViewImpl* GLViewImpl::createWithEAGLView(KTEAGLView* eaglview)
{
    auto* view = new (std::nothrow) GLViewImpl();
    if (view && view->initWithEAGLView(eaglview)) {
        // The caller gets no reference of its own and must retain the view to keep it past the
        // current pool.
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

GLViewImpl* GLViewImpl::create(const std::string&)
{
    auto* view = new (std::nothrow) GLViewImpl();
    if (view && view->initWithFullScreen()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

GLViewImpl::~GLViewImpl()
{
    // A surface passed in through createWithEAGLView stays with whoever made it.
    if (_ownsSurface) {
        delete _eaglview;
    }
}

bool GLViewImpl::initWithEAGLView(KTEAGLView* eaglview)
{
    if (!eaglview) {
        return false;
    }
    _eaglview = eaglview;
    _screenSize = Size(static_cast<float>(eaglview->getWidth()), static_cast<float>(eaglview->getHeight()));
    _designResolutionSize = _screenSize;
    return true;
}

bool GLViewImpl::initWithFullScreen()
{
    convertAttrs();
    const host::device::Screen screen = host::device::mainScreen();
    KTEAGLView* eaglview = KTEAGLView::viewWithFrame(host::ui::Rect{0, 0, screen.widthPt, screen.heightPt},
                                                     _pixelFormat, _depthFormat, false, nullptr, false, 0);
    if (!eaglview) {
        return false;
    }
    eaglview->multipleTouch = true;
    // The init below fails only for a null surface, ruled out above, so _eaglview gets set and the
    // destructor deletes it.
    _ownsSurface = true;
    return initWithEAGLView(eaglview);
}

void GLViewImpl::end()
{
    // The frame driver goes first, so that no display tick reaches a surface being taken down.
    KTDirectorCaller::destroy();
    if (_eaglview) {
        _eaglview->removeFromSuperview();
    }
    // This may destroy the view, so nothing may touch a member after it.
    release();
}

bool GLViewImpl::isOpenGLReady()
{
    return _eaglview != nullptr;
}

void GLViewImpl::swapBuffers()
{
    if (_eaglview) {
        _eaglview->swapBuffers();
    }
}

void GLViewImpl::setIMEKeyboardState(bool open)
{
    if (!_eaglview) {
        return;
    }
    if (open) {
        _eaglview->showKeyboard();
    } else {
        _eaglview->hideKeyboard();
    }
}

bool GLViewImpl::setContentScaleFactor(float contentScaleFactor)
{
    _scaleX = _scaleY = contentScaleFactor;
    if (_eaglview) {
        _eaglview->setNeedsLayout();
    }
    return true;
}

float GLViewImpl::getContentScaleFactor() const
{
    return _eaglview ? static_cast<float>(_eaglview->contentScaleFactor()) : 1.0f;
}

bool GLViewImpl::isRetinaDisplay() const
{
    return getContentScaleFactor() == 2.0f;
}

Rect GLViewImpl::getSafeAreaRect() const
{
    // strtof reads the leading number, so "10.3.1" counts as 10.3 and takes the plain visible
    // rectangle; safe area insets exist from 11 on.
    if (!_eaglview || std::strtof(host::device::systemVersion().c_str(), nullptr) < 11.0f) {
        return getVisibleRect();
    }
    const host::device::Insets insets = _eaglview->safeAreaInsets();
    // Insets come in points while _screenSize is in pixels: a top inset of 44 at scale 3 is 132
    // pixels.
    const float scale = static_cast<float>(_eaglview->contentScaleFactor());
    const float top = static_cast<float>(insets.top) * scale;
    const float left = static_cast<float>(insets.left) * scale;
    const float bottom = static_cast<float>(insets.bottom) * scale;
    const float right = static_cast<float>(insets.right) * scale;

    // Pixels, origin top left, to design units.
    Vec2 leftBottom = toDesign(left, _screenSize.height - bottom);
    Vec2 rightTop = toDesign(_screenSize.width - right, top);
    // Here y still grows downward, so the bottom edge is capped at the design height and the top
    // edge at 0.
    leftBottom.x = std::max(leftBottom.x, 0.0f);
    leftBottom.y = std::min(leftBottom.y, _designResolutionSize.height);
    rightTop.x = std::min(rightTop.x, _designResolutionSize.width);
    rightTop.y = std::max(rightTop.y, 0.0f);

    // The height returned below is top minus bottom, so it relies on this conversion turning y
    // upward.
    if (Touch::ViewToGLConverter toGL = Touch::getViewToGLConverter()) {
        leftBottom = toGL(leftBottom);
        rightTop = toGL(rightTop);
    }
    return Rect(leftBottom.x, leftBottom.y, rightTop.x - leftBottom.x, rightTop.y - leftBottom.y);
}

} // namespace kite
