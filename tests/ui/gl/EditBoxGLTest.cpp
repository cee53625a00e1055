// The edit box's controls on screen: secure entry hides what was typed, and the placeholder (light
// grey) shows only while the control is empty, in the single-line field and the multi-line view.

#include "ui/gl/PlatformWidgetStack.h"

#include "host/display/View.h"
#include "ui/EditBox.h"
#include "ui/EditBoxDelegate.h"

#include <gtest/gtest.h>

using namespace kite;
using kite::ui::EditBox;

namespace {

// Types into real edit boxes through the host's keyboard and judges them by the pixels of a
// captured frame or, in the last test, by what the delegate hears. A test adds a box, opens the
// keyboard, delivers text, looks at the result and closes the box again. The pixel helpers work on
// a crop of the box alone, so nothing else on the screen counts.
class EditBoxGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Chosen before the scene is made, so that the scene is built on the small stack.
        kite_test::smallWidgetStack() = true;
        scene = kite_test::freshWidgetScene();
    }

    // A 400 x 120 box centred on (320, 640), red text, grey placeholder "Name".
    EditBox* addBox(EditBox::InputMode mode)
    {
        EditBox* box = EditBox::create(Size(400, 120));
        box->setPosition(Vec2(320, 640));
        box->setInputMode(mode);
        box->setFontColor(Color4B(255, 0, 0, 255));
        box->setPlaceHolder("Name");
        scene->addChild(box);
        host::test::advance(1.0 / 30);
        return box;
    }
    // Ends the editing before the box leaves the scene, then lets a frame pass, so that a test
    // adding another box starts without this one on screen.
    void close(EditBox* box)
    {
        box->closeKeyboard();
        box->removeFromParent();
        host::test::advance(1.0 / 30);
    }
    // The box's rectangle in the next frame.
    std::vector<uint8_t> boxPixels()
    {
        kite_test::screenshot();
        const host::test::Frame& frame = host::test::lastFrame();
        // The box spans x 320 - 200 to 320 + 200 and y 640 - 60 to 640 + 60. The frame's rows run
        // from the top, so the y range is turned over in the 1280 high area: 580 to 700.
        const int x0 = static_cast<int>(120 * kite_test::unit());
        const int x1 = static_cast<int>(520 * kite_test::unit());
        const int y0 = static_cast<int>((1280 - 700) * kite_test::unit());
        const int y1 = static_cast<int>((1280 - 580) * kite_test::unit());
        std::vector<uint8_t> out;
        for (int y = y0; y < y1; ++y) {
            // Four bytes to a pixel; the rows are copied end to end, with no gap between them.
            const uint8_t* row = &frame.rgba[(static_cast<size_t>(y) * static_cast<size_t>(frame.width) + x0) * 4];
            out.insert(out.end(), row, row + (x1 - x0) * 4);
        }
        return out;
    }
    // Pixels of the placeholder's light grey (179) or near it: neutral and light.
    static int placeholderPixels(const std::vector<uint8_t>& rgba)
    {
        int count = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
            // Grey has three nearly equal channels, so the red text (255, 0, 0) is not counted.
            count += r >= 150 && r <= 200 && std::abs(r - g) <= 4 && std::abs(r - b) <= 4;
        }
        return count;
    }

    Scene* scene = nullptr;
};

TEST_F(EditBoxGLTest, SecureEntryShowsTheSamePictureForAnyTextOfOneLength)
{
    struct Shot {
        const char* text;
        bool password;
    };
    // The third shot repeats the first text without the password flag, so any difference between
    // those two comes from the flag.
    const Shot shots[] = {{"abc", true}, {"xyz", true}, {"abc", false}};
    std::vector<std::vector<uint8_t>> pictures;
    for (const Shot& shot : shots) {
        EditBox* box = addBox(EditBox::InputMode::SINGLE_LINE);
        if (shot.password) {
            box->setInputFlag(EditBox::InputFlag::PASSWORD);
        }
        box->openKeyboard();
        host::ui::deliverText(shot.text);
        pictures.push_back(boxPixels());
        close(box);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "\"abc\" and \"xyz\" as bullets";
    EXPECT_FALSE(pictures[0] == pictures[2]) << "plain \"abc\" shows its letters";
}

TEST_F(EditBoxGLTest, ThePlaceholderShowsInLightGreyOnlyWhileTheControlIsEmpty)
{
    const std::pair<const char*, EditBox::InputMode> controls[] = {
        {"the single-line field", EditBox::InputMode::SINGLE_LINE},
        {"the multi-line view's placeholder label", EditBox::InputMode::ANY},
    };
    for (const auto& [name, mode] : controls) {
        SCOPED_TRACE(name);
        EditBox* box = addBox(mode);
        // Asks for a fair number of pixels, so that a few stray ones cannot pass for the word.
        EXPECT_GT(placeholderPixels(boxPixels()), 20) << "empty: the placeholder";
        box->openKeyboard();
        host::ui::deliverText("a");
        host::test::advance(0.3); // the label's fade takes its end value at once; a frame to show it
        EXPECT_EQ(placeholderPixels(boxPixels()), 0) << "after the first character it is gone";
        close(box);
    }
}

TEST_F(EditBoxGLTest, CentredTextSitsInTheMiddleOfTheFieldWithTheCaretAtItsEnd)
{
    EditBox* box = addBox(EditBox::InputMode::SINGLE_LINE);
    box->setTextHorizontalAlignment(TextHAlignment::CENTER);
    box->openKeyboard();
    host::ui::deliverText("abcdef");
    const std::vector<uint8_t> pixels = boxPixels();
    // Has to match the row length of the crop, because the remainder of the pixel index by it
    // gives the column.
    const int width = static_cast<int>(400 * kite_test::unit());
    // Both start beyond the opposite edge, so a picture without any red fails the check that right
    // exceeds left.
    int left = width;
    int right = -1;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i] > 200 && pixels[i + 1] < 60) { // the red text and caret
            const int x = static_cast<int>((i / 4) % static_cast<size_t>(width));
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GT(right, left);
    // The span includes the caret after the last letter, and the middle may be off by up to 3
    // pixels.
    EXPECT_NEAR((left + right) / 2.0, width / 2.0, 3) << "from " << left << " to " << right;
    close(box);
}

TEST_F(EditBoxGLTest, ATapOnTheGLViewWhileEditingEndsItWithActionZero)
{
    struct Ends : kite::ui::EditBoxDelegate {
        void editBoxReturn(EditBox*) override {}
        void editBoxEditingDidEndWithAction(EditBox*, EditBoxEndAction action) override
        {
            actions.push_back(static_cast<int>(action));
        }
        std::vector<int> actions;
    } ends;
    EditBox* box = addBox(EditBox::InputMode::SINGLE_LINE);
    box->setReturnType(EditBox::KeyboardReturnType::NEXT); // would be 1 through the return key
    box->setDelegate(&ends);
    box->openKeyboard();
    host::ui::deliverText("hi");
    host::test::advance(0.5); // the keyboard has come up
    // The box's lower edge is at 580, so this tap is well clear of it.
    kite_test::tapAt(320, 200); // below the box, on the GL view
    host::test::advance(0.5);
    // The editing ends exactly once, and with 0 although the return type is NEXT.
    EXPECT_EQ(ends.actions, std::vector<int>{0});
    EXPECT_EQ(box->getText(), "hi");
    // The delegate is a local object, so it is detached before closing the box could call it
    // again.
    box->setDelegate(nullptr);
    close(box);
}

} // namespace
