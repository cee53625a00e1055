/*
 * Draws solid colours through a GLContext, presents them and checks single pixels of the captured
 * frame, and in some tests the PNG written for it. The fixture makes a fresh context current for
 * each test and leaves its framebuffer and renderbuffer bound, so a test gives that renderbuffer
 * storage from the surface, clears it, asks for a capture and presents. The capture is asked for
 * before the present, because the present is what fills it. One test takes another path, where the
 * context draws straight into the window's framebuffer 0 and presentWindow() shows it.
 */
#include "host/KilledWriteLeftover.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/display/GLSurface.h"
#include "host/display/Window.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace host;

namespace {

// Rows run from the top of the image, four bytes to a pixel with red first. In a frame 300 wide,
// (10, 590) starts at byte (590 * 300 + 10) * 4 = 708040. Both x and y must lie inside the frame,
// as nothing here checks them.
const uint8_t* pixel(const test::Frame& frame, int x, int y)
{
    return &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4];
}

// 150x300 points at scale 2; the engine's own frame and colour buffers, as the native surface makes them.
class GLContextTest : public ::testing::Test {
protected:
    // Runs once, before the first test makes its context, so that the video driver and screen size
    // are in the environment by then.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("HOST_SCREEN", "300x600@2", 1);
        setVirtualClock(true);
    }
    // The context must be current before any gl call here. The colour buffer is attached while it
    // still has no storage, so the framebuffer is incomplete until a test calls
    // renderbufferStorage(), which works on the renderbuffer left bound here.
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
    // The GL names go first, while the context that owns them still exists.
    void TearDown() override
    {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_color);
        delete _context;
    }
    // Clears the framebuffer bound at the time, always opaque. An enabled scissor test limits it
    // to the scissor box, which the first test uses to paint a quarter of the frame.
    void clearTo(float r, float g, float b)
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    GLContext* _context = nullptr;
    // As a member it outlives the windows and controllers that tests declare as locals, and also
    // the context, which TearDown deletes first.
    ui::GLSurface _surface;
    GLuint _framebuffer = 0;
    GLuint _color = 0;
};

} // namespace

TEST_F(GLContextTest, StorageFromTheDrawableHasItsPixelSizeAndPresentShowsTheFrame)
{
    // The size comes from the surface's frame times its scale: 150 * 2 by 300 * 2 pixels.
    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    GLint width = 0;
    GLint height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    clearTo(1, 0, 0);
    // The scissor test is left on through the present on purpose: the copy must show the whole
    // frame in spite of it, and must leave it on afterwards.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 150, 300); // bottom-left quarter
    clearTo(0, 0, 1);
    const std::string dir = getenv("KITE_TEST_TMP") ? getenv("KITE_TEST_TMP") : "/tmp";
    std::filesystem::create_directories(dir);
    const std::string png = dir + "/host-frame.png";
    // With any earlier file gone, the fopen below can succeed only on one written by this present.
    std::remove(png.c_str());
    test::captureFrame(png);
    ASSERT_TRUE(_context->presentRenderbuffer());

    const test::Frame& frame = test::lastFrame();
    ASSERT_EQ(frame.width, 300);
    ASSERT_EQ(frame.height, 600);
    // GL counts rows from the bottom and the frame from the top. Row 590 is GL row 600 - 1 - 590 =
    // 9, inside the blue box of height 300, while row 10 is GL row 589, above it. Column 290 lies
    // right of the box's 150, so it stays red.
    EXPECT_EQ(pixel(frame, 10, 10)[0], 255);  // top left: red
    EXPECT_EQ(pixel(frame, 10, 590)[2], 255); // bottom left: blue
    EXPECT_EQ(pixel(frame, 290, 590)[0], 255);
    std::FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    // A PNG file begins with the byte 0x89, so the letters start at index 1.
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
    // In pixels the banner covers rows 500 to 599, so row 580 below falls on it and row 100 on the
    // GL content.
    banner.setFrame(ui::Rect{0, 250, 150, 50});
    // Green and alpha, giving an opaque green banner.
    banner.placeholderRGBA[1] = banner.placeholderRGBA[3] = 1;
    _surface.addSubview(&banner);

    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    glClearColor(0.25f, 0.5f, 0.75f, 1); // engine state the overlay must not disturb
    glClear(GL_COLOR_BUFFER_BIT);
    test::captureFrame();
    ASSERT_TRUE(_context->presentRenderbuffer());
    const test::Frame& frame = test::lastFrame();
    EXPECT_EQ(pixel(frame, 150, 580)[1], 255); // the banner at the bottom
    EXPECT_EQ(pixel(frame, 150, 580)[0], 0);
    // 0.75 * 255 is 191.25; the tolerance of 1 allows for either way of rounding.
    EXPECT_NEAR(pixel(frame, 150, 100)[2], 191, 1);
    EXPECT_EQ(GLContext::current(), _context);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
}

