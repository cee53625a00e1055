#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/GLSurface.h"
#include "host/display/Window.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace host;

namespace {

const uint8_t* pixel(const test::Frame& frame, int x, int y)
{
    return &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4];
}

// 150x300 points at scale 2; the engine's own frame and colour buffers, as the native surface makes them.
class GLContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("HOST_SCREEN", "300x600@2", 1);
        setVirtualClock(true);
    }
    void SetUp() override
    {
        _context = GLContext::create();
        ASSERT_NE(_context, nullptr);
        ASSERT_TRUE(GLContext::setCurrent(_context));
        _surface.setFrame(ui::Rect{0, 0, 150, 300});
        _surface.setContentScaleFactor(2);
        glGenFramebuffers(1, &_framebuffer);
        glGenRenderbuffers(1, &_color);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
    }
    void TearDown() override
    {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_color);
        delete _context;
    }
    void clearTo(float r, float g, float b)
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    GLContext* _context = nullptr;
    ui::GLSurface _surface;
    GLuint _framebuffer = 0;
    GLuint _color = 0;
};

} // namespace

TEST_F(GLContextTest, StorageFromTheDrawableHasItsPixelSizeAndPresentShowsTheFrame)
{
    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    GLint width = 0;
    GLint height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    clearTo(1, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 150, 300); // bottom-left quarter
    clearTo(0, 0, 1);
    const std::string png = std::string(getenv("KITE_TEST_TMP") ? getenv("KITE_TEST_TMP") : "/tmp") + "/host-frame.png";
    std::remove(png.c_str());
    test::captureFrame(png);
    ASSERT_TRUE(_context->presentRenderbuffer());

    const test::Frame& frame = test::lastFrame();
    ASSERT_EQ(frame.width, 300);
    ASSERT_EQ(frame.height, 600);
    EXPECT_EQ(pixel(frame, 10, 10)[0], 255);  // top left: red
    EXPECT_EQ(pixel(frame, 10, 590)[2], 255); // bottom left: blue
    EXPECT_EQ(pixel(frame, 290, 590)[0], 255);
    std::FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(signature[1], 'P');

    // The copy puts back every binding and the scissor test it touched.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), _framebuffer);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(GLContext::current(), _context);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContextTest, OverlaysDrawInTheirOwnContextOverTheGLContent)
{
    ui::ViewController controller;
    ui::Window window(ui::Rect{0, 0, 150, 300});
    window.setRootViewController(&controller);
    window.makeKeyAndVisible();
    controller.view()->addSubview(&_surface);
    ui::View banner(ui::View::Kind::Banner);
    banner.setFrame(ui::Rect{0, 250, 150, 50});
    banner.placeholderRGBA[1] = banner.placeholderRGBA[3] = 1;
    _surface.addSubview(&banner);

    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    glClearColor(0.25f, 0.5f, 0.75f, 1); // engine state the overlay must not disturb
    glClear(GL_COLOR_BUFFER_BIT);
    test::captureFrame("/dev/null");
    ASSERT_TRUE(_context->presentRenderbuffer());
    const test::Frame& frame = test::lastFrame();
    EXPECT_EQ(pixel(frame, 150, 580)[1], 255); // the banner at the bottom
    EXPECT_EQ(pixel(frame, 150, 580)[0], 0);
    EXPECT_NEAR(pixel(frame, 150, 100)[2], 191, 1);
    EXPECT_EQ(GLContext::current(), _context);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
}

TEST_F(GLContextTest, Rgb565DrawablesGetRgb565Storage)
{
    _surface.setDrawableProperties(false, ui::GLSurface::kColorFormatRGB565);
    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGB565);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(GLContextTest, PresentingARenderbufferWithoutDrawableStorageFails)
{
    GLuint stray = 0;
    glGenRenderbuffers(1, &stray);
    glBindRenderbuffer(GL_RENDERBUFFER, stray);
    EXPECT_FALSE(_context->presentRenderbuffer());
    glDeleteRenderbuffers(1, &stray);
    EXPECT_NE(GLContext::procAddress("glDiscardFramebufferEXT"), nullptr);
}
