/*
 * Creates the GL context and the buffers a frame is drawn into, and keeps their size in step with
 * the drawable. Creation only makes names and attaches the colour buffer; storage comes with
 * resizeFromLayer, which has to run before drawing and again after each size change. Each resize
 * first tries to draw straight into the window and falls back to the renderer's own buffers,
 * adding multisampled colour and depth as configured. The allocation helpers work on whichever
 * frame buffer is bound, so the order of binds matters throughout.
 */
#include "platform/ios/KTES2Renderer.h"

#include "foundation/Log.h"
#include "host/app/AppDiagnostics.h"
#include "host/display/GLContext.h"
#include "host/display/GLSurface.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

constexpr const char* kFile = "engine/platform/ios/KTES2Renderer-ios";
constexpr GLenum kMaxSamples = 0x8D57;          // GL_MAX_SAMPLES(_APPLE)
constexpr GLenum kDepth24Stencil8 = 0x88F0;     // GL_DEPTH24_STENCIL8_OES

using StorageMultisampleFn = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);

// The APPLE entry point where the context has it, else the ES 3 one of the same shape.
StorageMultisampleFn storageMultisample()
{
    // Resolved once and shared by all renderers, so a context must be current at the first call.
    // The result can be null, which is why callers test it.
    static const auto fn = reinterpret_cast<StorageMultisampleFn>(host::GLContext::procAddress(
        glExtensionSupported("GL_APPLE_framebuffer_multisample") ? "glRenderbufferStorageMultisampleAPPLE"
                                                                 : "glRenderbufferStorageMultisample"));
    return fn;
}

} // namespace

bool glExtensionSupported(const char* name)
{
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all || !name || !*name) {
        return false;
    }
    // Spaces around both the list and the name force a whole-word match. Otherwise
    // GL_OES_texture_float would be found inside GL_OES_texture_float_linear. With no current
    // context the list is null and the answer is false.
    const std::string list = std::string(" ") + all + " ";
    return list.find(std::string(" ") + name + " ") != std::string::npos;
}

void checkGLError(const char* operation, int line)
{
    // Reading the error also clears it. It may stem from any GL call since the last check, not
    // just from the named operation.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("OpenGL error 0x%04X in %s %d\n", error, operation, line);
    }
}

KTES2Renderer* KTES2Renderer::create(unsigned int depthFormat, unsigned int pixelFormat,
                                     host::GLContext* sharegroup, bool multiSampling, unsigned int numberOfSamples)
{
    auto* renderer = new (std::nothrow) KTES2Renderer();
    // On failure the destructor cleans up whatever init had made so far, skipping names that are
    // still 0.
    if (renderer && renderer->init(depthFormat, pixelFormat, sharegroup, multiSampling, numberOfSamples)) {
        return renderer;
    }
    delete renderer;
    return nullptr;
}

