/*
 * Runs OpenGL ES contexts on the one SDL window and puts finished render buffers on screen. A
 * caller makes a context current, binds a render buffer, ties it to a drawable with
 * renderbufferStorage, draws, and calls presentRenderbuffer, which copies the buffer into the
 * window, paints overlay placeholders, serves pending captures and swaps. Both buffer calls refuse
 * to run unless their own context is current. The context list, the overlay context and the
 * capture state are statics shared by all contexts.
 */
#include "host/GLContext.h"

#include "host/AppDiagnostics.h"
#include "host/Device.h"
#include "host/GLSurface.h"
#include "host/Log.h"
#include "host/Window.h"
#include "host/WindowSystem.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <map>

namespace host {

struct GLContext::Native {
    SDL_GLContext context = nullptr;
    // The drawables are not owned and may die before their entry does, so presentRenderbuffer asks
    // isLive before following a pointer. The map belongs to one context: storage set through it is
    // not found when presenting through a context that shares with it.
    std::map<GLuint, const ui::GLSurface*> storage; // render buffer → drawable
    // Made at the first present and then reused; 0 until then. It only carries the render buffer
    // as the source of the blit.
    GLuint readFramebuffer = 0;
};

namespace {

// Filled by create and emptied by the destructor; current() searches it to turn SDL's handle back
// into an object.
std::vector<GLContext*> s_contexts;
SDL_GLContext s_overlay = nullptr;
// Files waiting for the next presented frame; one frame serves them all.
std::vector<std::string> s_capturePaths;
bool s_captureAll = false;
test::Frame s_lastFrame;

using BlitFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

SDL_Window* window()
{
    return static_cast<SDL_Window*>(ui::nativeWindow());
}

// Reads from whatever is bound as the read framebuffer, so the caller binds the window's first and
// calls this before the swap, after which the back buffer's content is undefined.
void writeCapture(int width, int height)
{
    test::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // RGBA rows are always 4-byte aligned, so the pack alignment never matters.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    // GL rows run bottom up; images top down.
    const size_t stride = static_cast<size_t>(width) * 4;
    // Rows swap in pairs from the outside in: with height 5, row 0 with 4 and 1 with 3, while row
    // 2 stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(frame.rgba.begin() + static_cast<long>(top * stride),
                         frame.rgba.begin() + static_cast<long>((top + 1) * stride),
                         frame.rgba.begin() + static_cast<long>(bottom * stride));
    }
    // Taken before the move below replaces the old frame, so the serial grows by one with each
    // capture.
    frame.serial = s_lastFrame.serial + 1;
    s_lastFrame = std::move(frame);

    for (const std::string& path : s_capturePaths) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_write_to_file(&image, path.c_str(), 0, s_lastFrame.rgba.data(), 0, nullptr)) {
            log("host: cannot write the frame to %s: %s", path.c_str(), image.message);
        } else {
            record("frame.capture", {{"file", path}});
        }
    }
    // Paths that could not be written are dropped too, so a bad path is reported once and not
    // retried every frame.
    s_capturePaths.clear();
}

// Placeholders of the native views that lie over the GL content.
void drawOverlayViews(const ui::View* view, double scale, int windowHeight, bool& any)
{
    for (const ui::View* child : view->subviews()) {
        // Skipping here also skips the recursion, so a hidden or nearly transparent view takes its
        // whole subtree with it.
        if (child->hidden || child->alpha < 0.01) {
            continue;
        }
        if (child->placeholderRGBA[3] > 0) {
            const ui::Rect at = child->frameInWindow();
            // View rectangles count from the top in points, the scissor box from the bottom in
            // pixels. With scale 2, window height 1136, y 20 and height 44: h is 88 and y is 1136
            // - 40 - 88 = 1008.
            const int x = static_cast<int>(at.x * scale);
            const int h = static_cast<int>(at.height * scale);
            const int y = windowHeight - static_cast<int>(at.y * scale) - h;
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, static_cast<int>(at.width * scale), h);
            glClearColor(child->placeholderRGBA[0], child->placeholderRGBA[1], child->placeholderRGBA[2],
                         child->placeholderRGBA[3]);
            // The scissor box limits the clear, which paints a plain rectangle without shaders or
            // vertex data. Children follow their parent, so they cover it.
            glClear(GL_COLOR_BUFFER_BIT);
            any = true;
        }
        drawOverlayViews(child, scale, windowHeight, any);
    }
}

