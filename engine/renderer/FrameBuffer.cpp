#include "renderer/FrameBuffer.h"

#include "renderer/Texture2D.h"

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

FrameBuffer::~FrameBuffer()
{
    allFrameBuffers().erase(this);
}

void FrameBuffer::clearAllFBOs()
{
    for (FrameBuffer* frameBuffer : allFrameBuffers()) {
        frameBuffer->clearFBO();
    }
}

void FrameBuffer::applyFBO()
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_previousFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    if (_fboBindingDirty && !_isDefault) {
        if (_colorTarget.kind == 1) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   _colorTarget.texture ? _colorTarget.texture->getName() : 0, 0);
        } else {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorTarget.buffer);
        }
        const GLuint depthStencil = _depthStencilTarget ? _depthStencilTarget->buffer : 0;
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
