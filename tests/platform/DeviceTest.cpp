/*
 * Checks text drawing, screen density, message boxes and accelerometer events through the Device
 * functions and the host services behind them. The text tests draw into a Bitmap and compare it
 * with sizes measured by the host's text renderer, or with another drawing pixel for pixel. The
 * other tests set the host's simulated state first and then look at what comes out. The density,
 * the alert queue and the director hooks outlive a single test, so the order of calls matters
 * where they are used.
 */
#include "platform/Device.h"

#include "foundation/events/EventAcceleration.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerAcceleration.h"
#include "host/EnvOverride.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/MotionManager.h"
#include "host/display/TextRenderer.h"
#include "platform/DirectorHooks.h"
#include "platform/ios/KTAccelerometerDispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kite;

namespace {

// Keeps a copy of one drawing's pixels: rows from the top without padding, four bytes a pixel,
// alpha last.
struct Bitmap {
    bool ok = false;
    int width = -1;
    int height = -1;
    bool premultiplied = false;
    std::vector<unsigned char> rgba;

    // The coordinates are not checked, so they must lie inside the bitmap. In a bitmap 200 wide,
    // (3, 2) reads byte (2 x 200 + 3) x 4 + 3 = 1615.
    unsigned char alpha(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }

    // Starts inside out, so the first inked pixel sets all four sides. The right and bottom sides
    // are inclusive, and a blank bitmap keeps these starting values.
    struct Box {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    };
    Box ink() const
    {
        Box b;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (alpha(x, y) > 0) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y);
                }
            }
        }
        return b;
    }
    long inkArea() const
    {
        long n = 0;
        // Starting at 3 and stepping by 4 visits just the alpha bytes.
        for (size_t i = 3; i < rgba.size(); i += 4) {
            n += rgba[i] > 0;
        }
        return n;
    }
};

// In the alignment code the low digit places the text across and the high digit down: 1 is left or
// top, 2 right or bottom, 3 the centre. The default 0x11 is therefore the top left.
Bitmap render(const char* text, const FontDefinition& def, Device::AlignmentCode align = 0x11)
{
    Bitmap b;
    Data data = Device::getTextureDataForText(text, def, align, b.width, b.height, b.premultiplied);
    b.ok = !data.isNull();
    if (b.ok) {
        // The pixels are copied because data ends with this function, while the tests keep the
        // bitmap.
        b.rgba.assign(data.getBytes(), data.getBytes() + data.getSize());
    }
    return b;
}

FontDefinition definition(const std::string& font = "DejaVu Sans", int size = 20)
{
    FontDefinition def;
    def._fontName = font;
    def._fontSize = size;
    return def;
}

// The size the renderer measures for the text with no box.
host::text::Extent measured(const std::string& font, int size, const std::u32string& text, double width = 10000)
{
    host::text::Attributes a;
    a.font = host::text::Font::named(font, size);
    const host::text::Extent e = host::text::boundingRect(text, a, host::text::Extent{width, 10000});
    // Bitmaps have whole pixels, so a fractional measure is rounded up: 83.2 becomes 84.
    return host::text::Extent{std::ceil(e.width), std::ceil(e.height)};
}

} // namespace

TEST(DeviceText, WithoutABoxTheBitmapIsTheTextsSize)
{
    const Bitmap b = render("Kite text", definition());
    ASSERT_TRUE(b.ok);
    const host::text::Extent e = measured("DejaVu Sans", 20, U"Kite text");
    EXPECT_EQ(b.width, e.width);
    EXPECT_EQ(b.height, e.height);
    EXPECT_TRUE(b.premultiplied);
    // A blank bitmap of the right size would pass the checks above.
    EXPECT_GT(b.inkArea(), 100);
    EXPECT_EQ(b.rgba.size(), size_t(b.width) * b.height * 4);
}

TEST(DeviceText, TextSitsInTheBoxByItsAlignment)
{
    FontDefinition def = definition();
    def._dimensions = Size(200, 50);
    const host::text::Extent e = measured("DejaVu Sans", 20, U"Kite text", 200);
    struct Case {
        Device::AlignmentCode align;
        float left;
        float top;
    };
    const float tw = float(e.width);
    const float th = float(e.height);
    // For text 90 wide in the box of 200, centring gives a left edge of (200 - 90) / 2 = 55 and
    // right alignment gives 110.
    const std::vector<Case> cases = {
        {0x11, 0, 0},
        {0x33, (200 - tw) / 2, (50 - th) / 2},
        {0x22, 200 - tw, 50 - th},
        {0x13, (200 - tw) / 2, 0},
        {0x32, 200 - tw, (50 - th) / 2},
    };
    for (const Case& c : cases) {
        const Bitmap b = render("Kite text", def, c.align);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.width, 200);
        EXPECT_EQ(b.height, 50);
        const Bitmap::Box ink = b.ink();
        SCOPED_TRACE(testing::Message() << std::hex << c.align);
        // One pixel of slack on every side allows for the soft edges of the glyphs.
        EXPECT_GE(ink.left, std::floor(c.left) - 1);
        EXPECT_LE(ink.right, std::ceil(c.left + tw) + 1);
        EXPECT_GE(ink.top, std::floor(c.top) - 1);
        EXPECT_LE(ink.bottom, std::ceil(c.top + th) + 1);
        // The bounds above would also accept ink that starts too far to the right. Four pixels
        // leave room for the gap before the first letter.
        EXPECT_LT(ink.left, c.left + 4) << "the ink starts where the text does";
    }
}