TEST_F(GLContextTest, ADrawableOverTheWholeWindowDrawsIntoTheWindowsOwnFrameBuffer)
{
    EXPECT_FALSE(_context->presentWindow()) << "no drawable taken yet";
    ui::ViewController controller;
    ui::Window window(ui::Rect{0, 0, 150, 300});
    window.setRootViewController(&controller);
    window.makeKeyAndVisible();
    // Each row gives a surface and the depth and stencil bits asked for, and says whether the
    // context should take it. The refused rows each differ from the first in one respect: depth,
    // format, size, position or not being in a window.
    const struct {
        const char* name;
        ui::Rect frame;
        const char* format;
        int depthBits, stencilBits;
        bool inWindow, taken;
    } cases[] = {
        {"whole window", {0, 0, 150, 300}, ui::GLSurface::kColorFormatRGBA8, 24, 8, true, true},
        {"no depth asked", {0, 0, 150, 300}, ui::GLSurface::kColorFormatRGBA8, 0, 0, true, true},
        {"more depth than the window has", {0, 0, 150, 300}, ui::GLSurface::kColorFormatRGBA8, 32, 8, true, false},
        {"RGB565", {0, 0, 150, 300}, ui::GLSurface::kColorFormatRGB565, 24, 8, true, false},
        {"smaller", {0, 0, 150, 299}, ui::GLSurface::kColorFormatRGBA8, 24, 8, true, false},
        {"moved", {1, 0, 150, 300}, ui::GLSurface::kColorFormatRGBA8, 24, 8, true, false},
        {"in no window", {0, 0, 150, 300}, ui::GLSurface::kColorFormatRGBA8, 24, 8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _surface.setFrame(c.frame);
        _surface.setDrawableProperties(false, c.format);
        if (c.inWindow) {
            controller.view()->addSubview(&_surface);
        }
        // A row that was taken leaves framebuffer 0 bound, so the fixture's own is bound again. A
        // refusal must then leave it as it was, and a success must switch to 0.
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        EXPECT_EQ(_context->drawIntoWindow(&_surface, c.depthBits, c.stencilBits), c.taken);
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), c.taken ? 0u : _framebuffer);
        if (c.taken) {
            clearTo(0, 1, 0);
            test::captureFrame();
            ASSERT_TRUE(_context->presentWindow());
            const test::Frame& frame = test::lastFrame();
            ASSERT_EQ(frame.width, 300);
            EXPECT_EQ(pixel(frame, 150, 300)[1], 255);
            EXPECT_EQ(pixel(frame, 150, 300)[0], 0);
            // Presenting keeps the window's framebuffer bound, so drawing of the next frame can go
            // on without another call.
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
            EXPECT_EQ(bound, 0);
        }
        // The surface is shared by all rows; without this the last row would still find it in the
        // window.
        _surface.removeFromSuperview();
    }
    // Taken, then moved: nothing is shown until it is taken again.
    _surface.setFrame(ui::Rect{0, 0, 150, 300});
    controller.view()->addSubview(&_surface);
    ASSERT_TRUE(_context->drawIntoWindow(&_surface, 24, 8));
    // Only the position changes, the size still matches, so the fit must be checked again at the
    // present and not just when the surface was taken.
    _surface.setFrame(ui::Rect{0, -20, 150, 300});
    EXPECT_FALSE(_context->presentWindow());
    _surface.removeFromSuperview();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// A file that cannot be opened reads as an empty string, which isPng() then turns down.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares the eight signature bytes and nothing after them. A shorter or empty file compares
// unequal. The \x89 escape ends at the P, which is no hex digit.
bool isPng(const std::string& path)
{
    return contents(path).compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

} // namespace

