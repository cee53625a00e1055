#pragma once

// Golden-image tests of scenes: a headless GL context (SDL's offscreen driver on Mesa), the
// director drawing into an off-screen W x H colour target through a surface-less GL view, and
// reference pictures the test computes itself. A mismatch writes both pictures as PNG files
// into the test scratch area.

#include "../../renderer/gl/OffscreenTarget.h"
#include "../SceneTestSupport.h"
#include "../SheetFixtures.h"

#include "foundation/AutoreleasePool.h"
#include "host/display/GLContext.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kite_test {

// The director drawing into a fresh Width x Height target each test, on the program's one
// context, with the comparison of what it drew against a picture.
template <int Width, int Height>
class GoldenFixture : public ::testing::Test {
protected:
    static constexpr int W = Width;
    static constexpr int H = Height;

    static void SetUpTestSuite() { ASSERT_NE(sharedGLContext(), nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(host::GLContext::setCurrent(sharedGLContext()));
        ASSERT_TRUE(_target.create(W, H, withDepthStencil));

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
        _target.destroy();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void frames(int count, float step = 1.0f / 60)
    {
        for (int i = 0; i < count; ++i) {
            _target.bind();
            director->mainLoop(step);
        }
    }

    // What the last frame left in the target, top row first (as the pictures are); alpha 255
    // throughout when opaqueCapture is set.
    Picture capture() const
    {
        Picture p(W, H);
        _target.bind();
        const std::vector<unsigned char> rgba = readPixels(W, H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const unsigned char* s = &rgba[(size_t(H - 1 - y) * W + size_t(x)) * 4];
                p.at(x, y) = Rgba{s[0], s[1], s[2], opaqueCapture ? uint8_t(255) : s[3]};
            }
        }
        return p;
    }

    // A scene holding only the node, run or replacing the running one (from the next frame).
    void present(kite::Node* node)
    {
        kite::Scene* scene = kite::Scene::create();
        scene->addChild(node);
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
    }

    // Two frames of a scene holding only the node; what the last one left.
    Picture draw(kite::Node* node)
    {
        present(node);
        frames(2);
        return capture();
    }

    // Every pixel the mask accepts within `tolerance` per colour channel (alpha ignored: the
    // target's alpha is the blend's by-product), except at most `outliers` of them. A failure
    // writes both pictures as <file>-actual.png and <file>-expected.png into the scratch area.
    template <class Mask>
    ::testing::AssertionResult comparePictures(const Picture& actual, const Picture& expected, int tolerance,
                                               const std::string& name, const std::string& file, int outliers,
                                               Mask compared)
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
        if (bad > outliers || (dump && *dump == '1')) {
            writePng(scratch() + "/" + file + "-actual.png", actual);
            writePng(scratch() + "/" + file + "-expected.png", expected);
        }
        if (bad <= outliers) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << bad << " pixels of " << name << " differ by more than " << tolerance
                                             << "; first " << first << " (pictures in " << scratch() << ")";
    }

    // Against a picture checked in at $KITE_GOLDEN_DIR/<file>.png (ctest sets it), with `tolerance`
    // per channel and at most `outliers` pixels beyond it. KITE_GOLDEN_UPDATE=1 writes the actual
    // picture there instead; a mismatch writes the actual picture, the reference and their difference.
    ::testing::AssertionResult matchesReference(const Picture& actual, const std::string& file, int tolerance,
                                                int outliers)
    {
        const char* dir = std::getenv("KITE_GOLDEN_DIR");
        if (!dir || !*dir) {
            return ::testing::AssertionFailure() << "KITE_GOLDEN_DIR is not set (run through ctest) for " << file;
        }
        const std::string path = std::string(dir) + "/" + file + ".png";
        const char* update = std::getenv("KITE_GOLDEN_UPDATE");
        if (update && *update == '1') {
            return writePng(path, actual) ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure() << "cannot write " << path;
        }
        const Picture expected = readPng(path);
        if (expected.width != W || expected.height != H) {
            return ::testing::AssertionFailure() << "no " << W << " x " << H << " reference at " << path;
        }
        ::testing::AssertionResult result =
            comparePictures(actual, expected, tolerance, file, file, outliers, [](int, int) { return true; });
        if (!result) {
            Picture difference(W, H, Rgba{0, 0, 0, 255});
            for (size_t i = 0; i < difference.pixels.size(); ++i) {
                const Rgba& a = actual.pixels[i];
                const Rgba& e = expected.pixels[i];
                difference.pixels[i] = Rgba{uint8_t(std::abs(a.r - e.r)), uint8_t(std::abs(a.g - e.g)),
                                            uint8_t(std::abs(a.b - e.b)), 255};
            }
            writePng(scratch() + "/" + file + "-difference.png", difference);
        }
        return result;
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

    kite::Director* director = nullptr;
    FakeGLView* view = nullptr;
    bool opaqueCapture = false;
    // Set by a fixture's constructor: a packed depth-stencil buffer beside the colour target
    // (without one, stencil clipping lets everything through).
    bool withDepthStencil = false;

private:
    OffscreenTarget _target;
};

// Golden-image tests of scenes on a 64 x 64 target.
class GoldenTest : public GoldenFixture<64, 64> {
protected:
    template <class Mask>
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name, Mask compared)
    {
        return comparePictures(actual, expected, tolerance, name, name, 0, compared);
    }
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name)
    {
        return matches(actual, expected, tolerance, name, [](int, int) { return true; });
    }
    // Pixels next to a change of colour in the reference are left out: one pixel of tolerance
    // along every edge it draws.
    ::testing::AssertionResult matchesAwayFromEdges(const Picture& actual, const Picture& expected, int tolerance,
                                                    const std::string& name)
    {
        const auto same = [](const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
        return matches(actual, expected, tolerance, name, [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < W && ny < H && !same(expected.at(nx, ny), expected.at(x, y))) {
                        return false;
                    }
                }
            }
            return true;
        });
    }
};

// 20 x 14, every opaque pixel different, inside a transparent margin that trimming cuts off.
inline Picture markedPicture()
{
    Picture p(20, 14);
    for (int y = 2; y < 12; ++y) {
        for (int x = 3; x < 17; ++x) {
            p.at(x, y) = Rgba{uint8_t(15 * x), uint8_t(20 * y), uint8_t(x < 10 ? 200 : 60), 255};
        }
    }
    return p;
}

// The picture mirrored left to right and / or top to bottom.
inline Picture flipped(const Picture& p, bool x, bool y)
{
    Picture out(p.width, p.height);
    for (int j = 0; j < p.height; ++j) {
        for (int i = 0; i < p.width; ++i) {
            out.at(i, j) = p.at(x ? p.width - 1 - i : i, y ? p.height - 1 - j : j);
        }
    }
    return out;
}

// The picture as a node of that colour and opacity draws it.
inline Picture tinted(const Picture& p, const kite::Color3B& tint, uint8_t opacity)
{
    Picture out = p;
    for (Rgba& c : out.pixels) {
        c.r = uint8_t(c.r * tint.r / 255);
        c.g = uint8_t(c.g * tint.g / 255);
        c.b = uint8_t(c.b * tint.b / 255);
        c.a = uint8_t(c.a * opacity / 255);
    }
    return out;
}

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