TEST(DeviceText, FontNamesAreLookedUpAndFallBackToTheSystemFont)
{
    EXPECT_EQ(render("Aq", definition("fonts/DejaVuSerif.ttf")).rgba, render("Aq", definition("DejaVu Serif")).rgba)
        << "the path's last component without extension names the font";
    // Shows that the two fonts draw differently. Otherwise the equalities around it would hold
    // even if every name ended in the same font.
    EXPECT_NE(render("Aq", definition("DejaVu Serif")).rgba, render("Aq", definition("DejaVu Sans")).rgba);
    EXPECT_EQ(render("Aq", definition("No Such Font")).rgba, render("Aq", definition("DejaVu Sans")).rgba)
        << "an unknown name gets the system font at the same size";
    auto helvetica = host::text::Font::named("helvetica", 12);
    ASSERT_NE(helvetica, nullptr) << "a standard name finds its metric-compatible family";
    EXPECT_EQ(helvetica->family(), "Liberation Sans");
    // The lookup itself returns null for an unknown name, so the fallback seen above is made by
    // its caller.
    EXPECT_EQ(host::text::Font::named("Gooddog", 12), nullptr);
}

TEST(DeviceText, StrokeIsDrawnUnderTheFillInItsColour)
{
    FontDefinition def = definition("DejaVu Sans", 20);
    def._fontFillColor = Color3B(255, 255, 255);
    const Bitmap plain = render("HOLA", def);
    def._stroke._strokeEnabled = true;
    def._stroke._strokeSize = 2; // 10 % of the size: a 1-pixel radius
    def._stroke._strokeColor = Color3B(255, 0, 0);
    const Bitmap stroked = render("HOLA", def);
    ASSERT_TRUE(plain.ok && stroked.ok);
    EXPECT_GT(stroked.inkArea(), plain.inkArea());
    long redOnly = 0;
    for (size_t i = 0; i < stroked.rgba.size(); i += 4) {
        // Counts pixels that are nearly opaque, strongly red and low in green. The white fill has
        // as much green as red, so it is left out.
        redOnly += stroked.rgba[i + 3] > 200 && stroked.rgba[i] > 200 && stroked.rgba[i + 1] < 50;
    }
    EXPECT_GT(redOnly, 20) << "the stroke shows around the white fill";
}

TEST(DeviceText, ShrinkLowersTheSizeUntilTheTextFits)
{
    const host::text::Extent at25 = measured("DejaVu Sans", 25, U"Shrinking text");
    const host::text::Extent at26 = measured("DejaVu Sans", 26, U"Shrinking text");
    // The box is exactly as wide as the text at 25. If 26 were no wider it would fit as well, and
    // 25 would not be the one right answer.
    ASSERT_LT(at25.width, at26.width);
    FontDefinition def = definition("DejaVu Sans", 40);
    // Here 2 selects shrinking. The start size of 40 is too wide for the box, so the size has to
    // come down to 25.
    def._overflow = 2;
    def._enableWrap = false;
    def._dimensions = Size(float(at25.width), 0);
    const Bitmap shrunk = render("Shrinking text", def);
    FontDefinition direct = definition("DejaVu Sans", 25);
    direct._dimensions = Size(float(at25.width), 0);
    const Bitmap at25Bitmap = render("Shrinking text", direct);
    ASSERT_TRUE(shrunk.ok);
    EXPECT_EQ(shrunk.width, int(at25.width));
    EXPECT_EQ(shrunk.height, int(at25.height)) << "the missing height takes the size measured at 25";
    // Equal pixels mean the text was drawn afresh at 25, not drawn at 40 and scaled down.
    EXPECT_EQ(shrunk.rgba, at25Bitmap.rgba);
}

