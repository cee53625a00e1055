/*
 * Creates OpenGL ES contexts on the SDL window and brings their frames to the screen with the
 * native views on top. A frame comes in one of two ways: presentRenderbuffer() copies a drawable's
 * render buffer into the window, while presentWindow() shows what was drawn there directly after
 * drawIntoWindow() allowed it. Both end in showFrame(), which draws the overlays, serves captures,
 * swaps and releases the waiting blocks. Overlays have their own context, so the order of context
 * switches matters: the engine's must be current again before anything else touches GL.
 */
#include "host/display/GLContext.h"

#include "host/app/App.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Device.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/GLSurface.h"
#include "host/display/Window.h"
#include "host/display/WindowSystem.h"
#include "host/storage/FileManager.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

namespace host {

// Made with its GLContext and deleted by its destructor. The drawables are not owned and may be
// gone while their pointers are still here, so both present methods ask GLSurface::isLive() before
// using one.
struct GLContext::Native {
    SDL_GLContext context = nullptr;
    std::map<GLuint, const ui::GLSurface*> storage; // render buffer → drawable
    // Generated at the first presentRenderbuffer() and kept. Frame buffer names belong to a single
    // context, so each context needs its own.
    GLuint readFramebuffer = 0;
    const ui::GLSurface* windowDrawable = nullptr; // drawn straight into the window
};

namespace {

// Lets current() find the object that belongs to SDL's handle; create() adds to it and the
// destructor removes.
std::vector<GLContext*> s_contexts;
// Made when a frame first has a view to draw and then kept. Being separate, it can change
// blending, programs and bindings without disturbing the engine's state.
SDL_GLContext s_overlay = nullptr;
// Paths and s_captureNext ask for one frame and are cleared by it; s_captureAll holds until it is
// switched off.
std::vector<std::string> s_capturePaths;
bool s_captureNext = false;
bool s_captureAll = false;
test::Frame s_lastFrame;

using BlitFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

SDL_Window* window()
{
    return static_cast<SDL_Window*>(ui::nativeWindow());
}

// Whether the context SDL names is the one the driver has current (EGL, or GLX under X11).
bool reallyCurrent(SDL_GLContext expected)
{
    // With EGL, SDL's context handle is the EGLContext itself, so the two can be compared
    // directly.
    if (eglGetCurrentContext() == static_cast<EGLContext>(expected)) {
        return true;
    }
    if (videoDriver() != "x11") {
        return false;
    }
    using CurrentFn = void* (*)();
    // Looked up by name, once, so that nothing here has to link against GLX.
    static const auto glx = reinterpret_cast<CurrentFn>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    return glx && glx() == expected;
}

// A make-current that SDL would skip as already done.
void forceCurrent(SDL_Window* target, SDL_GLContext context)
{
    if (context && SDL_GL_GetCurrentContext() == context && !reallyCurrent(context)) {
        // Dropping to no context makes SDL forget what it believed current, so the caller's next
        // make-current really reaches the driver.
        SDL_GL_MakeCurrent(target, nullptr);
    }
}

// Where a capture aimed at `path` may be written: the path when nothing is there, the file it
// names when it is (or links to) a regular file. Empty, with the reason, for anything else; a
// device or a pipe must never be opened, let alone removed after a failed write.
std::string captureTarget(const std::string& path, std::string* why)
{
    struct stat info;
    // stat() follows links, so ENOENT can mean either that nothing is there or that a link's
    // target is missing; the lstat() below tells the two apart.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *why = std::strerror(errno);
            return std::string();
        }
        if (::lstat(path.c_str(), &info) == 0) {
            *why = "a link to nothing";
            return std::string();
        }
        return path;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = "not a regular file";
        return std::string();
    }
    char resolved[PATH_MAX];
    // The file is later replaced by a rename. With links resolved, the rename replaces the file a
    // link names and leaves the link in place.
    if (!::realpath(path.c_str(), resolved)) {
        *why = std::strerror(errno);
        return std::string();
    }
    return resolved;
}

