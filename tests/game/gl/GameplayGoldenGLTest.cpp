// Golden screenshots of the gameplay screen's states at small screen sizes. The references sit
// in golden/ beside this file; KITE_GOLDEN_UPDATE=1 rewrites them from the current build for a
// person to look at before committing them. A mismatch leaves the actual picture, the reference
// and their difference in the test scratch area.
#include "game/gl/GameplayGL.h"

using namespace kite;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// Per colour channel, and the share of pixels allowed beyond it (text edges, filtering).
constexpr int kTolerance = 10;
constexpr double kOutlierShare = 0.01;

template <int W, int H, int DeviceClass>
class GoldenScreen : public gameplay_test::GameplayGLTest<W, H, DeviceClass> {
protected:
    void SetUp() override
    {
        gameplay_test::GameplayGLTest<W, H, DeviceClass>::SetUp();
        this->opaqueCapture = true;
    }
    ::testing::AssertionResult looksLike(const std::string& file)
    {
        this->frames(1);
        return this->matchesReference(this->capture(), file, kTolerance, static_cast<int>(W * H * kOutlierShare));
    }
};

// Class 3 (640 x 1136) on 270 x 480 pixels, class 0 (854) on 240 x 320, class 4 (1280) on
// 240 x 480.
using GoldenClass3 = GoldenScreen<270, 480, 3>;
using GoldenClass0 = GoldenScreen<240, 320, 0>;
using GoldenClass4 = GoldenScreen<240, 480, 4>;

} // namespace

TEST_F(GoldenClass3, LoadingAndOpenPuzzle)
{
    driver.open(Start{}, false);
    driver.run(0.6);
    EXPECT_TRUE(looksLike("class3-loading"));
    driver.run(0.7);
    EXPECT_TRUE(looksLike("class3-open"));
}

TEST_F(GoldenClass0, OpenPuzzle)
{
    driver.open(Start{});
    driver.run(0.2);
    EXPECT_TRUE(looksLike("class0-open"));
}

TEST_F(GoldenClass4, OpenPuzzle)
{
    driver.open(Start{});
    driver.run(0.2);
    EXPECT_TRUE(looksLike("class4-open"));
}

TEST_F(GoldenClass3, WrongAnswerAndSolved)
{
    driver.open(Start{});
    driver.typeWrong();
    EXPECT_TRUE(looksLike("class3-wrong"));
    driver.run(0.6);
    driver.sendAllHome();
    driver.solve();
    driver.run(1.0);
    EXPECT_TRUE(looksLike("class3-solved"));
}

TEST_F(GoldenClass3, HintDialogsAndRemovedLetters)
{
    driver.open(Start{});
    driver.tapHint(1);
    driver.run(0.6);
    EXPECT_TRUE(looksLike("class3-dialog-hint1"));
    driver.tapDialog("dialog_close");
    driver.run(0.3);
    driver.tapHint(3);
    driver.run(0.6);
    EXPECT_TRUE(looksLike("class3-dialog-hint3"));
    driver.tapDialog("dialog_close");
    driver.run(0.3);
    driver.buyHint(2);
    EXPECT_TRUE(looksLike("class3-removed-letters"));
}

TEST_F(GoldenClass3, LevelUpAndTheStoppedWheel)
{
    driver.open(Start{10, 50, 5});
    driver.run(1.3);
    EXPECT_TRUE(looksLike("class3-level-up"));
    driver.tapNode(driver.levelUpNode("get_reward"));
    driver.run(6.2);
    EXPECT_TRUE(looksLike("class3-wheel-paid"));
}

#endif