// Lets drawOverlays leave before it switches contexts, which most of the cost of an overlay-free
// frame would otherwise be spent on.
bool hasOverlayViews(const ui::View* view)
{
    for (const ui::View* child : view->subviews()) {
        if (!child->hidden && ((child->placeholderRGBA[3] > 0) || hasOverlayViews(child))) {
            return true;
        }
    }
    return false;
}

// Paints in a context of its own, so the viewport, clear colour and scissor changes never reach
// the engine's GL state. The engine's context is current again on return, also when the overlay
// context cannot be made.
void drawOverlays(SDL_GLContext engineContext)
{
    ui::Window* key = ui::Window::keyWindow();
    if (!key || !hasOverlayViews(key)) {
        return;
    }
    if (!s_overlay) {
        // The overlay needs none of the engine's objects, so it shares nothing. Creation leaves
        // the new context current, which is why only the other branch switches to it.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        s_overlay = SDL_GL_CreateContext(window());
        if (!s_overlay) {
            log("host: no overlay context: %s", SDL_GetError());
            SDL_GL_MakeCurrent(window(), engineContext);
            return;
        }
    } else {
        SDL_GL_MakeCurrent(window(), s_overlay);
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window(), &width, &height);
    glViewport(0, 0, width, height);
    bool any = false;
    drawOverlayViews(key, device::mainScreen().scale, height, any);
    glDisable(GL_SCISSOR_TEST);
    SDL_GL_MakeCurrent(window(), engineContext);
}

} // namespace

// Returns null when there is no window or SDL refuses. The context that was current before the
// call is current again afterwards.
GLContext* GLContext::create(GLContext* shareWith)
{
    SDL_Window* target = window();
    if (!target) {
        return nullptr;
    }
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    if (shareWith) {
        // SDL shares with whichever context is current at creation, so the partner has to be made
        // current first.
        SDL_GL_MakeCurrent(target, shareWith->_native->context);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith ? 1 : 0);
    SDL_GLContext made = SDL_GL_CreateContext(target);
    // The attribute is global to SDL and would otherwise make later contexts share as well.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating makes the new context current; the caller decides what is current.
    SDL_GL_MakeCurrent(target, previous);
    if (!made) {
        log("host: cannot create an OpenGL ES 2.0 context: %s", SDL_GetError());
        return nullptr;
    }
    auto* context = new GLContext;
    context->_native = new Native;
    context->_native->context = made;
    s_contexts.push_back(context);
    record("gl.createContext", {{"share", shareWith ? "1" : "0"}});
    return context;
}

GLContext::~GLContext()
{
    if (current() == this) {
        // Framebuffer names mean something only in their own context, so this one is deleted by
        // hand only while that context is current; otherwise it goes with the context.
        if (_native->readFramebuffer) {
            glDeleteFramebuffers(1, &_native->readFramebuffer);
        }
        SDL_GL_MakeCurrent(window(), nullptr);
    }
    SDL_GL_DeleteContext(_native->context);
    s_contexts.erase(std::remove(s_contexts.begin(), s_contexts.end(), this), s_contexts.end());
    delete _native;
}

bool GLContext::setCurrent(GLContext* context)
{
    SDL_Window* target = window();
    if (!target) {
        return false;
    }
    if (SDL_GL_MakeCurrent(target, context ? context->_native->context : nullptr) != 0) {
        log("host: cannot make the GL context current: %s", SDL_GetError());
        return false;
    }
    return true;
}

