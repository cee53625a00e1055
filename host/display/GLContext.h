#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

namespace ui {
class GLSurface;
}

// An OpenGL ES 2.0 context on the native window (Mesa may hand out a later ES version, which
// the engine does not rely on). Main thread only.
class GLContext {
public:
    // Shares objects with `shareWith` when given. Null, with a log line, on failure.
    static GLContext* create(GLContext* shareWith = nullptr);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Null makes no context current. False when the context cannot be made current.
    static bool setCurrent(GLContext* context);
    // The current context when it is one of these (not the host's overlay context).
    static GLContext* current();
    // Other GL users on the main thread (the web engine's own EGL) may leave another context
    // really current while SDL still names the engine's, and SDL then takes a make-current of
    // that context for a no-op: this makes SDL's context really current again (none first).
    static void restoreCurrent();

    // Storage for the bound GL_RENDERBUFFER at the drawable's pixel size, in its colour format.
    bool renderbufferStorage(ui::GLSurface* drawable);
    // The window's own frame buffer (0) as the drawable's colour target, as the phone's layer is:
    // when the drawable lies over the whole window at its pixel size, in RGBA8, and the window has
    // at least the depth and stencil bits asked for, frame buffer 0 is bound and true returned;
    // presentWindow then shows the drawable's frames. Otherwise nothing changes.
    bool drawIntoWindow(ui::GLSurface* drawable, int depthBits, int stencilBits);
    // Shows the bound GL_RENDERBUFFER: copies it into the window, then as presentWindow. Every
    // binding the copy touches is put back.
    bool presentRenderbuffer();
    // Shows the frame drawn into the window's frame buffer: draws the host overlays in a context
    // of their own, reads the capture back and swaps. False, showing nothing, unless drawIntoWindow
    // took a drawable that is alive and still lies over the whole window.
    bool presentWindow();

    static void* procAddress(const char* name);

    // Runs the block on the main thread once the next frame has been shown in the window: what
    // was built before it has been drawn, its shaders compiled, by then.
    static void afterNextFrame(std::function<void()> block);

    struct Native;

private:
    GLContext() = default;
    Native* _native = nullptr;
};

namespace test {

// The next presented frame is read back (before the swap) into lastFrame, and no file is written.
void captureFrame();
// The same, and the frame is written as a PNG file: only to a regular file (through a link, the
// file it names) or a new one, through a temporary file beside it, so that a failed write leaves
// the path as it was. Anything else at the path (a device, a pipe, a directory, a dangling link)
// is left alone with a log line.
void captureFrame(const std::string& pngPath);

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // top row first
    int serial = 0;            // counts captured frames
};
// The last captured frame; every present is captured while capture-all is on.
const Frame& lastFrame();
void captureEveryFrame(bool on);

} // namespace test

} // namespace host
