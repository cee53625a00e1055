/*
 * Sets a label drawn by the engine against text rendered straight from a font file, pixel by
 * pixel. ReferenceFace lays glyphs into a picture on the CPU, while LabelGoldenTest has the
 * director render a node into a framebuffer texture and reads it back. The process shares one GL
 * context, and each test gets a new texture and framebuffer on it. Both sides hold W x H pictures
 * with the top row first, so matches() can compare equal coordinates directly.
 */
#pragma once

// Golden-image tests of labels: the director draws one node into an off-screen W x H target
// on Mesa (SDL's offscreen driver) through a surface-less GL view, and the tests compute the
// reference pictures themselves, mostly from FreeType's own glyph bitmaps. A mismatch writes
// both pictures as PNG files into the test scratch area.

#include "../SceneTestSupport.h"
#include "../SheetFixtures.h"

#include "foundation/AutoreleasePool.h"
#include "host/GLContext.h"
#include "renderer/Renderer.h"
#include "scene/Director.h"
#include "scene/FontAtlasCache.h"
#include "scene/Scene.h"

#include <GLES2/gl2.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace labelgl {

using kite_test::Picture;
using kite_test::Rgba;

// Fixed system paths: where a font is not installed, ReferenceFace opens no face and ok() returns
// false.
inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A face of the test's own, to draw the reference text as the engine should.
class ReferenceFace {
public:
    ReferenceFace(const char* path, int pixels)
    {
        FT_Init_FreeType(&_library);
        if (FT_New_Face(_library, path, 0, &_face) == 0) {
            // Sizes are in 1/64 point, and at 72 dpi a point is one pixel: 20 pixels gives 1280
            // units, an em of exactly 20 pixels.
            FT_Set_Char_Size(_face, pixels * 64, pixels * 64, 72, 72);
        } else {
            _face = nullptr;
        }
    }
    ~ReferenceFace()
    {
        // The face goes before its library, because FT_Done_FreeType also destroys the faces still
        // open in it.
        if (_face) {
            FT_Done_Face(_face);
        }
        FT_Done_FreeType(_library);
    }
    // A copy would release the same FreeType handles a second time.
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    // To be checked before the other methods, which use _face without testing it.
    bool ok() const { return _face != nullptr; }
    int ascender() const { return int(_face->size->metrics.ascender >> 6); }
    // Metrics are in 1/64 pixel and the descender is negative below the baseline, so subtracting
    // it adds: 1216 - (-320) = 1536, or 24 pixels. The font's extra line gap is not included.
    int lineHeight() const { return int((_face->size->metrics.ascender - _face->size->metrics.descender) >> 6); }

    // Pen advance of the text in whole pixels, kerning included.
    int width(const std::u32string& text) const
    {
        int pen = 0;
        // Kerning belongs to a pair, so the last character adds none: advances 12 and 11 with
        // kerning -1 give 22. draw() moves its pen by the same sum, which keeps the two in step.
        for (size_t i = 0; i < text.size(); ++i) {
            pen += advance(text[i]) + (i + 1 < text.size() ? kerning(text[i], text[i + 1]) : 0);
        }
        return pen;
    }

    // Draws the text with its pen starting at column x, the top of its line at row y (rows
    // from the top), adding the coverage in the colour (clipped to rows [clipTop, clipBottom)).
    void draw(Picture& p, const std::u32string& text, int x, int y, Rgba colour, int clipTop = 0,
              int clipBottom = 1 << 20) const
    {
        int pen = x;
        for (size_t i = 0; i < text.size(); ++i) {
            if (FT_Load_Char(_face, text[i], FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) == 0) {
                const FT_GlyphSlot slot = _face->glyph;
                const int left = pen + int(slot->metrics.horiBearingX >> 6);
                // The bearing is measured up from the baseline, which lies ascender() rows below
                // y: with y 10, ascender 19 and bearing 14 the bitmap starts at row 15.
                const int top = y + ascender() - int(slot->metrics.horiBearingY >> 6);
                for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
                    for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                        const int px = left + int(col), py = top + int(row);
                        if (px < 0 || py < std::max(0, clipTop) || px >= p.width || py >= std::min(p.height, clipBottom)) {
                            continue;
                        }
                        // Rows of the bitmap are pitch bytes apart, which may be more than its
                        // width. Each byte is a coverage from 0 to 255.
                        const int a = slot->bitmap.buffer[row * unsigned(slot->bitmap.pitch) + col];
                        Rgba& d = p.at(px, py);
                        // Both products are truncated separately, so the result can fall just
                        // below the exact blend: 100 under 200 at coverage 128 gives 49 + 100 =
                        // 149, not 150.
                        d.r = uint8_t(std::min(255, d.r * (255 - a) / 255 + colour.r * a / 255));
                        d.g = uint8_t(std::min(255, d.g * (255 - a) / 255 + colour.g * a / 255));
                        d.b = uint8_t(std::min(255, d.b * (255 - a) / 255 + colour.b * a / 255));
                    }
                }
            }
            // Has to follow the pixel loop: advance() loads into the face's single glyph slot and
            // replaces the bitmap being read.
            pen += advance(text[i]) + (i + 1 < text.size() ? kerning(text[i], text[i + 1]) : 0);
        }
    }