// A capture is written only to a regular file (through a link, the file it names) or a new one.
// Anything else at the path stays as it is, a device that fails every write too: libpng removes
// what it cannot finish writing.
TEST_F(GLContextTest, ACaptureWritesOnlyARegularFileOrANewOneAndLeavesAnythingElseInPlace)
{
    namespace fs = std::filesystem;
    const char* base = getenv("KITE_TEST_TMP");
    // A variable that is set but empty counts as unset. The process id keeps test processes
    // running at the same time out of each other's directory.
    const fs::path dir = fs::path(base && *base ? base : "/tmp") / ("gl-capture-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    clearTo(0, 0, 1);

    const auto device = [](dev_t number) {
        return [number](const std::string& path) {
            return mknod(path.c_str(), S_IFCHR | 0666, number) == 0 ? std::string() : std::strerror(errno);
        };
    };
    const struct {
        const char* name;
        // Makes what lies at the path; a text says why it could not, and the row is skipped.
        std::function<std::string(const std::string& path)> make;
        bool written;
    } rows[] = {
        {"a new file", [](const std::string&) { return std::string(); }, true},
        {"a regular file",
         [](const std::string& path) {
             // The temporary stream closes at the end of the statement, so the old text is in the
             // file before the capture starts.
             std::ofstream(path) << "old";
             return std::string();
         },
         true},
        {"a link to a regular file",
         [](const std::string& path) {
             std::ofstream(path + ".target") << "old";
             // A relative target is resolved from the link's own directory, so the bare file name
             // is enough.
             fs::create_symlink(fs::path(path).filename().string() + ".target", path);
             return std::string();
         },
         true},
        {"a link to nothing",
         [](const std::string& path) {
             fs::create_symlink("nothing-here", path);
             return std::string();
         },
         false},
        {"a directory",
         [](const std::string& path) {
             fs::create_directory(path);
             return std::string();
         },
         false},
        {"a named pipe",
         [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0 ? std::string() : std::strerror(errno); },
         false},
        {"a null device", device(makedev(1, 3)), false},
        {"a device that fails every write", device(makedev(1, 7)), false},
    };
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = (dir / ("row" + std::to_string(row++) + ".png")).string();
        const std::string refused = r.make(path);
        if (!refused.empty()) {
            std::printf("skipped, %s: %s\n", r.name, refused.c_str());
            continue;
        }
        struct stat before {};
        // lstat looks at the link itself, not at what it names, so a link replaced by a plain file
        // would show up as a changed type below. For the new file this fails and existed is false.
        const bool existed = lstat(path.c_str(), &before) == 0;
        // A reader, so that opening the pipe to write does not wait; it shows what was written.
        const int reader = existed && S_ISFIFO(before.st_mode) ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        test::captureFrame(path);
        ASSERT_TRUE(_context->presentRenderbuffer());

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << "the path is still there";
        if (r.written) {
            // A link has to be still a link after the write, while its target holds the PNG.
            EXPECT_EQ(after.st_mode & S_IFMT, existed ? before.st_mode & S_IFMT : S_IFREG);
            EXPECT_TRUE(isPng(path));
        } else {
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            // The same inode shows that the entry was not removed and made again with the same
            // type.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (reader >= 0) {
            char byte = 0;
            // Read gives 0 when no writer has the pipe open and -1 when one does but has sent
            // nothing. A result of 1 would mean that part of the image got in.
            EXPECT_LE(read(reader, &byte, 1), 0) << "nothing went into the pipe";
            close(reader);
        }
    }
    // The link is the third row, counted from 0, so this name changes if the rows are reordered.
    EXPECT_TRUE(isPng((dir / "row2.png.target").string())) << "the file linked to";
    // Nothing written beside the paths is left behind.
    size_t entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) {
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<size_t>(row) + 1);
    fs::remove_all(dir);
}

// A screenshot over a file leaves the user's own files beside it as they are, whatever their
// names, and takes away what a killed screenshot of it left.
TEST_F(GLContextTest, AScreenshotKeepsTheFilesBesideIt)
{
    namespace fs = std::filesystem;
    const char* base = getenv("KITE_TEST_TMP");
    const fs::path dir = fs::path(base && *base ? base : "/tmp") / ("gl-shot-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string shot = (dir / "shot.png").string();
    // Names that a cleanup matching on the screenshot's name, or on a suffix, could mistake for
    // its own temporary files.
    const char* const own[] = {"shot.png.backup", "shot.png.draft1", ".shot.png.swp", "UserDefault.xml.backup"};
    for (const char* name : own) {
        std::ofstream(dir / name, std::ios::binary) << "the user's";
    }
    std::ofstream(shot, std::ios::binary) << "an older shot";
    const std::string leftover = killedwrite::leaveBeside(shot);
    ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    clearTo(0, 1, 0);
    test::captureFrame(shot);
    ASSERT_TRUE(_context->presentRenderbuffer());
    // The older shot was plain text, so a PNG signature here means that it was replaced.
    EXPECT_TRUE(isPng(shot));
    for (const char* name : own) {
        EXPECT_EQ(contents((dir / name).string()), "the user's") << name;
    }
    // An empty name from leaveBeside() passes, as there is then no path to look for.
    EXPECT_TRUE(leftover.empty() || !fs::exists(leftover)) << leftover;
    fs::remove_all(dir);
}

TEST_F(GLContextTest, Rgb565DrawablesGetRgb565Storage)
{
    // The format must be set before the storage is made, which is when it is read.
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
    // Takes the place of the fixture's renderbuffer as the bound one. It never gets storage from a
    // surface, so there is no drawable to present to.
    glBindRenderbuffer(GL_RENDERBUFFER, stray);
    EXPECT_FALSE(_context->presentRenderbuffer());
    glDeleteRenderbuffers(1, &stray);
    EXPECT_NE(GLContext::procAddress("glDiscardFramebufferEXT"), nullptr);
}