bool KTES2Renderer::init(unsigned int depthFormat, unsigned int pixelFormat, host::GLContext* sharegroup,
                         bool multiSampling, unsigned int numberOfSamples)
{
    _context = host::GLContext::create(sharegroup);
    // Every GL call below acts on the current context, so this must succeed first.
    if (!_context || !host::GLContext::setCurrent(_context)) {
        return false;
    }
    _depthFormat = depthFormat;
    _pixelFormat = pixelFormat;
    _multiSampling = multiSampling;

    // A zero name means there is no buffer to draw into: the renderer fails rather than
    // drawing into whatever frame buffer 0 is.
    glGenFramebuffers(1, &_defaultFramebuffer);
    if (_defaultFramebuffer == 0) {
        host::assertionFailure("Can't create default frame buffer", kFile, 73);
        return false;
    }
    glGenRenderbuffers(1, &_colorRenderbuffer);
    if (_colorRenderbuffer == 0) {
        host::assertionFailure("Can't create default render buffer", kFile, 76);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    // The attachment is by name, so the buffer can be attached before it has storage. Storage
    // given to it later counts for this frame buffer too.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);

    if (_multiSampling) {
        GLint maxSamples = 0;
        glGetIntegerv(kMaxSamples, &maxSamples);
        // The request is capped at what the context supports: 8 wanted and 4 offered gives 4.
        // Clamping at 0 first keeps a negative value from turning into a huge unsigned one.
        _samplesToUse = std::min(static_cast<unsigned int>(std::max(maxSamples, 0)), numberOfSamples);
        glGenFramebuffers(1, &_msaaFramebuffer);
        if (_msaaFramebuffer == 0) {
            host::assertionFailure("Can't create default MSAA frame buffer", kFile, 90);
            return false;
        }
        // The multisampled frame buffer is left bound, so drawing goes there and not into the
        // default one.
        glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
    }
    checkGLError("initWithDepthFormat", 95);
    return true;
}

KTES2Renderer::~KTES2Renderer()
{
    // Without a context no GL name was ever made, so there is nothing to release.
    if (!_context) {
        return;
    }
    // GL names belong to the context: delete them with it current, then give the current
    // context back (none, when it was this one).
    host::GLContext* previous = host::GLContext::current();
    if (previous != _context) {
        host::GLContext::setCurrent(_context);
    }
    GLuint* framebuffers[] = {&_defaultFramebuffer, &_msaaFramebuffer};
    for (GLuint* name : framebuffers) {
        if (*name) {
            glDeleteFramebuffers(1, name);
            *name = 0;
        }
    }
    GLuint* renderbuffers[] = {&_colorRenderbuffer, &_depthBuffer, &_msaaColorbuffer};
    for (GLuint* name : renderbuffers) {
        if (*name) {
            glDeleteRenderbuffers(1, name);
            *name = 0;
        }
    }
    // The context is released from being current before it is deleted, so no deleted context stays
    // current.
    host::GLContext::setCurrent(previous == _context ? nullptr : previous);
    delete _context;
}

bool KTES2Renderer::allocateMultisampledColor()
{
    // Runs on each resize, so the previous buffer is dropped first, or it would leak when its name
    // is overwritten.
    if (_msaaColorbuffer) {
        glDeleteRenderbuffers(1, &_msaaColorbuffer);
        _msaaColorbuffer = 0;
    }
    // This bind outlasts the method: allocateDepth then attaches depth to the same frame buffer,
    // and the final check in resizeFromLayer looks at it.
    glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
    glGenRenderbuffers(1, &_msaaColorbuffer);
    if (_msaaColorbuffer == 0) {
        host::assertionFailure("Can't create MSAA color buffer", kFile, 129);
        return false;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, _msaaColorbuffer);
    if (StorageMultisampleFn storage = storageMultisample()) {
        storage(GL_RENDERBUFFER, static_cast<GLsizei>(_samplesToUse), _pixelFormat, _backingWidth, _backingHeight);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _msaaColorbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        kite::log("Failed to make complete framebuffer object 0x%X", status);
        return false;
    }
    return true;
}

bool KTES2Renderer::allocateDepth()
{
    // The name is made once and reused. Later resizes only give it new storage, which replaces the
    // old.
    if (!_depthBuffer) {
        glGenRenderbuffers(1, &_depthBuffer);
        if (_depthBuffer == 0) {
            host::assertionFailure("Can't create depth buffer", kFile, 151);
            return false;
        }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
    // Depth must have the same sample count as the colour buffer, or the frame buffer is
    // incomplete.
    if (_multiSampling && storageMultisample()) {
        storageMultisample()(GL_RENDERBUFFER, static_cast<GLsizei>(_samplesToUse), _depthFormat, _backingWidth,
                             _backingHeight);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, _depthFormat, _backingWidth, _backingHeight);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
    // The packed format holds both depth and stencil, so the one buffer is attached at both
    // points.
    if (_depthFormat == kDepth24Stencil8) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    return true;
}

// The window's frame buffer as the colour target, when the host can give it: no storage of our
// own, and no copy when presenting.
bool KTES2Renderer::useWindow(host::ui::GLSurface* layer)
{
    int depthBits = 0;
    int stencilBits = 0;
    // The depth format becomes the bit counts the window is asked for: the packed format gives 24
    // and 8, and 0 gives none. A format not listed here returns false, and the renderer uses its
    // own buffers.
    switch (_depthFormat) {
    case 0: break;
    case GL_DEPTH_COMPONENT16: depthBits = 16; break;
    case GL_DEPTH_COMPONENT24_OES: depthBits = 24; break;
    case kDepth24Stencil8: depthBits = 24; stencilBits = 8; break;
    default: return false;
    }
    // Multisampling needs its own buffers to resolve from, so it rules the window out before the
    // host is even asked.
    if (_multiSampling || !_context->drawIntoWindow(layer, depthBits, stencilBits)) {
        return false;
    }
    // Storage an earlier layout gave our own buffers goes.
    for (GLuint name : {_colorRenderbuffer, _depthBuffer}) {
        if (name) {
            glBindRenderbuffer(GL_RENDERBUFFER, name);
            // Zero-sized storage frees the memory but keeps the names, so a later layout that
            // can't use the window can give the same buffers storage again.
            glRenderbufferStorage(GL_RENDERBUFFER, name == _depthBuffer ? _depthFormat : _pixelFormat, 0, 0);
        }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // No renderbuffer of our own has a size to query in this mode, so the drawable supplies it.
    _backingWidth = layer->drawableWidth();
    _backingHeight = layer->drawableHeight();
    return true;
}

bool KTES2Renderer::resizeFromLayer(host::ui::GLSurface* layer)
{
    // Decided afresh on each layout. The view reads this flag to choose how to present and whether
    // a move calls for a new layout.
    _drawsIntoWindow = useWindow(layer);
    if (_drawsIntoWindow) {
        checkGLError("resizeFromLayer (window)", 200);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
        if (!_context->renderbufferStorage(layer)) {
            kite::log("KTES2Renderer: no storage from the drawable");
        }
        // The drawable sets the size, so it is read back here, before the multisampled colour and
        // depth buffers are allocated to match.
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &_backingWidth);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &_backingHeight);

        if (_multiSampling && !allocateMultisampledColor()) {
            return false;
        }
        checkGLError("resizeFromLayer", 145);
        if (_depthFormat && !allocateDepth()) {
            return false;
        }
        checkGLError("resizeFromLayer", 171);
    }
    // Checks the frame buffer bound at this point; among our own that is the multisampled one when
    // multisampling, else the default one.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        kite::log(_drawsIntoWindow ? "Failed to make complete window framebuffer 0x%X"
                                   : "Failed to make complete framebuffer object 0x%X",
                  status);
        return false;
    }
    return true;
}

std::string KTES2Renderer::description() const
{
    char text[96];
    // Only the low 32 bits of the address are printed, so on a 64-bit system the text is a label
    // and not a full pointer. snprintf cuts the text off at the buffer's size.
    std::snprintf(text, sizeof text, "<%s = %08X | size = %ix%i>", "KTES2Renderer",
                  static_cast<unsigned int>(reinterpret_cast<uintptr_t>(this)), _backingWidth, _backingHeight);
    return text;
}