TEST(DeviceText, WrappingBreaksAtSpacesAndLongWordsBetweenCharacters)
{
    const host::text::Extent line = measured("DejaVu Sans", 20, U"aaa");
    // The box holds "aaa" with two pixels to spare, too little for the second word, so the break
    // must fall at the space.
    const host::text::Extent two = measured("DejaVu Sans", 20, U"aaa aaa", line.width + 2);
    EXPECT_EQ(two.height, measured("DejaVu Sans", 20, U"aaa\naaa").height);
    EXPECT_EQ(two.width, line.width) << "the space at the break is not counted";
    const host::text::Extent word = measured("DejaVu Sans", 20, U"aaaaaaaaa", line.width + 2);
    // Nine letters without a space, in a box for three, must take three lines, the height of three
    // lines split by hand.
    EXPECT_EQ(word.height, measured("DejaVu Sans", 20, U"a\nb\nc").height);
    EXPECT_LE(word.width, line.width + 2);
    // The box is as wide as "aa-", so the hyphen has to stay on the first line and "bb" moves
    // down.
    const host::text::Extent hyphen = measured("DejaVu Sans", 20, U"aa-bb", measured("DejaVu Sans", 20, U"aa-").width);
    EXPECT_EQ(hyphen.height, two.height) << "a break after the hyphen";
}

TEST(DeviceText, FailuresGiveAnEmptyResultAndLeaveTheOutputs)
{
    struct Case {
        const char* name;
        const char* text;
        FontDefinition def;
    };
    FontDefinition huge = definition();
    // At four bytes a pixel this box would need 4 x 10^12 bytes.
    huge._dimensions = Size(1e6f, 1e6f);
    FontDefinition overflowing = definition();
    // Here the byte count is 6.4 x 10^19, beyond the 1.8 x 10^19 that 64 bits can hold. A product
    // that wrapped round could look like an acceptable size.
    overflowing._dimensions = Size(4e9f, 4e9f);
    FontDefinition shrinkToNothing = definition();
    shrinkToNothing._overflow = 2;
    shrinkToNothing._dimensions = Size(1, 1);
    const std::vector<Case> cases = {
        {"null", nullptr, definition()},
        {"empty", "", definition()},
        {"bad utf-8", "abc\xff", definition()},
        {"too large", "text", huge},
        {"size beyond 64 bits", "text", overflowing},
        {"shrunk to nothing", "text", shrinkToNothing},
    };
    for (const Case& c : cases) {
        // No drawing has a size of -7, so finding it unchanged afterwards proves that the call did
        // not write to the outputs.
        int w = -7;
        int h = -7;
        bool premultiplied = false;
        Data data = Device::getTextureDataForText(c.text, c.def, 0x11, w, h, premultiplied);
        EXPECT_TRUE(data.isNull()) << c.name;
        EXPECT_EQ(w, -7) << c.name;
        EXPECT_EQ(h, -7) << c.name;
        EXPECT_FALSE(premultiplied) << c.name;
    }
}

TEST(DeviceText, NegativeBoxSidesCountAsZero)
{
    FontDefinition negative = definition();
    negative._dimensions = Size(-50, -10);
    const Bitmap b = render("Kite", negative);
    const Bitmap fit = render("Kite", definition());
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.width, fit.width);
    EXPECT_EQ(b.height, fit.height);
}

TEST(DeviceText, PixelsArePremultipliedRgba)
{
    FontDefinition def = definition("DejaVu Sans", 30);
    def._fontFillColor = Color3B(255, 128, 0);
    // Full coverage gives alpha 128, red 128 and green 128 x 128 / 255, about 64. Within the
    // glyph's soft edges the three fall together, so the bounds below are relative to each pixel's
    // own alpha.
    def._fontAlpha = 128;
    const Bitmap b = render("I", def);
    ASSERT_TRUE(b.ok);
    int maxAlpha = 0;
    for (size_t i = 0; i < b.rgba.size(); i += 4) {
        maxAlpha = std::max<int>(maxAlpha, b.rgba[i + 3]);
        EXPECT_LE(b.rgba[i], b.rgba[i + 3]);
        // Green is half of full intensity, so it may reach about half the alpha. The added 1
        // allows for rounding: at alpha 128 the limit is 65.
        EXPECT_LE(b.rgba[i + 1], (b.rgba[i + 3] + 1) / 2 + 1);
        EXPECT_EQ(b.rgba[i + 2], 0);
    }
    EXPECT_NEAR(maxAlpha, 128, 1);
}

TEST(Device, DpiIsScaleTimesTheIdiomsDensity)
{
    EnvOverride env;
    env.set("HOST_SCREEN", "1080x2160@3");
    env.set("HOST_IDIOM", "phone");
    // 489 is 3 x 163, the screen's scale times the phone's density. The value is kept from the
    // first call, so a test that asked for it earlier under other settings would change this
    // result.
    EXPECT_EQ(Device::getDPI(), 489);
    env.set("HOST_SCREEN", "1536x2048@2");
    env.set("HOST_IDIOM", "pad");
    EXPECT_EQ(Device::getDPI(), 489) << "computed once";
}

