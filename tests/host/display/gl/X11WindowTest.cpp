/*
 * Opens a real window on an X server started for the test, presents one yellow frame through a
 * renderbuffer and checks the size and the middle pixel of what was captured. The server has to
 * run and the environment be set before initVideo(). Without a server the test is skipped, not
 * failed.
 */
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/GLSurface.h"
#include "host/display/Window.h"
#include "host/display/WindowSystem.h"

#include "host/XvfbServer.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace host;

TEST(X11Window, TheWindowOpensUnderXvfbAndShowsAPresentedFrame)
{
    // Declared first and so destroyed last, after the window and the surface that use its display.
    XvfbServer server;
    if (!server.running()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("HOST_SCREEN", "270x540@1.5", 1);
    setVirtualClock(true);
    ASSERT_TRUE(ui::initVideo());

    ui::ViewController controller;
    ui::Window window(ui::Rect{0, 0, 180, 360});
    window.setRootViewController(&controller);
    ui::GLSurface surface;
    surface.setFrame(ui::Rect{0, 0, 180, 360});
    // 180x360 points at 1.5 make the 270x540 pixels expected of the frame.
    surface.setContentScaleFactor(1.5);
    GLContext* context = GLContext::create();
    ASSERT_NE(context, nullptr);
    window.makeKeyAndVisible();
    controller.view()->addSubview(&surface);
    ASSERT_TRUE(GLContext::setCurrent(context));

    GLuint framebuffer = 0;
    GLuint color = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &color);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    ASSERT_TRUE(context->renderbufferStorage(&surface));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test::captureFrame();
    ASSERT_TRUE(context->presentRenderbuffer());
    RunLoop::main().runOnce(); // window events go through the pump without harm

    const test::Frame& frame = test::lastFrame();
    ASSERT_EQ(frame.width, 270);
    ASSERT_EQ(frame.height, 540);
    // Row 270 of 540 and column 135 of 270, at byte (72900 + 135) * 4 = 292140.
    const uint8_t* middle = &frame.rgba[(270u * 270u + 135u) * 4];
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 255);
    EXPECT_EQ(middle[2], 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &color);
    delete context;
}
