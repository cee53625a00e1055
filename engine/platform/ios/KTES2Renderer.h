#pragma once

#include <string>

namespace host {
class GLContext;
namespace ui {
class GLSurface;
}
} // namespace host

// The OpenGL ES 2.0 context of the native surface and the frame and render buffers behind its
// drawable, with the optional multisampled buffers. Main thread only.
class KTES2Renderer {
public:
    // Null when the context cannot be made (or made current) or a buffer cannot be created.
    static KTES2Renderer* create(unsigned int depthFormat, unsigned int pixelFormat, host::GLContext* sharegroup,
                                 bool multiSampling, unsigned int numberOfSamples);
    ~KTES2Renderer();
    KTES2Renderer(const KTES2Renderer&) = delete;
    KTES2Renderer& operator=(const KTES2Renderer&) = delete;

    // Allocates the colour storage from the layer (and the MSAA and depth storage) at its
    // pixel size; whether the frame buffer is then complete. A layer over the whole window
    // without multisampling draws straight into the window's frame buffer instead, which the
    // host presents by swapping.
    bool resizeFromLayer(host::ui::GLSurface* layer);
    // Whether the last resize took the window's own frame buffer (0) as the colour target.
    bool drawsIntoWindow() const { return _drawsIntoWindow; }

    int backingWidth() const { return _backingWidth; }
    int backingHeight() const { return _backingHeight; }
    // "<KTES2Renderer = 0000ABCD | size = 1080x2160>"
    std::string description() const;

    host::GLContext* context() const { return _context; }
    // 0 while drawing into the window.
    unsigned int defaultFrameBuffer() const { return _drawsIntoWindow ? 0 : _defaultFramebuffer; }
    unsigned int defaultFramebuffer() const { return defaultFrameBuffer(); }
    unsigned int colorRenderBuffer() const { return _drawsIntoWindow ? 0 : _colorRenderbuffer; }
    unsigned int colorRenderbuffer() const { return colorRenderBuffer(); }
    unsigned int msaaFrameBuffer() const { return _msaaFramebuffer; }
    unsigned int msaaFramebuffer() const { return _msaaFramebuffer; }
    unsigned int msaaColorBuffer() const { return _msaaColorbuffer; }
    unsigned int msaaColorbuffer() const { return _msaaColorbuffer; }
    unsigned int samplesToUse() const { return _samplesToUse; }

private:
    KTES2Renderer() = default;
    bool init(unsigned int depthFormat, unsigned int pixelFormat, host::GLContext* sharegroup, bool multiSampling,
              unsigned int numberOfSamples);
    bool allocateMultisampledColor();
    bool allocateDepth();
    bool useWindow(host::ui::GLSurface* layer);

    int _backingWidth = 0;
    int _backingHeight = 0;
    unsigned int _samplesToUse = 0;
    bool _multiSampling = false;
    unsigned int _depthFormat = 0;
    unsigned int _pixelFormat = 0;
    unsigned int _defaultFramebuffer = 0;
    unsigned int _colorRenderbuffer = 0;
    unsigned int _depthBuffer = 0;
    unsigned int _msaaFramebuffer = 0;
    unsigned int _msaaColorbuffer = 0;
    bool _drawsIntoWindow = false;
    host::GLContext* _context = nullptr;
};

// Whether the current context lists the extension (an exact entry of GL_EXTENSIONS). Entry
// points must be looked up only for listed extensions: the loader hands out stubs for any name.
bool glExtensionSupported(const char* name);

// Prints "OpenGL error 0x%04X in %s %d\n" when GL reports an error; nothing else happens.
void checkGLError(const char* operation, int line);
