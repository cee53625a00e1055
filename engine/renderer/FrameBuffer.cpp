/*
 * Makes off-screen render targets, each a GL frame buffer drawing into its own texture, and clears
 * them singly or all together. init creates the GL objects but leaves them unattached; the first
 * applyFBO joins them while the frame buffer is bound. applyFBO and restoreFBO work as a pair
 * through _previousFBO, and clearFBO is wrapped in that pair. The constructor and destructor keep
 * the process-wide set in step with the living objects.
 */
#include "renderer/FrameBuffer.h"

#include "foundation/Configuration.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2ext.h>

#include <new>

namespace kite {
namespace experimental {

namespace {

std::set<FrameBuffer*>& allFrameBuffers()
{
    static std::set<FrameBuffer*> frameBuffers;
    return frameBuffers;
}

} // namespace

FrameBuffer::FrameBuffer()
{
    allFrameBuffers().insert(this);
}

// Deletes only what this object owns: a default frame buffer's name is left alone, and the texture
// loses the one reference held since init created it.
FrameBuffer::~FrameBuffer()
{
    allFrameBuffers().erase(this);
    if (_fbo && !_isDefault) {
        glDeleteFramebuffers(1, &_fbo);
    }
    if (_ownedDepthStencil.buffer) {
        glDeleteRenderbuffers(1, &_ownedDepthStencil.buffer);
    }
    if (_colorTarget.kind == 1) {
        KITE_SAFE_RELEASE(_colorTarget.texture);
    }
}

FrameBuffer* FrameBuffer::create(uint8_t fid, int width, int height)
{
    auto* frameBuffer = new (std::nothrow) FrameBuffer();
    if (frameBuffer && frameBuffer->init(fid, width, height)) {
        frameBuffer->autorelease();
        return frameBuffer;
    }
    // Deleted directly, not released, as it was never autoreleased; the destructor gives back
    // whatever init had already made and takes the object out of the set.
    delete frameBuffer;
    return nullptr;
}

bool FrameBuffer::init(uint8_t fid, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    _fid = fid;
    _width = width;
    _height = height;
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture || !texture->initWithData(nullptr, 0, Texture2D::PixelFormat::RGBA8888, width, height,
                                           Size(static_cast<float>(width), static_cast<float>(height)))) {
        KITE_SAFE_RELEASE(texture);
        return false;
    }
    _colorTarget.kind = 1;
    _colorTarget.texture = texture;
    if (Configuration::getInstance()->getValue("gl.supports_OES_packed_depth_stencil", Value(false)).asBool()) {
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glGenRenderbuffers(1, &_ownedDepthStencil.buffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _ownedDepthStencil.buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        // Without the packed format this pointer stays null, and applyFBO then attaches 0, so the
        // target has no depth or stencil.
        _depthStencilTarget = &_ownedDepthStencil;
    }
    glGenFramebuffers(1, &_fbo);
    _fboBindingDirty = true;
    return _fbo != 0;
}

void FrameBuffer::clearAllFBOs()
{
    for (FrameBuffer* frameBuffer : allFrameBuffers()) {
        frameBuffer->clearFBO();
    }
}

void FrameBuffer::applyFBO()
{
    // Only one earlier binding is remembered. A second applyFBO on the same object before
    // restoreFBO would store this frame buffer's own name and lose the outer one.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_previousFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Attachments are stored in the GL frame buffer object, so once is enough; code that changes a
    // target must set _fboBindingDirty again.
    if (_fboBindingDirty && !_isDefault) {
        if (_colorTarget.kind == 1) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   _colorTarget.texture ? _colorTarget.texture->getName() : 0, 0);
        } else {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorTarget.buffer);
        }
        const GLuint depthStencil = _depthStencilTarget ? _depthStencilTarget->buffer : 0;
        // ES 2.0 has no combined attachment point, so the one packed buffer is attached twice, for
        // depth and for stencil.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        _fboBindingDirty = false;
    }
    glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

void FrameBuffer::restoreFBO()
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_previousFBO));
}

void FrameBuffer::clearFBO()
{
    applyFBO();
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClearDepthf(_clearDepth);
    glClearStencil(_clearStencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    restoreFBO();
}

} // namespace experimental
} // namespace kite
