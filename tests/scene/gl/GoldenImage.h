#pragma once

// Golden-image tests of scenes: a headless GL context (SDL's offscreen driver on Mesa), the
// director drawing into an off-screen W x H colour target through a surface-less GL view, and
// reference pictures the test computes itself. A mismatch writes both pictures as PNG files
// into the test scratch area.

#include "../SceneTestSupport.h"
#include "../SheetFixtures.h"

#include "foundation/AutoreleasePool.h"
#include "host/GLContext.h"
#include "renderer/Renderer.h"
#include "scene/Director.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kite_test {

class GoldenTest : public ::testing::Test {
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
    }

    void SetUp() override
    {
        ASSERT_TRUE(host::GLContext::setCurrent(context()));
        glGenTextures(1, &_colour);
        glBindTexture(GL_TEXTURE_2D, _colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        director = kite::Director::getInstance();
        director->restart();
        director->mainLoop(0.0f);
        if (!director->getOpenGLView()) {
            director->setOpenGLView(FakeGLView::create(W, H));
        }
        view = static_cast<FakeGLView*>(director->getOpenGLView());
        director->setProjection(kite::Director::Projection::_2D);
        director->getEventDispatcher()->setEnabled(true);
        director->getRenderer()->setClearColor(kite::Color4F(0, 0, 0, 1));
    }

    void TearDown() override
    {
        director->restart();
        director->mainLoop(0.0f);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteTextures(1, &_colour);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void frames(int count, float step = 1.0f / 60)
    {
        for (int i = 0; i < count; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
            director->mainLoop(step);
        }
    }

    // What the last frame left in the target, top row first (as the pictures are).
    Picture capture() const
    {
        Picture p(W, H);
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const unsigned char* s = &rgba[(size_t(H - 1 - y) * W + size_t(x)) * 4];
                p.at(x, y) = Rgba{s[0], s[1], s[2], s[3]};
            }
        }
        return p;
    }

    // Every pixel within `tolerance` per channel (alpha ignored: the target's alpha is the
    // blend's by-product); pixels the mask rejects are not compared.
    template <class Mask>
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name, Mask compared)
    {
        int bad = 0;
        std::string first;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (!compared(x, y)) {
                    continue;
                }
                const Rgba& a = actual.at(x, y);
                const Rgba& e = expected.at(x, y);
                if (std::abs(a.r - e.r) > tolerance || std::abs(a.g - e.g) > tolerance
                    || std::abs(a.b - e.b) > tolerance) {
                    if (bad++ == 0) {
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(a)
                                + ", expected " + describe(e);
                    }
                }
            }
        }
        // KITE_GOLDEN_DUMP=1 keeps the pictures of passing comparisons too, for a look.
        const char* dump = std::getenv("KITE_GOLDEN_DUMP");
        if (bad > 0 || (dump && *dump == '1')) {
            writePng(scratch() + "/" + name + "-actual.png", actual);
            writePng(scratch() + "/" + name + "-expected.png", expected);
        }
        if (bad == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << bad << " pixels of " << name << " differ by more than " << tolerance
                                             << "; first " << first << " (pictures in " << scratch() << ")";
    }
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name)
    {
        return matches(actual, expected, tolerance, name, [](int, int) { return true; });
    }

    static std::string describe(const Rgba& c)
    {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
    }
    static std::string scratch()
    {
        const char* base = std::getenv("KITE_TEST_TMP");
        return base && *base ? base : "/tmp";
    }
    static host::GLContext*& context()
    {
        static host::GLContext* shared = nullptr;
        return shared;
    }

    kite::Director* director = nullptr;
    FakeGLView* view = nullptr;

private:
    GLuint _framebuffer = 0;
    GLuint _colour = 0;
};

// Opaque black with `picture` copied in with its top-left corner at (left, top).
inline Picture placed(const Picture& picture, int left, int top, int width, int height)
{
    Picture out(width, height, Rgba{0, 0, 0, 255});
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int tx = left + x, ty = top + y;
            if (tx >= 0 && ty >= 0 && tx < width && ty < height) {
                const Rgba& s = picture.at(x, y);
                // Over black: straight alpha scales the colour.
                out.at(tx, ty) = Rgba{uint8_t(s.r * s.a / 255), uint8_t(s.g * s.a / 255), uint8_t(s.b * s.a / 255), 255};
            }
        }
    }
    return out;
}

} // namespace kite_test