// Null when video is not ready, nothing is current, or the current context was not made by create,
// as with the overlay context.
GLContext* GLContext::current()
{
    SDL_GLContext now = ui::videoReady() ? SDL_GL_GetCurrentContext() : nullptr;
    if (!now) {
        return nullptr;
    }
    for (GLContext* context : s_contexts) {
        if (context->_native->context == now) {
            return context;
        }
    }
    return nullptr;
}

// Sizes the bound render buffer to the drawable and remembers the pair for presentRenderbuffer.
// Calling it again for the same buffer replaces the drawable.
bool GLContext::renderbufferStorage(ui::GLSurface* drawable)
{
    if (!drawable || current() != this) {
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0) {
        return false;
    }
    const GLenum format = drawable->colorFormat() == ui::GLSurface::kColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
    glRenderbufferStorage(GL_RENDERBUFFER, format, drawable->drawableWidth(), drawable->drawableHeight());
    _native->storage[static_cast<GLuint>(bound)] = drawable;
    return true;
}

bool GLContext::presentRenderbuffer()
{
    if (current() != this) {
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto found = _native->storage.find(static_cast<GLuint>(bound));
    if (found == _native->storage.end() || !ui::GLSurface::isLive(found->second)) {
        return false;
    }
    const ui::GLSurface* drawable = found->second;
    // Looked up once, at the first present that gets this far, and kept for every context.
    static const auto blit = reinterpret_cast<BlitFn>(procAddress("glBlitFramebuffer"));
    if (!blit) {
        log("host: the GL context cannot copy frames to the window (no glBlitFramebuffer)");
        return false;
    }

    GLint readBinding = 0;
    GLint drawBinding = 0;
    // The engine's bindings and scissor switch are saved here and put back after the blit, since
    // it may go on drawing without binding again.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (!_native->readFramebuffer) {
        glGenFramebuffers(1, &_native->readFramebuffer);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _native->readFramebuffer);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<GLuint>(bound));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // An enabled scissor test would clip the blit into the window.
    glDisable(GL_SCISSOR_TEST);

    const int width = drawable->drawableWidth();
    const int height = drawable->drawableHeight();
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GL_GetDrawableSize(window(), &windowWidth, &windowHeight);
    const double scale = device::mainScreen().scale;
    const ui::Rect at = drawable->frameInWindow();
    // Both edges are converted and then subtracted, so neighbouring views meet without a gap. With
    // scale 2, window height 1136, y 20 and height 100: y1 is 1096 and y0 is 896.
    const int x0 = static_cast<int>(at.x * scale);
    const int x1 = static_cast<int>((at.x + at.width) * scale);
    const int y1 = windowHeight - static_cast<int>(at.y * scale);
    const int y0 = windowHeight - static_cast<int>((at.y + at.height) * scale);
    // Equal sizes copy pixel for pixel; only a scaled copy needs filtering.
    const bool sameSize = x1 - x0 == width && y1 - y0 == height;
    blit(0, 0, width, height, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    drawOverlays(_native->context);
    if (s_captureAll || !s_capturePaths.empty()) {
        // The frame as shown, overlays included, read back before the swap.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        writeCapture(windowWidth, windowHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    }
    SDL_GL_SwapWindow(window());
    return true;
}

void* GLContext::procAddress(const char* name)
{
    return ui::videoReady() ? SDL_GL_GetProcAddress(name) : nullptr;
}

namespace test {

// Nothing is read here; the file appears when the next frame is presented.
void captureFrame(const std::string& pngPath)
{
    s_capturePaths.push_back(pngPath);
}

// The reference is to shared storage that the next capture overwrites; copy the frame to compare
// two.
const Frame& lastFrame()
{
    return s_lastFrame;
}

void captureEveryFrame(bool on)
{
    s_captureAll = on;
}

} // namespace test

} // namespace host