private:
    int advance(char32_t c) const
    {
        // The same hinting flag as in draw(), so the measured advance belongs to the glyph shape
        // that is drawn.
        if (FT_Load_Char(_face, c, FT_LOAD_NO_AUTOHINT)) {
            return 0;
        }
        return int(_face->glyph->metrics.horiAdvance >> 6);
    }
    int kerning(char32_t a, char32_t b) const
    {
        if (!FT_HAS_KERNING(_face)) {
            return 0;
        }
        FT_Vector k{};
        FT_Get_Kerning(_face, FT_Get_Char_Index(_face, a), FT_Get_Char_Index(_face, b), FT_KERNING_DEFAULT, &k);
        return int(k.x >> 6);
    }

    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

class LabelGoldenTest : public ::testing::Test {
protected:
    static constexpr int W = 256;
    static constexpr int H = 128;

    static void SetUpTestSuite()
    {
        // Set before the context is created, since SDL reads the driver's name when its video
        // system starts.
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
        // No pixels are supplied, so the contents are undefined until a frame clears and draws
        // them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        director = kite::Director::getInstance();
        director->restart();
        director->mainLoop(0.0f);
        // The view outlives a single test; later tests find it in place and reuse it.
        if (!director->getOpenGLView()) {
            director->setOpenGLView(kite_test::FakeGLView::create(W, H));
        }
        director->setContentScaleFactor(1.0f);
        director->setProjection(kite::Director::Projection::_2D);
        director->getEventDispatcher()->setEnabled(true);
        director->getRenderer()->setClearColor(kite::Color4F(0, 0, 0, 1));
    }

    void TearDown() override
    {
        // Keeps statistics switched on by one test out of the pictures of the next.
        director->setDisplayStats(false);
        director->restart();
        director->mainLoop(0.0f);
        // Autoreleased objects are let go while the context is still current, ahead of the error
        // check below.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteTextures(1, &_colour);
        // GL keeps an error until it is asked for, so this also reports one raised earlier in the
        // test.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Two frames of a scene holding only the node; what the last one left, top row first.
    Picture draw(kite::Node* node)
    {
        kite::Scene* scene = kite::Scene::create();
        scene->addChild(node);
        // A second draw() within one test finds a scene running and replaces it.
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        for (int i = 0; i < 2; ++i) {
            // Bound again before each frame, so drawing does not depend on what the previous frame
            // left bound.
            glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
            director->mainLoop(1.0f / 60);
        }
        return capture();
    }

    Picture capture() const
    {
        Picture p(W, H);
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // GL returns the bottom row first: picture row 0 comes from GL row 127, at byte
                // 127 * 256 * 4 = 130048.
                const unsigned char* s = &rgba[(size_t(H - 1 - y) * W + size_t(x)) * 4];
                p.at(x, y) = Rgba{s[0], s[1], s[2], 255};
            }
        }
        return p;
    }

    static Picture black() { return Picture(W, H, Rgba{0, 0, 0, 255}); }

    // Every pixel within `tolerance` per colour channel except at most `outliers` of them.
    ::testing::AssertionResult matches(const Picture& actual, const Picture& expected, int tolerance,
                                       const std::string& name, int outliers = 0)
    {
        int bad = 0;
        std::string first;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const Rgba& a = actual.at(x, y);
                const Rgba& e = expected.at(x, y);
                if (std::abs(a.r - e.r) > tolerance || std::abs(a.g - e.g) > tolerance ||
                    std::abs(a.b - e.b) > tolerance) {
                    // Only the first mismatch is described, while the count goes on. With
                    // tolerance 8, 100 against 108 passes and 109 counts.
                    if (bad++ == 0) {
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(a) +
                                ", expected " + describe(e);
                    }
                }
            }
        }
        const char* dump = std::getenv("KITE_GOLDEN_DUMP");
        // The name becomes part of the file names, so two comparisons sharing one overwrite each
        // other's pictures.
        if (bad > outliers || (dump && *dump == '1')) {
            kite_test::writePng(scratch() + "/label-" + name + "-actual.png", actual);
            kite_test::writePng(scratch() + "/label-" + name + "-expected.png", expected);
        }
        if (bad <= outliers) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << bad << " pixels of " << name << " differ by more than " << tolerance
                                             << "; first " << first << " (pictures in " << scratch() << ")";
    }

    // Counts the pixels the predicate accepts, for checks that need no full reference picture.
    static int lit(const Picture& p, const std::function<bool(const Rgba&)>& test)
    {
        return int(std::count_if(p.pixels.begin(), p.pixels.end(), test));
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
    // Returns a reference to the static pointer so that SetUpTestSuite() can fill it once and
    // later suites find the same context.
    static host::GLContext*& context()
    {
        static host::GLContext* shared = nullptr;
        return shared;
    }

    kite::Director* director = nullptr;

private:
    GLuint _framebuffer = 0;
    GLuint _colour = 0;
};

} // namespace labelgl
