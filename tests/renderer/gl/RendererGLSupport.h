#pragma once

// A headless GL context (SDL's offscreen driver on Mesa) with an off-screen colour target of
// its own, the GPU probed into the configuration, and the renderer hooks pointed at a matrix
// stack and renderer owned by the test.

#include "OffscreenTarget.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/Types.h"
#include "host/display/GLContext.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/GPUProbe.h"
#include "renderer/MatrixStacks.h"
#include "renderer/RenderState.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kite {
namespace gltest {

// What the log wrote while recordLine was its console sink.
inline std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void recordLine(const std::string& line)
{
    loggedLines().push_back(line);
}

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

        ASSERT_TRUE(offscreen.create(W, H, true));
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
        offscreen.destroy();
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

    static std::vector<unsigned char> readAll() { return kite_test::readPixels(W, H); }

    static host::GLContext* context() { return kite_test::sharedGLContext(); }

    MatrixStacks stacks;
    std::unique_ptr<Renderer> renderer;
    kite_test::OffscreenTarget offscreen;
};

// Drawing in pixels with the cached programs (emptied after the suite), the log going to
// loggedLines().
class PixelGLFixture : public GLFixture {
protected:
    static void TearDownTestSuite()
    {
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
    }

    void SetUp() override
    {
        GLFixture::SetUp();
        useOrthographicProjection();
        loggedLines().clear();
        setLogConsoleSink(&recordLine);
    }

    void TearDown() override
    {
        setLogConsoleSink(nullptr);
        GLFixture::TearDown();
    }
};

} // namespace gltest
} // namespace kite