TEST(MessageBoxes, ShowOneAtATimeAndReturnAtOnce)
{
    // The alert queue is shared by the process, and dismissing one alert brings up the next, so
    // leftovers are cleared in a loop.
    while (host::ui::visibleAlert()) {
        host::ui::dismissVisibleAlert();
    }
    MessageBox("Saved", "Kite");
    MessageBox(nullptr, "Second");
    ASSERT_NE(host::ui::visibleAlert(), nullptr);
    EXPECT_EQ(host::ui::visibleAlert()->title, "Kite");
    EXPECT_EQ(host::ui::visibleAlert()->message, "Saved");
    EXPECT_EQ(host::ui::visibleAlert()->cancelButtonTitle, "OK");
    // The visible alert is not counted as pending: of the two boxes one is shown and one waits.
    EXPECT_EQ(host::ui::pendingAlertCount(), 1u);
    host::ui::dismissVisibleAlert();
    ASSERT_NE(host::ui::visibleAlert(), nullptr);
    EXPECT_EQ(host::ui::visibleAlert()->title, "Second");
    // A null text is kept apart from an empty one: the alert has a title and no message at all.
    EXPECT_FALSE(host::ui::visibleAlert()->hasMessage);
    host::ui::dismissVisibleAlert();
    EXPECT_EQ(host::ui::visibleAlert(), nullptr);
}

class Accelerometer : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::setVirtualClock(true);
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        directorHooks().eventDispatcher = [this] { return dispatcher; };
        // Each event's acceleration is copied out, so the samples can be read after the event is
        // over.
        listener = EventListenerAcceleration::create([this](Acceleration* a, Event*) { samples.push_back(*a); });
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        // Sampling stops before the hook is cleared and the dispatcher released, so no sample can
        // arrive for a dispatcher that is gone.
        Device::setAccelerometerEnabled(false);
        directorHooks().eventDispatcher = nullptr;
        dispatcher->release();
    }
    EventDispatcher* dispatcher = nullptr;
    EventListener* listener = nullptr;
    std::vector<Acceleration> samples;
};

TEST_F(Accelerometer, SamplesArriveAsEventsWhileEnabled)
{
    host::motion::setSimulatedAcceleration(0.25, -0.5, -0.75);
    Device::setAccelerometerInterval(0.1f);
    Device::setAccelerometerEnabled(true);
    // At an interval of 0.1 seconds, 1.05 seconds give about ten samples. The bounds of 9 and 11
    // allow for one either way at the ends.
    host::RunLoop::main().runFor(1.05);
    Device::setAccelerometerEnabled(false);
    const size_t received = samples.size();
    EXPECT_GE(received, 9u);
    EXPECT_LE(received, 11u);
    ASSERT_FALSE(samples.empty());
    EXPECT_DOUBLE_EQ(samples[0].x, 0.25);
    EXPECT_DOUBLE_EQ(samples[0].y, -0.5);
    EXPECT_DOUBLE_EQ(samples[0].z, -0.75);
    EXPECT_GT(samples.back().timestamp, samples[0].timestamp);
    host::RunLoop::main().runFor(0.5);
    EXPECT_EQ(samples.size(), received) << "nothing after switching off";
}

TEST_F(Accelerometer, SamplesFollowTheScreenOrientation)
{
    struct Case {
        const char* orientation;
        double x;
        double y;
    };
    // The sample reads (x, y) = (0.25, -0.5).
    const std::vector<Case> cases = {{"1", 0.25, -0.5}, {"2", 0.5, -0.25}, {"3", 0.5, 0.25}, {"4", -0.5, -0.25},
                                     {"9", 0.25, -0.5}};
    EnvOverride env;
    for (const Case& c : cases) {
        env.set("HOST_ORIENTATION", c.orientation);
        samples.clear();
        host::motion::AccelerometerData data;
        data.x = 0.25;
        data.y = -0.5;
        data.z = 1;
        // The sample is handed straight to the dispatcher, past the motion manager and its timing,
        // and the event must have arrived when the call returns.
        KTAccelerometerDispatcher::sharedAccelerometerDispatcher()->accelerometer(data);
        ASSERT_EQ(samples.size(), 1u) << c.orientation;
        EXPECT_DOUBLE_EQ(samples[0].x, c.x) << c.orientation;
        EXPECT_DOUBLE_EQ(samples[0].y, c.y) << c.orientation;
        EXPECT_DOUBLE_EQ(samples[0].z, 1) << c.orientation;
    }
}
