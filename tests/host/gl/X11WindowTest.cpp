/*
 * Starts an X server as a child process, opens a window on it, and checks the size and middle
 * pixel of one presented yellow frame. The server's constructor points DISPLAY at the child, so it
 * must come before initVideo(). If no server comes up, the test is skipped.
 */
#include "host/GLContext.h"
#include "host/GLSurface.h"
#include "host/RunLoop.h"
#include "host/Window.h"
#include "host/WindowSystem.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace host;

namespace {

// A private X server for this test: the window path, as a desktop would run it.
class Xvfb {
public:
    Xvfb()
    {
        // Starting points are spread over 90 to 139 by process id, so that parallel runs seldom
        // try the same number: id 1234 starts at 124. The loop goes on to 199 or until a server is
        // up.
        for (int display = 90 + static_cast<int>(getpid() % 50); display < 200 && !_pid; ++display) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            struct stat info {};
            // An existing socket file means that the number is taken, perhaps by a server that
            // died, so the next one is tried.
            if (stat(socket.c_str(), &info) == 0) {
                continue;
            }
            const std::string name = ":" + std::to_string(display);
            pid_t child = fork();
            if (child == 0) {
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x800x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                // Reached only when exec fails, for example with no Xvfb installed. _exit ends the
                // child without running the exit handlers copied from the test process.
                _exit(127);
            }
            // Waits up to 100 * 50 ms = 5 seconds for the socket to appear. A child that ends
            // sooner is reaped and set to 0, which sends the outer loop on to the next number.
            for (int i = 0; i < 100 && stat(socket.c_str(), &info) != 0; ++i) {
                int status = 0;
                if (waitpid(child, &status, WNOHANG) == child) {
                    child = 0;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (child && stat(socket.c_str(), &info) == 0) {
                _pid = child;
                setenv("DISPLAY", name.c_str(), 1);
            }
        }
    }
    ~Xvfb()
    {
        if (_pid) {
            kill(_pid, SIGTERM);
            // Reaps the child, so that it does not stay behind as a zombie.
            waitpid(_pid, nullptr, 0);
        }
    }
    bool running() const { return _pid != 0; }

private:
    pid_t _pid = 0;
};

} // namespace

TEST(X11Window, TheWindowOpensUnderXvfbAndShowsAPresentedFrame)
{
    // Destroyed last, as the first local, so the window goes before its server.
    Xvfb server;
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
    test::captureFrame("/dev/null");
    ASSERT_TRUE(context->presentRenderbuffer());
    RunLoop::main().runOnce(); // window events go through the pump without harm

    const test::Frame& frame = test::lastFrame();
    ASSERT_EQ(frame.width, 270);
    ASSERT_EQ(frame.height, 540);
    // The pixel at column 135, row 270; yellow is full red and green with no blue.
    const uint8_t* middle = &frame.rgba[(270u * 270u + 135u) * 4];
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 255);
    EXPECT_EQ(middle[2], 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &color);
    delete context;
}
