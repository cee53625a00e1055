#pragma once

// For tests that draw on a real GL: one headless context (SDL's offscreen driver on Mesa) for
// the whole test program, and off-screen targets to draw into and read back.

#include "host/display/GLContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kite_test {

// Made on first use; null when no context can be made (the next suite tries again).
inline host::GLContext* sharedGLContext()
{
    static host::GLContext* shared = nullptr;
    if (!shared) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        shared = host::GLContext::create();
    }
    return shared;
}

// A frame buffer with an RGBA colour texture and, when asked, a packed depth-stencil buffer;
// left bound once made.
class OffscreenTarget {
public:
    ::testing::AssertionResult create(int width, int height, bool depthStencil = false)
    {
        glGenTextures(1, &_colour);
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        if (depthStencil) {
            glGenRenderbuffers(1, &_depthStencil);
            glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
        }
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            return ::testing::AssertionFailure() << "frame buffer status 0x" << std::hex << status;
        }
        return ::testing::AssertionSuccess();
    }

    // Unbinds and deletes what create() made.
    void destroy()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        if (_depthStencil) {
            glDeleteRenderbuffers(1, &_depthStencil);
        }
        glDeleteTextures(1, &_colour);
        _framebuffer = _depthStencil = _colour = 0;
    }

    void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer); }
    GLuint framebuffer() const { return _framebuffer; }

private:
    GLuint _framebuffer = 0;
    GLuint _colour = 0;
    GLuint _depthStencil = 0;
};

// What the bound frame buffer holds, RGBA rows bottom first (as GL reads them).
inline std::vector<unsigned char> readPixels(int width, int height)
{
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

} // namespace kite_test
