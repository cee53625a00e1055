/*
 * Presents real GL frames and reads their pixels back, to check that alerts and view images are
 * drawn over the GL content and disappear again. The fixture makes a context and a surface that
 * fills the window, and gives a renderbuffer its storage from that surface. Each call to present
 * clears to white, so whatever is not white in the captured frame was drawn by the views on top.
 * Rectangles are in window points, frames in pixels at twice that.
 */
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/GLContext.h"
#include "host/display/GLSurface.h"
#include "host/display/TextRenderer.h"
#include "host/display/Window.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace host;

namespace {

const uint8_t* pixel(const test::Frame& frame, int x, int y)
{
    return &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4];
}

struct Count {
    int dark = 0;
    int blue = 0;
};

// Pixels of a rectangle in window points (scale 2) of the frame.
Count countIn(const test::Frame& frame, const ui::Rect& pt)
{
    Count count;
    for (int y = static_cast<int>(pt.y * 2); y < static_cast<int>((pt.y + pt.height) * 2); ++y) {
        for (int x = static_cast<int>(pt.x * 2); x < static_cast<int>((pt.x + pt.width) * 2); ++x) {
            const uint8_t* p = pixel(frame, x, y);
            count.dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
            // The limits on red and green keep white and the pale box out of the count, although
            // their blue is high too.
            count.blue += p[2] > 200 && p[0] < 100 && p[1] < 170;
        }
    }
    return count;
}

// 300x600 points at scale 2, the GL content a white drawable over the whole window.
class AlertOverlayTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built, so the window and the context are
    // created with these settings in place.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("HOST_SCREEN", "600x1200@2", 1);
        setVirtualClock(true);
    }
    void SetUp() override
    {
        _context = GLContext::create();
        ASSERT_NE(_context, nullptr);
        ASSERT_TRUE(GLContext::setCurrent(_context));
        _window.setRootViewController(&_controller);
        _window.makeKeyAndVisible();
        _surface.setFrame(ui::Rect{0, 0, 300, 600});
        _surface.setContentScaleFactor(2);
        _controller.view()->addSubview(&_surface);
        glGenFramebuffers(1, &_framebuffer);
        glGenRenderbuffers(1, &_color);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
        // The storage comes from the surface, so its frame and scale are set first, giving 600 x
        // 1200 pixels, and the renderbuffer must be bound.
        ASSERT_TRUE(_context->renderbufferStorage(&_surface));
    }
    void TearDown() override
    {
        while (ui::visibleAlert()) {
            ui::dismissVisibleAlert();
        }
        // The GL names are deleted while their context still exists, and the surface leaves the
        // window before the context goes.
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_color);
        _surface.removeFromSuperview();
        delete _context;
    }
    // Also written to KITE_TEST_TMP/<name>.png, to look at.
    const test::Frame& present(const std::string& name)
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const char* dir = getenv("KITE_TEST_TMP");
        // The capture is requested before the present, which is the call that produces the frame.
        test::captureFrame(std::string(dir ? dir : "/tmp") + "/" + name + ".png");
        EXPECT_TRUE(_context->presentRenderbuffer());
        return test::lastFrame();
    }

    GLContext* _context = nullptr;
    ui::ViewController _controller;
    ui::Window _window{ui::Rect{0, 0, 300, 600}};
    ui::GLSurface _surface;
    GLuint _framebuffer = 0;
    GLuint _color = 0;
};

} // namespace

TEST_F(AlertOverlayTest, TheAlertsTextIsOnScreenWhileItIsUpAndGoesWithIt)
{
    if (!text::Font::system(17)) {
        GTEST_SKIP() << "no fonts installed";
    }
    ui::showAlert(ui::AlertView{"Puzzle solved", "You found every word in this picture."});
    const ui::Rect box = _window.subviews().back()->subviews().front()->frame();
    // The upper half of the space above the 44-point button, where the title is.
    const ui::Rect textArea{box.x, box.y, box.width, (box.height - 44) / 2};
    // Leaves out the button's topmost point, so that an edge drawn there cannot affect the counts.
    const ui::Rect button{box.x, box.y + box.height - 43, box.width, 43};
    const test::Frame& shown = present("alert-shown");
    ASSERT_EQ(shown.width, 600);
    EXPECT_GT(countIn(shown, textArea).dark, 100) << "the title";
    EXPECT_GT(countIn(shown, button).blue, 50) << "the button's title";
    EXPECT_EQ(countIn(shown, button).dark, 0);
    // The veil dims what lies under it rather than hiding it.
    EXPECT_NEAR(pixel(shown, 20, 20)[0], 153, 2);
    // The veil leaves 153 / 255, or 0.6, of the white beneath it, but the frame itself stays
    // opaque.
    EXPECT_EQ(pixel(shown, 20, 20)[3], 255);
    // Two points in from the box's corner there is no text, only the box's own pale background.
    EXPECT_NEAR(pixel(shown, static_cast<int>(box.x * 2) + 4, static_cast<int>(box.y * 2) + 4)[0], 242, 1);

    ui::dismissVisibleAlert();
    const test::Frame& after = present("alert-dismissed");
    const Count left = countIn(after, box);
    EXPECT_EQ(left.dark, 0);
    EXPECT_EQ(left.blue, 0);
    EXPECT_EQ(pixel(after, static_cast<int>(box.x * 2) + 4, static_cast<int>(box.y * 2) + 4)[0], 255);
    // Drawing the overlay must leave the program's own context current.
    EXPECT_EQ(GLContext::current(), _context);
}

TEST_F(AlertOverlayTest, AContentImageIsScaledToItsViewOverThePlaceholderColour)
{
    ui::View view(ui::View::Kind::Banner);
    view.setFrame(ui::Rect{10, 10, 20, 20}); // 40x40 pixels
    // Sets green and alpha, so the placeholder is opaque green.
    view.placeholderRGBA[1] = view.placeholderRGBA[3] = 1;
    // 2x2 pixels: red at the top left, half-covering blue at the top right, clear below.
    EXPECT_TRUE(view.setContentImage(2, 2, {255, 0, 0, 255, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0, 0, 0}));
    _surface.addSubview(&view);

    const test::Frame& frame = present("content-image");
    // The view covers pixels 20 to 60 both ways, so each image pixel fills a 20 x 20 block. The
    // samples sit 4 pixels in from the outer corners, away from the seams at 40, where scaling may
    // blend neighbours.
    const uint8_t* red = pixel(frame, 24, 24);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    const uint8_t* mixed = pixel(frame, 56, 24);
    // The blue is already multiplied by its alpha and is added as it is, while the green beneath
    // keeps 255 - 128 = 127.
    EXPECT_NEAR(mixed[1], 127, 2) << "source over, premultiplied";
    EXPECT_NEAR(mixed[2], 128, 2);
    const uint8_t* green = pixel(frame, 24, 56);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[0], 0);

    // Pixels that do not fill the size are refused, leaving the placeholder alone.
    EXPECT_FALSE(view.setContentImage(3, 3, {255, 0, 0, 255}));
    // A 3 x 3 image needs 36 bytes and only 4 were given. The refusal also drops the earlier
    // image, so the pixel at (24, 24), red before, shows the green placeholder again.
    EXPECT_TRUE(view.contentImage().rgba.empty());
    EXPECT_EQ(present("content-image-refused").rgba[(24 * 600 + 24) * 4 + 1], 255);
}
