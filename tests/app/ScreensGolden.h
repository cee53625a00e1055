#pragma once

// Golden screenshots of every screen around the puzzles on the real shell in process, drawn
// through the game's GL view path at the full screen size of the including test
// (KITE_GOLDEN_SCREEN, named KITE_GOLDEN_SIZE in the references). Reached in the state the
// scripted walk reaches them in: 50 coins, sound on unless said otherwise.

#include "app/AppDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringUtils.h"
#include "game/DataSettingsScene.h"
#include "game/DownloadLevelsScene.h"
#include "game/GameCompletedScene.h"
#include "game/GameScene.h"
#include "game/HomeScene.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "game/ShopScene.h"
#include "host/display/GLContext.h"
#include "platform/FileUtils.h"
#include "scene/sprites/Sprite.h"
#include "scene/text/Label.h"
#include "ui/ImageView.h"

#include "app/ScreenGolden.h"
#include "app/ScreenSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <thread>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;

// On the virtual clock, where the splash came up.
double s_splashStart = 0;

class GoldenEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The virtual clock starts from the real time the set-up took, which a busy machine
        // stretches. Starting late here makes a picture timed from the launch, rather than from
        // its own screen's start, fail on every run.
        host::setVirtualClock(true);
        run(0.3);
        launchShell(KITE_GOLDEN_SCREEN, {{"HOST_ADS", "interstitial=none"},
                                         {"HOST_CONTENT_SERVER_1", "https://127.0.0.1:1"},
                                         {"HOST_CONTENT_SERVER_2", "https://127.0.0.1:1/Plovix"},
                                         {"HOST_PRIVACY_HOST", "https://127.0.0.1:1"}});
        s_splashStart = host::secondsSinceLaunch();
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GoldenEnvironment);

// The next presented frame, reduced, against the reference of this size; the design-unit
// rectangles are left out.
::testing::AssertionResult looksLike(const std::string& name, const std::vector<kite::Rect>& ignored = {})
{
    host::test::captureEveryFrame(true);
    const int serial = host::test::lastFrame().serial;
    for (int i = 0; i < 10 && host::test::lastFrame().serial == serial; ++i) {
        run(1.0 / 60);
    }
    host::test::captureEveryFrame(false);
    const host::test::Frame& frame = host::test::lastFrame();
    std::vector<screen_golden::Rect> left;
    for (const kite::Rect& r : ignored) {
        const auto [x0, y0] = toPixels(r.getMinX(), r.getMaxY());
        const auto [x1, y1] = toPixels(r.getMaxX(), r.getMinY());
        left.push_back({int(x0 / 4), int(y0 / 4), int((x1 - x0) / 4) + 2, int((y1 - y0) / 4) + 2});
    }
    const char* dir = std::getenv("KITE_GOLDEN_DIR");
    if (!dir || !*dir) {
        return ::testing::AssertionFailure() << "KITE_GOLDEN_DIR is not set (run through ctest) for " << name;
    }
    return screen_golden::matches(screen_golden::quarter(frame.width, frame.height, frame.rgba), dir,
                                  name + "-" KITE_GOLDEN_SIZE, left);
}

void saleEndingIn(long long seconds)
{
    UserDefault::getInstance()->setDoubleForKey("sale-end-time", static_cast<double>(std::time(nullptr) + seconds));
    UserDefault::getInstance()->flush();
}

// Until the web view's page load has ended (the fixed page host refuses, so the page stays
// empty), bounded by a minute of real time against hangs.
void pageSettled()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recordSinceMark("web.finish").empty() && recordSinceMark("web.fail").empty() &&
           std::chrono::steady_clock::now() < end) {
        run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run(0.2);
}

} // namespace

// One second into the splash, counted from its own start.
TEST(ScreensGolden, SplashAtOneSecond)
{
    run(s_splashStart + 1.0 - host::secondsSinceLaunch() - 1.0 / 60);
    EXPECT_TRUE(looksLike("splash"));
}

TEST(ScreensGolden, HomeWithTheSoundOnAndOff)
{
    setPlayer(0);
    show(HomeScene::createScene());
    EXPECT_TRUE(looksLike("home"));
    setPlayer(0, 50, false);
    show(HomeScene::createScene());
    EXPECT_TRUE(looksLike("home-sound-off"));
}

TEST(ScreensGolden, SideMenuOverPuzzleZero)
{
    setPlayer(0);
    // The same letter keys every run.
    std::srand(1);
    RandomHelper::getEngine().seed(1);
    show(GameScene::createScene());
    run(1.0);
    auto* game = dynamic_cast<GameScene*>(director()->getRunningScene()->getChildByName("game_layer"));
    ASSERT_NE(game, nullptr);
    tapNode(game->nodes().menuButton);
    run(0.5);
    EXPECT_TRUE(looksLike("side-menu"));
}

TEST(ScreensGolden, ShopNormalAndOnSale)
{
    saleEndingIn(0);
    setPlayer(0);
    show(ShopScene::createScene());
    EXPECT_TRUE(looksLike("shop"));
    saleEndingIn(3600);
    setPlayer(0);
    show(ShopScene::createScene());
    ShopScene* shop = screenLayer<ShopScene>();
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(shop->isSaleModeShown());
    // The countdown follows the wall clock; its text is checked elsewhere.
    EXPECT_TRUE(looksLike("shop-sale", {shop->countdownLabel()->getBoundingBox()}));
    saleEndingIn(0);
}

TEST(ScreensGolden, DownloadIdleAndAtForty)
{
    setPlayer(100);
    std::error_code ignored;
    std::filesystem::remove_all(FileUtils::getInstance()->getWritablePath() +
                                    LevelHelper::getInstance()->getString(100, "folder"),
                                ignored);
    show(DownloadLevelsScene::createScene());
    EXPECT_TRUE(looksLike("download"));
    session().bridge.holdDownloads = true;
    tapNode(screenLayer<DownloadLevelsScene>()->downloadButton());
    __NotificationCenter::getInstance()->postNotification(DOWNLOAD_PROGRESS_NOTIFICATION,
                                                         reinterpret_cast<Ref*>(static_cast<intptr_t>(40)));
    EXPECT_TRUE(looksLike("download-40"));
    __NotificationCenter::getInstance()->postNotification(DOWNLOAD_PROGRESS_NOTIFICATION,
                                                         reinterpret_cast<Ref*>(static_cast<intptr_t>(-1)));
    host::ui::tapAlertButton(0);
    session().bridge.holdDownloads = false;
}

TEST(ScreensGolden, PrivacyTermsAndAdvertisingPages)
{
    setPlayer(0);
    markRecord();
    show(PrivacyScene::createScene(0));
    pageSettled();
    EXPECT_TRUE(looksLike("privacy-terms"));
    markRecord();
    tapNode(screenLayer<PrivacyScene>()->button("terms_accept"));
    pageSettled();
    EXPECT_TRUE(looksLike("privacy-ad"));
}

TEST(ScreensGolden, GameCompletedAndDataSettings)
{
    setPlayer(800);
    show(GameCompletedScene::createScene());
    EXPECT_TRUE(looksLike("game-completed"));
    setPlayer(0);
    show(DataSettingsScene::createScene());
    EXPECT_TRUE(looksLike("data-settings"));
}

#endif
