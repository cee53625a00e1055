#pragma once

// A headless GL context (SDL's offscreen driver on Mesa) with an off-screen colour target of
// its own, the GPU probed into the configuration, and the renderer hooks pointed at a matrix
// stack and renderer owned by the test.

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "foundation/Types.h"
#include "host/GLContext.h"
#include "renderer/GLStateCache.h"
#include "renderer/GPUProbe.h"
#include "renderer/MatrixStacks.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kite {
namespace gltest {

struct Pixel {
    int r, g, b, a;
};

inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance)
{
    const int d[4] = {actual.r - expected.r, actual.g - expected.g, actual.b - expected.b, actual.a - expected.a};
    for (int v : d) {
        if (std::abs(v) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ", " << actual.a
                   << "), expected (" << expected.r << ", " << expected.g << ", " << expected.b << ", "
                   << expected.a << ") within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nearRgb(const Pixel& actual, const Pixel& expected, int tolerance)
{
    const Pixel same{actual.r, actual.g, actual.b, expected.a};
    return near(same, expected, tolerance);
}

// One context for the whole test program; each test draws into a fresh W x H target.
class GLFixture : public ::testing::Test {
protected:
    static constexpr int W = 64;
    static constexpr int H = 64;

    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!context()) {
            context() = host::GLContext::create();
        }
        ASSERT_NE(context(), nullptr);
        ASSERT_TRUE(host::GLContext::setCurrent(context()));
        Configuration::getInstance()->gatherGPUInfo(probeGPU());
    }

    void SetUp() override
    {
        ASSERT_TRUE(host::GLContext::setCurrent(context()));
        GL::invalidateStateCache();
        RenderState::initialize();
        stacks.reset();
        renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        RendererHooks& hooks = rendererHooks();
        hooks.renderer = [this] { return renderer.get(); };
        hooks.matrixStacks = [this] { return &stacks; };

        glGenTextures(1, &_colorTexture);
        glBindTexture(GL_TEXTURE_2D, _colorTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colorTexture, 0);
        glGenRenderbuffers(1, &_depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, W, H);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        GL::invalidateStateCache();
    }

    void TearDown() override
    {
        renderer.reset();
        rendererHooks() = RendererHooks();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_depthStencil);
        glDeleteTextures(1, &_colorTexture);
        RenderState::finalize();
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Orthographic pixels: (0, 0) is the bottom-left corner of the target.
    void useOrthographicProjection()
    {
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, W, 0, H, -1024, 1024, &projection);
        stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    }

    // x, y from the bottom-left corner.
    static Pixel pixelAt(int x, int y)
    {
        unsigned char rgba[4] = {0, 0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return Pixel{rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    static std::vector<unsigned char> readAll()
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    static host::GLContext*& context()
    {
        static host::GLContext* shared = nullptr;
        return shared;
    }

    MatrixStacks stacks;
    std::unique_ptr<Renderer> renderer;

private:
    GLuint _depthStencil = 0;
    GLuint _colorTexture = 0;

protected:
    GLuint _framebuffer = 0;
};

} // namespace gltest
} // namespace kite