// Encoded first, then written beside the target and renamed over it: a failure leaves the
// target as it was.
bool writeFramePng(const std::string& path, const test::Frame& frame, std::string* why)
{
    const std::string target = captureTarget(path, why);
    if (target.empty()) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::string png;
    // The first pass only asks libpng how many bytes the image may need; the second encodes into a
    // string of that size.
    if (png_image_write_get_memory_size(image, size, 0, frame.rgba.data(), 0, nullptr)) {
        png.resize(size);
        if (!png_image_write_to_memory(&image, png.data(), &size, 0, frame.rgba.data(), 0, nullptr)) {
            png.clear();
        }
        png.resize(size);
    }
    if (png.empty()) {
        *why = image.message;
        return false;
    }
    Error error;
    if (!writeFileAtomically(target, png, &error)) {
        *why = error.description;
        return false;
    }
    return true;
}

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
    // Swaps rows from the outside in. With three rows, 0 and 2 change places and the middle one
    // stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(frame.rgba.begin() + static_cast<long>(top * stride),
                         frame.rgba.begin() + static_cast<long>((top + 1) * stride),
                         frame.rgba.begin() + static_cast<long>(bottom * stride));
    }
    // Taken from the previous frame before that is replaced, so the serial rises by one with each
    // capture.
    frame.serial = s_lastFrame.serial + 1;
    s_lastFrame = std::move(frame);

    // One read-back serves all paths, and a path that fails is logged without stopping the rest.
    for (const std::string& path : s_capturePaths) {
        std::string why;
        if (!writeFramePng(path, s_lastFrame, &why)) {
            log("host: cannot write the frame to %s: %s", path.c_str(), why.c_str());
        } else {
            record("frame.capture", {{"file", path}});
        }
    }
    // Cleared after failures as well: a path that could not be written is not tried again with the
    // next frame.
    s_capturePaths.clear();
    s_captureNext = false;
}

// What the overlay context keeps: one program for every quad, a white texel that turns it
// into a flat colour, and the views' content images as uploaded (by image serial).
struct OverlayGL {
    // Zero until overlayProgramReady() has succeeded.
    GLuint program = 0;
    GLint position = -1;
    GLint texCoord = -1;
    GLint tint = -1;
    GLuint white = 0;
    // One texture per view, replaced in place when the view's image changes.
    struct Upload {
        GLuint texture = 0;
        int width = 0;
        int height = 0;
        // Serial of the image the texture now holds; a different one on the view means that it
        // must be uploaded again.
        uint64_t serial = 0;
    };
    std::map<uint64_t, Upload> images; // by view identity
    std::vector<uint64_t> drawn; // views drawn by this pass; the others' textures go after it
};
// Every name in here belongs to the overlay context and means nothing while the engine's is
// current.
OverlayGL s_overlayGL;

// Returns 0 after a failure, which overlayProgramReady() takes as no shader.
GLuint compileShader(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[512] = {};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        log("host: the overlay shader does not compile: %s", info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint newTexture(int width, int height, const void* rgba)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Sizes are rarely powers of two: no mipmaps, clamped edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows are multiples of four bytes whatever the width, for instance 12 for three pixels,
    // so this alignment reads them without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return texture;
}

// In the overlay context, once.
bool overlayProgramReady()
{
    OverlayGL& gl = s_overlayGL;
    // A failed build leaves the program at 0, so the next frame with overlays tries again.
    if (gl.program) {
        return true;
    }
    static const char* vertex = "attribute vec2 a_position;\n"
                                "attribute vec2 a_texCoord;\n"
                                "varying vec2 v_texCoord;\n"
                                "void main() { v_texCoord = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }\n";
    static const char* fragment = "precision mediump float;\n"
                                  "uniform sampler2D u_texture;\n"
                                  "uniform vec4 u_tint;\n"
                                  "varying vec2 v_texCoord;\n"
                                  "void main() { gl_FragColor = texture2D(u_texture, v_texCoord) * u_tint; }\n";
    const GLuint vs = compileShader(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment);
    GLuint program = (vs && fs) ? glCreateProgram() : 0;
    if (program) {
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            log("host: the overlay shader program does not link");
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Shaders attached to a program are only marked here and go with it; deleting 0 does nothing.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!program) {
        return false;
    }
    gl.program = program;
    gl.position = glGetAttribLocation(program, "a_position");
    gl.texCoord = glGetAttribLocation(program, "a_texCoord");
    gl.tint = glGetUniformLocation(program, "u_tint");
    const uint8_t white[4] = {255, 255, 255, 255};
    gl.white = newTexture(1, 1, white);
    glUseProgram(program);
    // Unit 0 is the one drawOverlays() activates. Setting a uniform needs the program in use,
    // hence the call before.
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    return true;
}

// A textured quad over a rectangle in window points, the texture's top row at its top, showing
// the crop's part of the texture.
void drawQuad(const ui::Rect& at, double scale, int width, int height, GLuint texture, const float tint[4],
              const float crop[4] = nullptr)
{
    // Maps points to GL's range from -1 to 1. At scale 2 in a window 640 pixels wide, x 160
    // becomes 160 * 2 / 640 * 2 - 1 = 0. The y axis is turned over, so y 0 becomes 1, the top.
    const auto ndcX = [&](double pt) { return static_cast<float>(pt * scale / width * 2 - 1); };
    const auto ndcY = [&](double pt) { return static_cast<float>(1 - pt * scale / height * 2); };
    const float left = ndcX(at.x);
    const float right = ndcX(at.x + at.width);
    const float top = ndcY(at.y);
    const float bottom = ndcY(at.y + at.height);
    // Corners in triangle strip order: top left, top right, bottom left, bottom right. The texture
    // coordinates must follow the same order.
    const float positions[] = {left, top, right, top, left, bottom, right, bottom};
    static const float whole[4] = {0, 0, 1, 1};
    const float* c = crop ? crop : whole;
    // The crop is left, top, right, bottom as fractions of the texture. Images are uploaded top
    // row first, so 0 is their top.
    const float texCoords[] = {c[0], c[1], c[2], c[1], c[0], c[3], c[2], c[3]};
    const OverlayGL& gl = s_overlayGL;
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform4fv(gl.tint, 1, tint);
    // The arrays are read straight from the stack during glDrawArrays(). That works because the
    // overlay context binds no vertex buffer; with one bound, these pointers would be taken as
    // offsets into it.
    glVertexAttribPointer(static_cast<GLuint>(gl.position), 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(static_cast<GLuint>(gl.texCoord), 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

GLuint textureFor(const ui::View& view)
{
    const ui::View::ContentImage& image = view.contentImage();
    OverlayGL& gl = s_overlayGL;
    // Noted even when the texture is already up to date, since releaseUndrawnImages() deletes
    // those not listed.
    gl.drawn.push_back(view.identity());
    OverlayGL::Upload& upload = gl.images[view.identity()];
    // A view seen for the first time gets an empty entry with texture 0, so the texture is tested
    // along with the serial.
    if (upload.texture && upload.serial == image.serial) {
        return upload.texture;
    }
    // An image of the same size overwrites the old pixels; another size needs new storage, and the
    // old texture is deleted first.
    if (upload.texture && upload.width == image.width && upload.height == image.height) {
        glBindTexture(GL_TEXTURE_2D, upload.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        image.rgba.data());
    } else {
        if (upload.texture) {
            glDeleteTextures(1, &upload.texture);
        }
        upload.texture = newTexture(image.width, image.height, image.rgba.data());
        upload.width = image.width;
        upload.height = image.height;
    }
    upload.serial = image.serial;
    return upload.texture;
}

// The native views that lie over the GL content: each one's placeholder colour, blended, then
// its content image over it.
void drawOverlayViews(const ui::View* view, double scale, int width, int height)
{
    for (const ui::View* child : view->subviews()) {
        // Skips the view's whole subtree too, since the recursion is at the end of the loop body.
        if (child->hidden || child->alpha < 0.01) {
            continue;
        }
        const ui::Rect at = child->frameInWindow();
        const float a = static_cast<float>(std::min(1.0, child->alpha));
        const float* colour = child->placeholderRGBA;
        if (colour[3] > 0) {
            // The blend function expects colour already multiplied by alpha. Grey 0.95 with alpha
            // 1 in a view at alpha 0.5 becomes 0.475, 0.475, 0.475, 0.5.
            const float k = colour[3] * a;
            const float premultiplied[4] = {colour[0] * k, colour[1] * k, colour[2] * k, k};
            drawQuad(at, scale, width, height, s_overlayGL.white, premultiplied);
        }
        const ui::View::ContentImage& image = child->contentImage();
        if (!image.rgba.empty()) {
            // All four channels are scaled alike, which fades an image whose colours are
            // premultiplied.
            const float tint[4] = {a, a, a, a};
            ui::Rect place = at;
            const ui::Rect& inside = child->contentPlacement;
            // An empty placement means that the image fills the view; otherwise it is relative to
            // the view's top left corner.
            if (inside.width > 0 && inside.height > 0) {
                place = ui::Rect{at.x + inside.x, at.y + inside.y, inside.width, inside.height};
            }
            drawQuad(place, scale, width, height, textureFor(*child), tint, child->contentCrop);
        }
        // Negative means no line. Otherwise a two-point line runs along the bottom edge: at 0.25
        // in a view 200 points wide the bright part is 50 points, and values above 1 stop at full
        // width.
        if (child->progressLine >= 0) {
            const double line = 2;
            const ui::Rect track{at.x, at.y + at.height - line, at.width, line};
            const ui::Rect done{at.x, track.y, at.width * std::min(1.0, child->progressLine), line};
            const float dim[4] = {0.3f * a, 0.3f * a, 0.3f * a, 0.6f * a};
            const float bright[4] = {a, a, a, a};
            drawQuad(track, scale, width, height, s_overlayGL.white, dim);
            drawQuad(done, scale, width, height, s_overlayGL.white, bright);
        }
        // Children come after their parent's own content and so lie over it.
        drawOverlayViews(child, scale, width, height);
    }
}

// Asks the same things drawOverlayViews() would draw, and keeps the two in step: something drawn
// there but not counted here would not appear when it is alone. Alpha is not looked at, so a fully
// faded view still causes a pass.
bool hasOverlayViews(const ui::View* view)
{
    for (const ui::View* child : view->subviews()) {
        if (!child->hidden && ((child->placeholderRGBA[3] > 0) || !child->contentImage().rgba.empty() ||
                               child->progressLine >= 0 || hasOverlayViews(child))) {
            return true;
        }
    }
    return false;
}

// Textures of images no view showed in this pass go.
void releaseUndrawnImages()
{
    OverlayGL& gl = s_overlayGL;
    // Must run with the overlay context current, as the textures belong to it. After a pass that
    // drew no image, the list is empty and all of them go.
    for (auto it = gl.images.begin(); it != gl.images.end();) {
        if (std::find(gl.drawn.begin(), gl.drawn.end(), it->first) == gl.drawn.end()) {
            glDeleteTextures(1, &it->second.texture);
            it = gl.images.erase(it);
        } else {
            ++it;
        }
    }
    gl.drawn.clear();
}

void drawOverlays(SDL_GLContext engineContext)
{
    ui::Window* key = ui::Window::keyWindow();
    const bool any = key && hasOverlayViews(key);
    // When the last view has gone but textures remain, one more pass runs just to delete them.
    // After that, frames without overlays return here and cost no context switch.
    if (!any && s_overlayGL.images.empty()) {
        return;
    }
    if (!s_overlay) {
        // Nothing is shared with the engine's context. Creating a context also makes it current,
        // so only the other branch has to switch.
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
    if (any && overlayProgramReady()) {
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window(), &width, &height);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        // Matches the premultiplied colours that drawOverlayViews() passes.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(s_overlayGL.program);
        glActiveTexture(GL_TEXTURE0);
        glEnableVertexAttribArray(static_cast<GLuint>(s_overlayGL.position));
        glEnableVertexAttribArray(static_cast<GLuint>(s_overlayGL.texCoord));
        // The viewport is in pixels and the views are in points; the screen scale joins the two.
        drawOverlayViews(key, device::mainScreen().scale, width, height);
    }
    // Stays before the switch back, while the overlay context is still current.
    releaseUndrawnImages();
    SDL_GL_MakeCurrent(window(), engineContext);
}

// Whether the drawable covers the key window exactly, at the window's pixel size.
bool coversWindow(const ui::GLSurface& drawable)
{
    const ui::Window* key = ui::Window::keyWindow();
    if (!key || drawable.window() != key) {
        return false;
    }
    // Position and size are compared in points here and in pixels below. A drawable can fill the
    // window in points and still have fewer pixels: 320 by 480 points at scale 2 need 640 by 960.
    if (drawable.frameInWindow() != key->frame()) {
        return false;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window(), &width, &height);
    return drawable.drawableWidth() == width && drawable.drawableHeight() == height;
}

std::vector<std::function<void()>> s_afterNextFrame;

// The first present gets a record line, and each later one with HOST_RECORD_PRESENTS=1 (the
// start-up bench reads the gaps between frames); HOST_QUIT_AFTER_FRAMES=n quits once n frames
// are shown (the start-up bench times a run to its first frame).
void countPresent()
{
    static int presented = 0;
    static const bool everyPresent = settingFlag("HOST_RECORD_PRESENTS", false);
    if (++presented == 1) {
        record("gl.firstPresent");
    } else if (everyPresent) {
        record("gl.present");
    }
    std::vector<std::function<void()>> waiting;
    // The list is emptied before its blocks are handed on, so a block that calls afterNextFrame()
    // again waits for the following frame.
    waiting.swap(s_afterNextFrame);
    for (auto& block : waiting) {
        dispatchMain(std::move(block));
    }
    const double quitAfter = settingNumber("HOST_QUIT_AFTER_FRAMES", 0);
    // Tested for equality so that quitting is asked for once. A setting below 1 means never, and a
    // fraction is cut off.
    if (quitAfter >= 1 && presented == static_cast<int>(quitAfter)) {
        dispatchMain([] { app::quit(); });
    }
}

// The overlays, the capture and the swap of a frame that is in the window's frame buffer.
void showFrame(SDL_GLContext engineContext)
{
    // First, because the capture below should contain the overlays. It returns with the engine's
    // context current again.
    drawOverlays(engineContext);
    if (s_captureAll || s_captureNext || !s_capturePaths.empty()) {
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window(), &width, &height);
        // The frame as shown, overlays included, read back before the swap.
        GLint readBinding = 0;
        // The engine may have a frame buffer of its own bound for reading; 0 is the window's, and
        // the old binding is put back afterwards.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        writeCapture(width, height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    }
    SDL_GL_SwapWindow(window());
    // A pbuffer's swap (the offscreen driver's window) does not even flush; without a flush
    // llvmpipe would bin frame after frame into one scene.
    glFlush();
    countPresent();
}

} // namespace

GLContext* GLContext::create(GLContext* shareWith)
{
    SDL_Window* target = window();
    if (!target) {
        return nullptr;
    }
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    // SDL shares with whatever context is current at creation, so the partner has to be made
    // current first.
    if (shareWith) {
        SDL_GL_MakeCurrent(target, shareWith->_native->context);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith ? 1 : 0);
    SDL_GLContext made = SDL_GL_CreateContext(target);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating makes the new context current; the caller decides what is current.
    SDL_GL_MakeCurrent(target, previous);
    // Checked only after the previous context is back, so a failed creation does not leave
    // shareWith current.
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
    // Its frame buffer can be deleted by name only while this context is current; otherwise it
    // goes with the context. The context is then released before it is deleted.
    if (current() == this) {
        if (_native->readFramebuffer) {
            glDeleteFramebuffers(1, &_native->readFramebuffer);
        }
        SDL_GL_MakeCurrent(window(), nullptr);
    }
    SDL_GL_DeleteContext(_native->context);
    // Otherwise current() would go on to read a deleted object.
    s_contexts.erase(std::remove(s_contexts.begin(), s_contexts.end(), this), s_contexts.end());
    delete _native;
}

bool GLContext::setCurrent(GLContext* context)
{
    SDL_Window* target = window();
    if (!target) {
        return false;
    }
    // If something outside SDL has changed the driver's context, SDL would take the request as
    // already met and skip it. Null makes no context current.
    forceCurrent(target, context ? context->_native->context : nullptr);
    if (SDL_GL_MakeCurrent(target, context ? context->_native->context : nullptr) != 0) {
        log("host: cannot make the GL context current: %s", SDL_GetError());
        return false;
    }
    return true;
}

void GLContext::restoreCurrent()
{
    if (!ui::videoReady()) {
        return;
    }
    SDL_GLContext expected = SDL_GL_GetCurrentContext();
    SDL_Window* target = SDL_GL_GetCurrentWindow();
    // Acts only when SDL and the driver disagree. Both calls are needed, as SDL would ignore the
    // second without the first.
    if (expected && target && !reallyCurrent(expected)) {
        SDL_GL_MakeCurrent(target, nullptr);
        SDL_GL_MakeCurrent(target, expected);
    }
}

GLContext* GLContext::current()
{
    SDL_GLContext now = ui::videoReady() ? SDL_GL_GetCurrentContext() : nullptr;
    if (!now) {
        return nullptr;
    }
    // A context that is not in the list, such as the overlay's, gives null.
    for (GLContext* context : s_contexts) {
        if (context->_native->context == now) {
            return context;
        }
    }
    return nullptr;
}

bool GLContext::renderbufferStorage(ui::GLSurface* drawable)
{
    if (!drawable || current() != this) {
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    // Storage goes to the render buffer that is bound, and 0 means that none is.
    if (bound == 0) {
        return false;
    }
    const GLenum format = drawable->colorFormat() == ui::GLSurface::kColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
    glRenderbufferStorage(GL_RENDERBUFFER, format, drawable->drawableWidth(), drawable->drawableHeight());
    // presentRenderbuffer() finds the drawable again by this name. Giving the same render buffer
    // storage again replaces the entry.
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
    // Refuses a render buffer that never got storage from a drawable, and one whose drawable has
    // since been destroyed.
    if (found == _native->storage.end() || !ui::GLSurface::isLive(found->second)) {
        return false;
    }
    const ui::GLSurface* drawable = found->second;
    static const auto blit = reinterpret_cast<BlitFn>(procAddress("glBlitFramebuffer"));
    if (!blit) {
        log("host: the GL context cannot copy frames to the window (no glBlitFramebuffer)");
        return false;
    }

    GLint readBinding = 0;
    GLint drawBinding = 0;
    // The blit needs its own bindings and no scissor. What the engine had set is saved here and
    // put back before showFrame(), so presenting does not change its next drawing.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (!_native->readFramebuffer) {
        glGenFramebuffers(1, &_native->readFramebuffer);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _native->readFramebuffer);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<GLuint>(bound));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A scissor box left on would clip the copy.
    glDisable(GL_SCISSOR_TEST);

    const int width = drawable->drawableWidth();
    const int height = drawable->drawableHeight();
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GL_GetDrawableSize(window(), &windowWidth, &windowHeight);
    const double scale = device::mainScreen().scale;
    const ui::Rect at = drawable->frameInWindow();
    // GL counts rows from the bottom, so top and bottom are subtracted from the window's height.
    // In a window 960 pixels high at scale 2, a drawable at y 50 and 100 points high covers rows
    // 660 to 860.
    const int x0 = static_cast<int>(at.x * scale);
    const int x1 = static_cast<int>((at.x + at.width) * scale);
    const int y1 = windowHeight - static_cast<int>(at.y * scale);
    const int y0 = windowHeight - static_cast<int>((at.y + at.height) * scale);
    const bool sameSize = x1 - x0 == width && y1 - y0 == height;
    // At equal size the pixels are copied exactly; filtering is used only when the copy has to
    // stretch or shrink.
    blit(0, 0, width, height, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    showFrame(_native->context);
    return true;
}

bool GLContext::drawIntoWindow(ui::GLSurface* drawable, int depthBits, int stencilBits)
{
    // An earlier permission for this drawable is withdrawn first, so that a refusal below also
    // ends direct drawing.
    if (_native->windowDrawable == drawable) {
        _native->windowDrawable = nullptr;
    }
    // Without a copy nothing can convert, move or scale the frame, so format, place and size must
    // match from the start.
    if (!drawable || current() != this || drawable->colorFormat() != ui::GLSurface::kColorFormatRGBA8 ||
        !coversWindow(*drawable)) {
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // What the window's own buffers hold; ES keeps these queries for frame buffer 0.
    const GLenum queries[] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    GLint bits[6] = {};
    for (int i = 0; i < 6; ++i) {
        glGetIntegerv(queries[i], &bits[i]);
    }
    // Colour has to be exactly 8 bits per channel, while depth and stencil may have more than
    // asked for: a request for 16 depth bits is met by 24, but not the other way round.
    const bool fits = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8 && bits[4] >= depthBits &&
                      bits[5] >= stencilBits;
    if (!fits) {
        // Only a refusal puts the old binding back; on success frame buffer 0 stays bound for the
        // caller to draw into.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        return false;
    }
    _native->windowDrawable = drawable;
    return true;
}

bool GLContext::presentWindow()
{
    // A drawable moved or resized since it took the window shows nothing until it is laid out
    // again, rather than a frame in the wrong place.
    const ui::GLSurface* drawable = _native->windowDrawable;
    if (current() != this || !drawable || !ui::GLSurface::isLive(drawable) || !coversWindow(*drawable)) {
        return false;
    }
    // The frame is already in the window's buffer, so there is no copy to make.
    showFrame(_native->context);
    return true;
}

void GLContext::afterNextFrame(std::function<void()> block)
{
    // Handed on by countPresent() after the next swap. A present that is refused never gets there,
    // so the block goes on waiting.
    s_afterNextFrame.push_back(std::move(block));
}

void* GLContext::procAddress(const char* name)
{
    return ui::videoReady() ? SDL_GL_GetProcAddress(name) : nullptr;
}

namespace test {

void captureFrame()
{
    // Keeps the next frame in memory only, for lastFrame(); nothing is read back until a present
    // succeeds.
    s_captureNext = true;
}

void captureFrame(const std::string& pngPath)
{
    // Several paths may be queued before a present; they all get the same frame.
    s_capturePaths.push_back(pngPath);
}

const Frame& lastFrame()
{
    // Refers to the one stored frame, which the next capture replaces; copy it to compare two
    // frames.
    return s_lastFrame;
}

void captureEveryFrame(bool on)
{
    s_captureAll = on;
}

} // namespace test

} // namespace host
