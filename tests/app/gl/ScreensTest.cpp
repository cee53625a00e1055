// The screens around the puzzles on the real shell, in process: a notched 360 x 720 screen
// (device class 4, design 640 x 1280), outside the consent region. Each case starts from a
// screen of its own with a player of its own; what follows is read from the running scene and
// the director's stack, the store, the bridge calls and the host record, the visible alert and
// the nodes.
#include "app/AppDelegate.h"
#include "app/RootViewController.h"
#include "app/SocialShareHelper.h"
#include "audio/AudioEngine.h"
#include "foundation/NotificationCenter.h"
#include "game/DataSettingsScene.h"
#include "game/DownloadLevelsScene.h"
#include "game/GameCompletedScene.h"
#include "game/GameScene.h"
#include "game/HomeScene.h"
#include "game/PrivacyScene.h"
#include "game/ScreenParts.h"
#include "game/ShopScene.h"
#include "game/SideMenu.h"
#include "game/SplashScene.h"
#include "host/app/Device.h"
#include "host/services/AdMediation.h"
#include "host/storage/Bundle.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"
#include "scene/nodes/LayerColor.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "scene/text/Label.h"
#include "ui/ImageView.h"

#include "app/ScreenSession.h"
#include "host/EnvOverride.h"
#include "foundation/LogCapture.h"
#include "scene/SheetFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#ifndef KITE_RESOURCE_BUNDLE

// The only test in a build without the resource bundle. It is reported as skipped, with the way to
// get the bundle, instead of the screens' tests silently not being there.
TEST(Screens, NeedTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#else

using namespace kite;
using namespace screens_test;

namespace {

// One application and one shell last for all the tests, and with them the store, the caches and
// the director. A test that changes a stored key or a view setting that others rely on puts it
// back before it ends.
AppDelegate s_application;

// The two bases differ only by the path, which is enough for the recorded download calls to tell
// which server was chosen.
constexpr const char* kBase1 = "https://127.0.0.1:1";
constexpr const char* kBase2 = "https://127.0.0.1:1/Plovix";

class ScreensEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // No interstitial: its test ad would cover the screens; the bridge watch sees the asks.
        launchShell("360x720@1", {{"HOST_ADS", "interstitial=none"},
                                  {"HOST_CONTENT_SERVER_1", kBase1},
                                  {"HOST_CONTENT_SERVER_2", kBase2},
                                  {"HOST_DATA_REQUEST_BASE", "https://127.0.0.1:1/data-request"}});
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ScreensEnvironment);

// The bridge calls noted since the last take(). Tests call take() once to drop what opening a
// screen caused, then again to see only what their own tap caused.
BridgeWatch& bridge()
{
    return session().bridge;
}

UserDefault* store()
{
    return UserDefault::getInstance();
}

// Compares with the cached frame object itself. A null sprite gives false, so an element that was
// not built fails a check instead of crashing the test.
bool showsFrame(Sprite* sprite, const char* frame)
{
    return sprite && sprite->getSpriteFrame() == SpriteFrameCache::getInstance()->getSpriteFrameByName(frame);
}

std::string labelText(const Label* label)
{
    return label ? label->getString() : "(none)";
}

// The running scene's name when it is the gameplay screen's, else which screen layer it holds.
std::string runningScreen()
{
    Scene* scene = director()->getRunningScene();
    // This has to be ruled out first: while a transition runs, it is the running scene and neither
    // end state can be reported yet.
    if (!scene || dynamic_cast<TransitionScene*>(scene)) {
        return "transition";
    }
    // Goes by the scene's name, because many tests use a plain scene called "GameScene" that holds
    // no gameplay layer and would otherwise come out as "other".
    if (scene->getName() == "GameScene") {
        return "GameScene";
    }
    const std::pair<const char*, std::function<bool()>> kinds[] = {
        {"SplashScene", [] { return screenLayer<SplashScene>() != nullptr; }},
        {"HomeScene", [] { return screenLayer<HomeScene>() != nullptr; }},
        {"ShopScene", [] { return screenLayer<ShopScene>() != nullptr; }},
        {"DownloadLevelsScene", [] { return screenLayer<DownloadLevelsScene>() != nullptr; }},
        {"GameCompletedScene", [] { return screenLayer<GameCompletedScene>() != nullptr; }},
        {"DataSettingsScene", [] { return screenLayer<DataSettingsScene>() != nullptr; }},
        {"PrivacyScene", [] { return screenLayer<PrivacyScene>() != nullptr; }},
    };
    for (const auto& [name, is] : kinds) {
        if (is()) {
            return name;
        }
    }
    return "other";
}

std::string writable()
{
    return FileUtils::getInstance()->getWritablePath();
}

void emptyWritable()
{
    // Failures are ignored, and a folder that cannot be opened counts as empty.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(writable(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// The pack of the puzzle at the position as far as the screens look: the first sheet's list
// (the home screen's check) and the first and last sheet's pictures (the gameplay screen's).
void placePackSheets(int position)
{
    LevelHelper* levels = LevelHelper::getInstance();
    const std::string dir = writable() + levels->getString(position, "folder");
    std::filesystem::create_directories(dir);
    // An empty dictionary will do, since the home screen's check needs the list to be there and
    // not its frames.
    std::ofstream(dir + "/sheet0.plist") << "<plist version=\"1.0\"><dict/></plist>\n";
    // With three sheets this writes numbers 0 and 2. With a single sheet both entries are 0 and
    // the same file is simply written twice.
    for (int i : {0, levels->getInt(position, "sheets") - 1}) {
        kite_test::writePng(dir + "/sheet" + std::to_string(i) + ".png", kite_test::Picture(4, 4));
    }
}

// The number itself travels in the pointer argument. Widening to intptr_t first keeps the sign, so
// -1 arrives as -1. Observers run inside this call, which is why tests can check the screen
// straight after it.
void postProgress(int progress)
{
    __NotificationCenter::getInstance()->postNotification(DOWNLOAD_PROGRESS_NOTIFICATION,
                                                         reinterpret_cast<Ref*>(static_cast<intptr_t>(progress)));
}

int playing()
{
    return experimental::AudioEngine::getPlayingAudioCount();
}

// Sounds play on the real clock: waits (a minute at most, against hangs) until none is playing,
// so a count taken next sees only what comes after.
void quiet()
{
    // The frames let the engine notice finished sounds and the sleep lets real time pass; either
    // one alone would not do.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (playing() > 0 && std::chrono::steady_clock::now() < end) {
        run(0.005);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sale end times are wall-clock seconds. An exact count starts on a fresh second, so the next
// few milliseconds read the same remaining time.
void saleEndingIn(long long seconds, bool exact = false)
{
    // Without the wait, a sale of 700 seconds stored just before the second changes could be read
    // as 699 and show 01:39 instead of 01:40. A negative count stores an end that has already
    // passed.
    const std::time_t start = std::time(nullptr);
    while (exact && std::time(nullptr) == start) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    store()->setDoubleForKey("sale-end-time", static_cast<double>(std::time(nullptr) + seconds));
    store()->flush();
}

void noSale()
{
    store()->setDoubleForKey("sale-end-time", 0);
    store()->flush();
}

} // namespace

// ---- splash --------------------------------------------------------------------------------

TEST(Screens, SplashLoadsEverythingThenHandsOver)
{
    // The launch's own splash: the first launch reports a new player once.
    run(3.9);
    // Depends on being the first test to run, because it looks at the splash that the launch
    // itself opened; any earlier test would have replaced that scene. The hand-over must fall
    // between 3.9 and 4.1 seconds.
    ASSERT_EQ(runningScreen(), "SplashScene");
    EXPECT_EQ(session().record->events("analytics.event", {"name"}),
              (std::vector<std::string>{"analytics.event name=new_player"}));
    for (const char* sheet : {"splash-screen", "game-0", "game-1", "game-2", "consent"}) {
        // The frame names are read from the sheets' own lists, so a frame added to a sheet is
        // covered without a change here. An empty list must fail at once, as the loop below would
        // then check nothing.
        const ValueMap frames = FileUtils::getInstance()->getValueMapFromFile(std::string(sheet) + ".plist").at("frames").asValueMap();
        ASSERT_FALSE(frames.empty()) << sheet;
        for (const auto& [name, frame] : frames) {
            EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(name), nullptr) << sheet << ": " << name;
        }
    }
    for (const char* texture : {"game-bg.jpg", "sidemenu.png", "rate-bg.png"}) {
        EXPECT_NE(director()->getTextureCache()->getTextureForKey(texture), nullptr) << texture;
    }
    // Cleared while the splash still shows, so the 1 read afterwards can only come from this
    // hand-over.
    Game::getInstance()->homeReached = 0;
    run(0.2);
    EXPECT_EQ(runningScreen(), "HomeScene");
    EXPECT_EQ(Game::getInstance()->homeReached, 1);

    // Later splashes: no new player, and the hand-over by the prompt and the stored terms.
    struct Case {
        const char* name;
        int promptPending;
        bool showTerms;
        const char* next;
    };
    for (const Case& c : {Case{"nothing pending", 0, false, "HomeScene"}, Case{"prompt pending", 1, false, "PrivacyScene"},
                          Case{"terms still to accept", 0, true, "PrivacyScene"}}) {
        SCOPED_TRACE(c.name);
        markRecord();
        store()->setBoolForKey("show_terms", c.showTerms);
        Game* game = Game::getInstance();
        game->homeReached = 0;
        show(SplashScene::createScene());
        // Set only after the splash is on the screen, unlike the stored terms flag. The splash
        // therefore has to look at it when it hands over and not when it is created.
        game->consentPromptPending = c.promptPending;
        run(3.9);
        EXPECT_EQ(runningScreen(), "SplashScene");
        run(0.2);
        EXPECT_EQ(runningScreen(), c.next);
        EXPECT_EQ(game->consentPromptPending, 0);
        EXPECT_EQ(game->homeReached, std::string(c.next) == "HomeScene" ? 1 : 0);
        // Null when the next screen is home. In the two other cases the player has to land on the
        // terms and not on the advertising page.
        if (auto* privacy = screenLayer<PrivacyScene>()) {
            EXPECT_FALSE(privacy->startsWithAdConsent()) << "the terms page";
        }
        EXPECT_TRUE(recordSinceMark("analytics.event").empty());
    }
    // Later tests open screens that depend on these, so the last case's pending terms must not
    // stay in the store.
    store()->setBoolForKey("show_terms", false);
    Game::getInstance()->homeReached = 1;
}

// ---- home ----------------------------------------------------------------------------------

TEST(Screens, HomePlayLeadsWhereThePlayerIsDue)
{
    struct Case {
        const char* name;
        int position;
        bool sheetPresent;
        const char* next;
    };
    // 99 is the last position played from the bundle, and from 100 on a downloaded pack is needed.
    // Position 800 lies past the last puzzle, so it leads to the completed screen and not to a
    // download.
    for (const Case& c : {Case{"99, whatever the folder holds", 99, false, "GameScene"},
                          Case{"100, nothing downloaded", 100, false, "DownloadLevelsScene"},
                          Case{"100, its pack present", 100, true, "GameScene"},
                          Case{"800, all solved", 800, false, "GameCompletedScene"}}) {
        SCOPED_TRACE(c.name);
        emptyWritable();
        setPlayer(c.position);
        if (c.sheetPresent) {
            placePackSheets(c.position);
        }
        show(HomeScene::createScene());
        auto* home = screenLayer<HomeScene>();
        ASSERT_NE(home, nullptr);
        // Drops the calls made while the screen opened, so the haptic found below belongs to the
        // tap.
        bridge().take();
        tapNode(home->playButton());
        settle();
        EXPECT_EQ(runningScreen(), c.next);
        EXPECT_EQ(director()->getSceneStackSize(), 1) << "replaced, not pushed";
        EXPECT_TRUE(contains(bridge().take(), "haptic 1"));
    }
    emptyWritable();

    setPlayer(5);
    show(HomeScene::createScene());
    Scene* homeScene = director()->getRunningScene();
    EXPECT_EQ(homeScene->getTag(), HomeScene::kSceneTag);
    EXPECT_TRUE(contains(bridge().take(), "hideBannerAd"));
    // The shop is pushed, not swapped in: the stack grows to 2 and a pop returns to the same home
    // scene object.
    tapNode(screenLayer<HomeScene>()->coinsButton());
    settle();
    EXPECT_EQ(runningScreen(), "ShopScene");
    EXPECT_EQ(director()->getSceneStackSize(), 2);
    director()->popScene();
    run(0.1);
    EXPECT_EQ(director()->getRunningScene(), homeScene);
}

TEST(Screens, HomeSoundSwitch)
{
    setPlayer(5, 50, true);
    show(HomeScene::createScene());
    auto* home = screenLayer<HomeScene>();
    ASSERT_TRUE(showsFrame(home->soundButton(), "sound.png"));
    struct Step {
        bool on;
        const char* frame;
        int sounds;
    };
    for (const Step& step : {Step{false, "sound-off.png", 0}, Step{true, "sound.png", 1}}) {
        SCOPED_TRACE(step.frame);
        // The check below takes the difference of two counts, so an older sound that ended between
        // them would spoil it.
        quiet();
        const int before = playing();
        tapNode(home->soundButton());
        EXPECT_EQ(Game::getInstance()->isSoundOn(), step.on);
        // The default is the opposite of the expected value, so a key that was not written fails
        // the check.
        EXPECT_EQ(store()->getBoolForKey("sound", !step.on), step.on);
        EXPECT_TRUE(showsFrame(home->soundButton(), step.frame));
        EXPECT_EQ(playing() - before, step.sounds) << "the click only when switched on";
    }
    // A screen built while the sound is off has to start with the right picture, not only change
    // it on a tap.
    setPlayer(5, 50, false);
    show(HomeScene::createScene());
    EXPECT_TRUE(showsFrame(screenLayer<HomeScene>()->soundButton(), "sound-off.png"));
}

// The stored flag works once: the first home screen opens the shop and clears it, so the second
// one stays. Reading it back with true as default also fails if the key was removed instead of set
// to false.
TEST(Screens, HomeOpensTheShopOnceForAStoredSale)
{
    setPlayer(5);
    store()->setBoolForKey("start-with-sale", true);
    show(HomeScene::createScene());
    settle();
    EXPECT_EQ(runningScreen(), "ShopScene");
    EXPECT_FALSE(store()->getBoolForKey("start-with-sale", true));
    director()->popScene();
    run(0.1);
    EXPECT_EQ(runningScreen(), "HomeScene");
    show(HomeScene::createScene());
    settle();
    EXPECT_EQ(runningScreen(), "HomeScene");
}

// ---- shop ----------------------------------------------------------------------------------

TEST(Screens, ShopRowsGiveTheirCoinsAndRemoveAds)
{
    struct Case {
        int row;
        bool sale;
        int coins;
        bool adsOff;
    };
    // A sale doubles the coins of each row, for example 250 to 500 for row 2. Row 1 leaves the ads
    // on, with or without a sale; rows 2 to 5 turn them off.
    const Case cases[] = {{1, false, 100, false}, {2, false, 250, true},  {3, false, 750, true},
                          {4, false, 2000, true}, {5, false, 5000, true}, {1, true, 200, false},
                          {2, true, 500, true},   {3, true, 1500, true},  {4, true, 4000, true},
                          {5, true, 10000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << (c.sale ? " in a sale" : ""));
        // Rows 2 to 5 store the ads as off, so they are switched on again before each case;
        // otherwise row 1 could not show that it leaves them alone.
        store()->setBoolForKey("ad", true);
        c.sale ? saleEndingIn(7200) : noSale();
        setPlayer(5, 40);
        show(plainScene("below"));
        director()->pushScene(ShopScene::createScene());
        run(0.1);
        auto* shop = screenLayer<ShopScene>();
        ASSERT_NE(shop, nullptr);
        EXPECT_EQ(shop->isSaleModeShown(), c.sale);
        tapNode(shop->row(c.row));
        // Read straight after the tap with no frames between, so the coins, the store and the
        // label must all be up to date when the tap returns.
        EXPECT_EQ(Game::getInstance()->getCoins(), 40 + c.coins);
        EXPECT_EQ(store()->getIntegerForKey("coins", 0), 40 + c.coins);
        EXPECT_EQ(labelText(shop->coinsLabel()), Game::getInstance()->formatNumber(40 + c.coins));
        EXPECT_EQ(Game::getInstance()->isAdsOn(), !c.adsOff);
        EXPECT_EQ(store()->getBoolForKey("ad", true), !c.adsOff);
        EXPECT_EQ(runningScreen(), "ShopScene") << "the shop stays";
    }
    // The last case leaves a running sale and the ads off; both are undone for the tests that
    // follow.
    noSale();
    store()->setBoolForKey("ad", true);
    setPlayer(5);
}

TEST(Screens, ShopSaleArtAndCountdown)
{
    struct Case {
        const char* name;
        long long secondsLeft;
        bool saleArt;
        const char* countdown;
        int rowOneCoins;
    };
    // The countdown ends ten minutes before the sale does: 700 - 600 = 100 seconds reads 01:40.
    // With 125 minutes and 7 seconds to go, only the last two digits of the minutes are shown,
    // hence 25:07.
    for (const Case& c : {Case{"700 s left", 700, true, "01:40", 200},
                          Case{"over 100 minutes", 600 + 125 * 60 + 7, true, "25:07", 200},
                          Case{"the last ten minutes", 600, false, "", 200},
                          Case{"over", -5, false, "", 100}}) {
        SCOPED_TRACE(c.name);
        // The wait for a fresh second is spent only where the countdown's text is compared.
        saleEndingIn(c.secondsLeft, c.saleArt);
        setPlayer(5, 0);
        show(plainScene("below"));
        director()->pushScene(ShopScene::createScene());
        run(0.05);
        auto* shop = screenLayer<ShopScene>();
        ASSERT_NE(shop, nullptr);
        EXPECT_EQ(shop->isSaleModeShown(), c.saleArt);
        EXPECT_EQ(shop->countdownLabel()->isVisible(), c.saleArt);
        if (c.saleArt) {
            EXPECT_EQ(labelText(shop->countdownLabel()), c.countdown);
        }
        EXPECT_TRUE(showsFrame(shop->title(), c.saleArt ? "sale-title.png" : "buy-coins-title.png"));
        for (int n = 1; n <= ShopScene::kRows; ++n) {
            const std::string frame = (c.saleArt ? "sale-sku" : "coins-sku") + std::to_string(n) + ".png";
            EXPECT_TRUE(showsFrame(shop->packImage(n), frame.c_str())) << frame;
            // In a sale the pack pictures stand in the middle of the 640 wide design; otherwise
            // they stand 50 units further left.
            EXPECT_FLOAT_EQ(shop->packImage(n)->getPositionX(), c.saleArt ? 320 : 270);
        }
        tapNode(shop->row(1));
        EXPECT_EQ(Game::getInstance()->getCoins(), c.rowOneCoins);
    }
    noSale();
}

// The completed screen stays on the stack under the shop, so its label must follow a purchase made
// above it: 50 coins plus row 1's 100 outside a sale make 150.
TEST(Screens, ShopBackButtonAndBackKeyPopWithTheScreenBelowUpToDate)
{
    for (const char* how : {"button", "key"}) {
        SCOPED_TRACE(how);
        setPlayer(800, 50);
        show(GameCompletedScene::createScene());
        auto* completed = screenLayer<GameCompletedScene>();
        ASSERT_NE(completed, nullptr);
        Scene* below = director()->getRunningScene();
        tapNode(completed->coinsButton());
        settle();
        auto* shop = screenLayer<ShopScene>();
        ASSERT_NE(shop, nullptr);
        tapNode(shop->row(1));
        std::string(how) == "button" ? tapNode(shop->backButton()) : backKey();
        run(0.1);
        EXPECT_EQ(director()->getRunningScene(), below);
        EXPECT_EQ(director()->getSceneStackSize(), 1);
        EXPECT_EQ(labelText(completed->coinsLabel()), "150");
    }
}

// ---- game completed ------------------------------------------------------------------------

TEST(Screens, GameCompletedLeadsHomeOrToTheShop)
{
    // The button and the back key must do the same, down to the banner being hidden and the
    // full-screen ad being asked for.
    for (const char* how : {"button", "key"}) {
        SCOPED_TRACE(how);
        setPlayer(800);
        show(GameCompletedScene::createScene());
        auto* completed = screenLayer<GameCompletedScene>();
        bridge().take();
        std::string(how) == "button" ? tapNode(completed->backButton()) : backKey();
        settle();
        EXPECT_EQ(runningScreen(), "HomeScene");
        const std::vector<std::string> calls = bridge().take();
        EXPECT_TRUE(contains(calls, "hideBannerAd"));
        EXPECT_TRUE(contains(calls, "showFullscreenAd PUZZLE_EXIT"));
    }

    // Class 4 stands its texts at class 3's heights, under the deeper top bar.
    show(GameCompletedScene::createScene());
    auto* completed = screenLayer<GameCompletedScene>();
    const float h = director()->getVisibleSize().height;
    // The visible height is 1280 here, so the top row stands at 1170.
    EXPECT_FLOAT_EQ(completed->backButton()->getPositionY(), h - 110);
    EXPECT_FLOAT_EQ(completed->coinsLabel()->getPositionY(), h - 110);
    EXPECT_FLOAT_EQ(completed->titleLabel()->getPositionY(), 940);
    EXPECT_FLOAT_EQ(completed->subtitleLabel()->getPositionY(), 840);
    EXPECT_FLOAT_EQ(completed->messageLabel()->getPositionY(), 680);
}

// ---- side menu -----------------------------------------------------------------------------

namespace {

// The menu as the gameplay screen places it: anchored top left just outside the right edge.
SideMenu* menuOnAScene()
{
    // The scene's name is what makes runningScreen report it as the gameplay screen.
    Scene* scene = plainScene("GameScene");
    auto* overlay = LayerColor::create(Color4B(0, 0, 0, 0));
    scene->addChild(overlay);
    show(scene);
    SideMenu* menu = SideMenu::create();
    menu->setAnchorPoint(Vec2(0, 1));
    // With the anchor at the top left, x = 640 puts the whole panel just past the right edge,
    // which is the hidden position the tests compare with.
    menu->setPosition(Vec2(640, director()->getVisibleSize().height + 150));
    overlay->addChild(menu);
    menu->setOverlay(overlay);
    return menu;
}

} // namespace

// Follows the panel between x = 640 (hidden) and x = 100 (shown), and checks that an entry's
// action waits until the panel has slid out.
TEST(Screens, SideMenuSlidesAndPerformsAfterTheSlide)
{
    setPlayer(5);
    store()->setBoolForKey("consent_dialog_shown", false);
    SideMenu* menu = menuOnAScene();
    ASSERT_NE(menu, nullptr);
    bridge().take();
    menu->show();
    // Both calls come as the slide starts, before a single frame has run.
    EXPECT_EQ(bridge().take(), (std::vector<std::string>{"haptic 1", "hideBannerAd"}));
    run(0.3);
    EXPECT_FLOAT_EQ(menu->getPositionX(), 100);
    EXPECT_TRUE(menu->isShown());
    // Showing a panel that is already in must neither move it nor repeat the haptic or the banner
    // call.
    menu->show();
    run(0.3);
    EXPECT_TRUE(bridge().take().empty()) << "shown already";
    EXPECT_FLOAT_EQ(menu->getPositionX(), 100);

    tapNode(menu->entry("close"));
    EXPECT_EQ(bridge().take(), (std::vector<std::string>{"haptic 1"}));
    run(0.3);
    EXPECT_FLOAT_EQ(menu->getPositionX(), 640);
    EXPECT_FALSE(menu->isShown());
    EXPECT_EQ(runningScreen(), "GameScene") << "closing performs nothing";

    // Hiding a hidden panel still stores the entry's name but performs nothing. If it acted on
    // that name, a review request would turn up in the calls.
    menu->hide("rate");
    run(0.3);
    EXPECT_EQ(menu->getName(), "rate");
    EXPECT_TRUE(bridge().take().empty()) << "hidden already: only the name is kept";

    struct Case {
        const char* entry;
        std::vector<std::string> calls;
        const char* screen;
    };
    for (const Case& c : {Case{"buy_coins", {"hideBannerAd"}, "ShopScene"}, Case{"rate", {"requestReview"}, "GameScene"},
                          Case{"more_apps", {"openDeveloperPage"}, "GameScene"}}) {
        SCOPED_TRACE(c.entry);
        show(plainScene("GameScene"));
        menu = menuOnAScene();
        menu->show();
        run(0.3);
        bridge().take();
        markRecord();
        tapNode(menu->entry(c.entry));
        // Taken at once after the tap, this list holds the haptic alone; the entry's own call has
        // to appear only in the next list, after the slide.
        EXPECT_EQ(bridge().take(), (std::vector<std::string>{"haptic 1"})) << "nothing before the slide ends";
        run(0.25);
        EXPECT_EQ(bridge().take(), c.calls);
        settle();
        EXPECT_EQ(runningScreen(), c.screen);
        if (std::string(c.entry) == "more_apps") {
            EXPECT_EQ(recordSinceMark("app.openURL", {"url"}),
                      (std::vector<std::string>{"app.openURL url=https://127.0.0.1:9/developer/plovix"}));
        }
    }
}

// The sound entry differs from the others: it acts at once and leaves the panel where it is.
TEST(Screens, SideMenuSoundSwitchKeepsThePanelIn)
{
    setPlayer(5, 50, true);
    SideMenu* menu = menuOnAScene();
    menu->show();
    run(0.3);
    ui::ImageView* sound = menu->entry("sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getTextureFile(), "menu_sound_on.png");
    struct Step {
        bool on;
        const char* image;
        int sounds;
    };
    for (const Step& step : {Step{false, "menu_sound_off.png", 0}, Step{true, "menu_sound_on.png", 1}}) {
        quiet();
        const int before = playing();
        tapNode(sound);
        EXPECT_EQ(Game::getInstance()->isSoundOn(), step.on);
        EXPECT_EQ(sound->getTextureFile(), step.image);
        EXPECT_EQ(playing() - before, step.sounds);
        // Longer than the slide takes, so a panel that had started to leave would be away from x =
        // 100 by now.
        run(0.5);
        EXPECT_TRUE(menu->isShown());
        EXPECT_FLOAT_EQ(menu->getPositionX(), 100);
    }
    setPlayer(5, 50, false);
    EXPECT_EQ(menuOnAScene()->entry("sound")->getTextureFile(), "menu_sound_off.png");
    setPlayer(5);
}

TEST(Screens, SideMenuLayoutAndTheDataEntry)
{
    setPlayer(5);
    GLView* view = director()->getOpenGLView();
    struct Entry {
        const char* name;
        float offsetFromTop;
    };
    // Distances below the reference height computed in the loop. The data entry comes last, so
    // leaving it out moves none of the others.
    const Entry entries[] = {{"close", 100}, {"buy_coins", 150}, {"more_apps", 195},
                             {"rate", 240},  {"sound", 285},     {"data", 330}};
    for (const float designHeight : {1280.0f, 1136.0f}) {
        for (const bool consentShown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "640 x " << designHeight << (consentShown ? ", consent shown" : ""));
            view->setDesignResolutionSize(640, designHeight, ResolutionPolicy::STRETCH);
            // Has to be stored before the menu is made, because the menu decides while it is built
            // whether it gets a data entry.
            store()->setBoolForKey("consent_dialog_shown", consentShown);
            SideMenu* menu = menuOnAScene();
            // On the 1280 high design the entries sit 50 units lower. The close entry is then 150
            // below the panel's top, against 100 on the 1136 high one.
            const float top = menu->getContentSize().height - (designHeight == 1280 ? 50 : 0);
            for (const Entry& e : entries) {
                const bool built = std::string(e.name) != "data" || consentShown;
                ui::ImageView* button = menu->entry(e.name);
                ASSERT_EQ(button != nullptr, built) << e.name;
                if (button) {
                    EXPECT_FLOAT_EQ(button->getPositionY(), top - e.offsetFromTop) << e.name;
                    EXPECT_FLOAT_EQ(button->getPositionX(), 75) << e.name;
                }
            }
            if (consentShown) {
                EXPECT_EQ(menu->entry("data")->getTextureFile(), "menu_data_settings.png");
            }
        }
    }
    // The view is shared, so the design size is put back before anything else is laid out.
    view->setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);

    // The data entry leads to the data settings over the screen that holds the menu.
    store()->setBoolForKey("consent_dialog_shown", true);
    SideMenu* menu = menuOnAScene();
    Scene* gameplay = director()->getRunningScene();
    menu->show();
    run(0.3);
    // The 0.2 seconds after this tap cover the panel's slide, and settle() then covers the change
    // of screen it leads to.
    tapNode(menu->entry("data"));
    run(0.2);
    settle();
    EXPECT_EQ(runningScreen(), "DataSettingsScene");
    EXPECT_EQ(director()->getSceneStackSize(), 2);
    tapNode(screenLayer<DataSettingsScene>()->backButton());
    run(0.1);
    EXPECT_EQ(director()->getRunningScene(), gameplay);
    store()->setBoolForKey("consent_dialog_shown", false);
}

// ---- data settings -------------------------------------------------------------------------

TEST(Screens, DataSettingsBackMyDataAndChangeConsent)
{
    setPlayer(5);
    // Done twice, because going back must leave the stack ready for another visit, with one scene
    // on it each time.
    for (int visit = 0; visit < 2; ++visit) {
        show(plainScene("GameScene"));
        Scene* gameplay = director()->getRunningScene();
        screen::pushForward(DataSettingsScene::createScene());
        settle();
        ASSERT_EQ(runningScreen(), "DataSettingsScene");
        tapNode(screenLayer<DataSettingsScene>()->backButton());
        run(0.1);
        EXPECT_EQ(director()->getRunningScene(), gameplay) << "the very screen below";
        EXPECT_EQ(director()->getSceneStackSize(), 1);
    }

    struct Case {
        const char* idfa;
        const char* expectedIdfa;
    };
    // A null identifier means the variable is unset, and the address then carries NOT_AVAILABLE. A
    // lower-case identifier has to arrive in upper case.
    for (const Case& c : {Case{nullptr, "NOT_AVAILABLE"},
                          Case{"6d2b3f4a-0c1e-4f5a-9b8c-7d6e5f4a3b2c", "6D2B3F4A-0C1E-4F5A-9B8C-7D6E5F4A3B2C"}}) {
        SCOPED_TRACE(c.expectedIdfa);
        c.idfa ? ::setenv("HOST_IDFA", c.idfa, 1) : ::unsetenv("HOST_IDFA");
        show(DataSettingsScene::createScene());
        auto* settings = screenLayer<DataSettingsScene>();
        // Marked after the screen is up, so the one address in the record comes from the tap.
        markRecord();
        tapNode(settings->myDataRow());
        settle();
        EXPECT_EQ(recordSinceMark("app.openURL", {"url"}),
                  (std::vector<std::string>{std::string("app.openURL url=https://127.0.0.1:1/data-request?ddnaid=NOT_AVAILABLE&idfa=") +
                                            c.expectedIdfa + "&fbid=NOT_AVAILABLE&package=org.kite.plovix&os=IOS"}));
        EXPECT_EQ(screenLayer<DataSettingsScene>(), settings) << "the screen stays";
    }
    ::unsetenv("HOST_IDFA");

    // Values that would break the query are encoded; keys and their order stay.
    EXPECT_EQ(SocialShareHelper::dataRequestAddress("https://h/r", "A&idfa=B", "org.x y/z?"),
              "https://h/r?ddnaid=NOT_AVAILABLE&idfa=A%26idfa%3DB&fbid=NOT_AVAILABLE&package=org.x%20y%2Fz%3F&os=IOS");
    // An empty identifier is written like an unknown one, so the key does not end up without a
    // value.
    EXPECT_EQ(SocialShareHelper::dataRequestAddress("https://h/r", "", "org.kite.plovix"),
              "https://h/r?ddnaid=NOT_AVAILABLE&idfa=NOT_AVAILABLE&fbid=NOT_AVAILABLE&package=org.kite.plovix&os=IOS");

    show(DataSettingsScene::createScene());
    tapNode(screenLayer<DataSettingsScene>()->changeConsentRow());
    settle();
    ASSERT_EQ(runningScreen(), "PrivacyScene");
    // From here the player goes straight to the advertising question and does not see the terms
    // first.
    EXPECT_TRUE(screenLayer<PrivacyScene>()->startsWithAdConsent());
}

// Gameplay, its side menu's data entry, "Change Consent", an answer, home: three times over.
// Each gameplay screen left that way goes for good, and the caches keep the one puzzle's sheets.
TEST(Screens, ChangeConsentLeavesNoGameplayScreenBehind)
{
    setPlayer(5);
    // Without this flag the side menu has no data entry to tap.
    store()->setBoolForKey("consent_dialog_shown", true);
    show(HomeScene::createScene());
    std::vector<GameScene*> played; // each held here too, so its count tells whether anything else holds it
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        tapNode(screenLayer<HomeScene>()->playButton());
        settle();
        run(1.1); // the puzzle's sheets load a second after it is set up
        GameScene* gameplay = screenLayer<GameScene>();
        ASSERT_NE(gameplay, nullptr);
        // The extra reference keeps the object alive after its screen has gone, so its count can
        // still be read at the end.
        gameplay->retain();
        played.push_back(gameplay);
        tapNode(gameplay->nodes().menuButton);
        run(0.3);
        ASSERT_NE(gameplay->nodes().sideMenu, nullptr);
        tapNode(gameplay->nodes().sideMenu->entry("data"));
        run(0.2);
        settle();
        ASSERT_EQ(runningScreen(), "DataSettingsScene");
        tapNode(screenLayer<DataSettingsScene>()->changeConsentRow());
        settle();
        ASSERT_EQ(runningScreen(), "PrivacyScene");
        // Rounds 0 and 2 accept and round 1 declines, so both answers are covered on the way home.
        tapNode(screenLayer<PrivacyScene>()->button(round == 1 ? "decline" : "accept"));
        settle();
        ASSERT_EQ(runningScreen(), "HomeScene");
    }
    EXPECT_EQ(director()->getSceneStackSize(), 1);
    // A count of 1 is the reference taken above and nothing else. Anything higher means that a
    // scene, a timer or a listener still holds that gameplay screen.
    EXPECT_EQ(std::count_if(played.begin(), played.end(), [](GameScene* s) { return s->getReferenceCount() > 1; }), 0)
        << "gameplay screens still held";
    // Balances the retain of each round; with the counts at 1, this frees the screens.
    for (GameScene* gameplay : played) {
        gameplay->release();
    }

    // The puzzle's sheets, once each.
    LevelHelper* levels = LevelHelper::getInstance();
    // The cache's dump is searched line by line for the sheets' path. Three visits that each kept
    // their own copies would give three times the expected number.
    const std::string folder = "animations/" + levels->getString(5, "folder") + "/sheet";
    std::istringstream cached(director()->getTextureCache()->dumpDebugInfo());
    int sheets = 0;
    for (std::string line; std::getline(cached, line);) {
        sheets += line.find(folder) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(sheets, levels->getInt(5, "sheets"));
    store()->setBoolForKey("consent_dialog_shown", false);
}

// ---- download ------------------------------------------------------------------------------

namespace {

// The screen belongs to its scene, so the returned pointer is good only until that scene is
// replaced. The calls made while opening are dropped.
DownloadLevelsScene* downloadScreen(int position)
{
    setPlayer(position);
    show(DownloadLevelsScene::createScene());
    bridge().take();
    return screenLayer<DownloadLevelsScene>();
}

// Builds the call in the form the bridge watch notes it: the archive's address, the folder to
// unpack into and the pack's name, separated by spaces.
std::string downloadCall(const char* base, const char* archive, const char* id)
{
    return std::string("fileDownloadAndUnZip ") + base + "/" + archive + " " + writable() + " " + id;
}

} // namespace

TEST(Screens, DownloadAsksTheServersInTurn)
{
    // With downloads held, no transfer reports anything and the progress comes from postProgress
    // alone.
    bridge().holdDownloads = true;
    // The servers alternate with each attempt, starting from this value: first the second server,
    // then the first one for the retry, then the second again for position 799.
    store()->setIntegerForKey("cdn-counter", 1);
    DownloadLevelsScene* download = downloadScreen(100);
    ASSERT_NE(download, nullptr);
    tapNode(download->downloadButton());
    EXPECT_EQ(bridge().take(), (std::vector<std::string>{downloadCall(kBase2, "pack1_v2.zip", "pack1")}))
        << "the first attempt goes to the second server";
    EXPECT_TRUE(download->isDownloading());
    EXPECT_EQ(download->packName(), "pack1");
    EXPECT_TRUE(showsFrame(download->downloadButton(), "download-more-disabled.png"));

    // Every tap is ignored while it runs, back included.
    for (Sprite* button : {download->backButton(), download->coinsButton(), download->downloadButton()}) {
        // Settling after each tap gives a wrongly accepted one time to change the screen before
        // the check.
        tapNode(button);
        settle();
        EXPECT_EQ(screenLayer<DownloadLevelsScene>(), download);
    }
    EXPECT_TRUE(bridge().take().empty());

    postProgress(40);
    EXPECT_FLOAT_EQ(download->progressBar()->getPercentage(), 40);
    // A failure has to undo the whole downloading state in one go: the flag, the bar and the
    // button's picture, as well as raising the alert.
    postProgress(-1);
    EXPECT_FALSE(download->isDownloading());
    EXPECT_FLOAT_EQ(download->progressBar()->getPercentage(), 0);
    EXPECT_TRUE(showsFrame(download->downloadButton(), "download-more.png"));
    EXPECT_EQ(visibleAlertText(), "Error|An error has been occurred while downloading data!");
    // The alert is answered before the button is tapped again, as a player would have to do.
    host::ui::tapAlertButton(0);
    run(0.1);
    tapNode(download->downloadButton());
    EXPECT_EQ(bridge().take(), (std::vector<std::string>{downloadCall(kBase1, "pack1_v2.zip", "pack1")}))
        << "the retry goes to the first";

    postProgress(-1);
    host::ui::tapAlertButton(0);
    download = downloadScreen(799);
    tapNode(download->downloadButton());
    EXPECT_EQ(bridge().take(), (std::vector<std::string>{downloadCall(kBase2, "pack7_v1.zip", "pack7")}));
    postProgress(-1);
    host::ui::tapAlertButton(0);

    // Position 50 is played from the bundle, so there is no pack to fetch and the tap must start
    // nothing.
    download = downloadScreen(50);
    tapNode(download->downloadButton());
    EXPECT_TRUE(bridge().take().empty());
    EXPECT_FALSE(download->isDownloading());
    // The watch is shared between tests, so holding is switched off again.
    bridge().holdDownloads = false;
}

TEST(Screens, DownloadProgressValues)
{
    bridge().holdDownloads = true;
    struct Case {
        const char* name;
        std::vector<int> progress;
        float bar;
        const char* screen;
    };
    // Only exactly 100 finishes and only exactly -1 fails; the rest is clamped to 0..99.
    for (const Case& c : {Case{"done at once", {100}, 0, "GameScene"},
                          Case{"done after progress", {10, 55, 100}, 55, "GameScene"},
                          Case{"above 100", {30, 150}, 99, "DownloadLevelsScene"},
                          Case{"below -1", {30, -7}, 0, "DownloadLevelsScene"},
                          Case{"99", {99}, 99, "DownloadLevelsScene"}}) {
        SCOPED_TRACE(c.name);
        DownloadLevelsScene* download = downloadScreen(100);
        tapNode(download->downloadButton());
        // Needed for the cases that end in play: without its sheets the gameplay screen would give
        // way to the download screen again, and 100 would look as if it had not finished.
        placePackSheets(100); // as the downloader leaves them
        for (int p : c.progress) {
            postProgress(p);
        }
        // The bar is read before settle(), while the screen is sure to exist. The final 100 does
        // not move it, so 10, 55, 100 leaves it at 55, and 100 alone leaves it at 0.
        EXPECT_FLOAT_EQ(download->progressBar()->getPercentage(), c.bar);
        // Even -7 brings no alert, as it is treated as a progress of 0 and not as a failure.
        EXPECT_EQ(visibleAlertText(), "");
        settle();
        EXPECT_EQ(runningScreen(), c.screen);
    }
    emptyWritable();
    bridge().holdDownloads = false;
}

TEST(Screens, DownloadBackAndShop)
{
    for (const char* how : {"button", "key"}) {
        SCOPED_TRACE(how);
        DownloadLevelsScene* download = downloadScreen(100);
        std::string(how) == "button" ? tapNode(download->backButton()) : backKey();
        settle();
        EXPECT_EQ(runningScreen(), "HomeScene");
        const std::vector<std::string> calls = bridge().take();
        EXPECT_TRUE(contains(calls, "hideBannerAd"));
        EXPECT_TRUE(contains(calls, "showFullscreenAd PUZZLE_EXIT"));
    }

    DownloadLevelsScene* download = downloadScreen(100);
    EXPECT_EQ(labelText(download->coinsLabel()), "50");
    tapNode(download->coinsButton());
    settle();
    // Row 3 adds 750 to the 50 coins, which makes the 800 expected on the download screen that
    // waited below.
    tapNode(screenLayer<ShopScene>()->row(3));
    tapNode(screenLayer<ShopScene>()->backButton());
    run(0.1);
    EXPECT_EQ(screenLayer<DownloadLevelsScene>(), download);
    EXPECT_EQ(labelText(download->coinsLabel()), "800");
    // Row 3 also turned the ads off in the store.
    store()->setBoolForKey("ad", true);
}

// A pack whose sheet list is there but whose first sheet's picture is not: home sends the
// player to the gameplay screen, which asks for its banner and gives way to the download
// screen. The banner goes with it.
TEST(Screens, TheGameplayScreenTakesItsBannerWhenItGivesWayToTheDownload)
{
    emptyWritable();
    setPlayer(100);
    placePackSheets(100);
    // Only the picture goes and the list stays, so the home screen takes the pack as present and
    // the gameplay screen is the one to find it incomplete.
    std::filesystem::remove(writable() + LevelHelper::getInstance()->getString(100, "folder") + "/sheet0.png");
    show(HomeScene::createScene());
    ASSERT_FALSE(screenLayer<HomeScene>()->isPackMissing());
    bridge().take();
    tapNode(screenLayer<HomeScene>()->playButton());
    settle();
    run(1.0); // past the time a banner takes to load
    EXPECT_EQ(runningScreen(), "DownloadLevelsScene");
    // Keeps the showing and hiding calls in their order and drops the rest. What counts is that
    // the first one shows and the last one hides.
    std::vector<std::string> banner;
    for (const std::string& call : bridge().take()) {
        if (call.find("BannerAd") != std::string::npos) {
            banner.push_back(call);
        }
    }
    ASSERT_FALSE(banner.empty());
    EXPECT_EQ(banner.front(), "showBannerAd") << "the gameplay screen asked for it";
    EXPECT_EQ(banner.back(), "hideBannerAd");
    // The calls alone would not reveal a banner that finished loading after it was hidden, so the
    // view and the strip are checked as well.
    EXPECT_EQ(RootViewController::getRootView()->bannerView(), nullptr) << "no banner on the screen";
    EXPECT_EQ(director()->getNotificationNode(), nullptr) << "no banner strip";
    emptyWritable();
}

// ---- two fingers ---------------------------------------------------------------------------

namespace {

// The running screen's name, or the scene's name for a plain one.
std::string shownName()
{
    const std::string name = runningScreen();
    return name == "other" ? director()->getRunningScene()->getName() : name;
}

// The screen pushed over two plain ones, so that a pop too many shows the lowest instead of
// ending the game.
void pushOverTwo(const std::function<Scene*()>& screen)
{
    show(plainScene("lowest"));
    // Each push gets frames to take effect before the next one is made.
    director()->pushScene(plainScene("below"));
    run(1.0 / 30);
    director()->pushScene(screen());
    run(1.0 / 30);
}

} // namespace

// Two fingers lifted in the same frame are two taps; the screen leaves once all the same: the
// same screen comes, the stack is as deep, and the platform is asked what one finger asks.
TEST(Screens, TwoFingersLeaveAScreenOnce)
{
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<Node*()> first;
        std::function<Node*()> second; // none: the first again
        const char* shown;
        ssize_t depth;
    };
    // The entries are functions because each case is opened twice, and its nodes exist only after
    // that.
    const Case cases[] = {
        {"shop back", [] { pushOverTwo(ShopScene::createScene); },
         [] { return screenLayer<ShopScene>()->backButton(); }, {}, "below", 2},
        {"data settings back", [] { pushOverTwo(DataSettingsScene::createScene); },
         [] { return screenLayer<DataSettingsScene>()->backButton(); }, {}, "below", 2},
        {"game completed back",
         [] {
             setPlayer(800);
             show(GameCompletedScene::createScene());
         },
         [] { return screenLayer<GameCompletedScene>()->backButton(); }, {}, "HomeScene", 1},
        {"download back",
         [] {
             setPlayer(100);
             show(DownloadLevelsScene::createScene());
         },
         [] { return screenLayer<DownloadLevelsScene>()->backButton(); }, {}, "HomeScene", 1},
        {"home play", [] { show(HomeScene::createScene()); }, [] { return screenLayer<HomeScene>()->playButton(); }, {},
         "GameScene", 1},
        {"home coins", [] { show(HomeScene::createScene()); }, [] { return screenLayer<HomeScene>()->coinsButton(); },
         {}, "ShopScene", 2},
        {"privacy accept and decline", [] { show(PrivacyScene::createScene(1)); },
         [] { return screenLayer<PrivacyScene>()->button("accept"); },
         [] { return screenLayer<PrivacyScene>()->button("decline"); }, "HomeScene", 1},
    };
    emptyWritable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked[2];
        // The first pass records what a single finger asks of the platform; the second repeats the
        // case with two and must record the same list.
        for (int fingers = 1; fingers <= 2; ++fingers) {
            SCOPED_TRACE(fingers == 1 ? "one finger" : "two fingers");
            // Comes before open(), so the cases that need position 800 or 100 can still set it
            // themselves.
            setPlayer(5);
            c.open();
            settle();
            bridge().take();
            // The point is worked out before any touch, because the first tap may already start to
            // take the screen away.
            const Vec2 first = centreOf(c.first());
            if (fingers == 1) {
                tap(first.x, first.y);
            } else {
                tapFingers({first, c.second ? centreOf(c.second()) : first});
            }
            settle();
            EXPECT_EQ(shownName(), c.shown);
            // For the pushed screens the right depth is 2. A second pop would leave 1 and show
            // "lowest".
            EXPECT_EQ(director()->getSceneStackSize(), c.depth);
            asked[fingers - 1] = bridge().take();
        }
        EXPECT_EQ(asked[1], asked[0]);
    }

    // The side menu's entry taken with the gameplay screen's back: the screen goes home, and
    // the entry, due after the panel's slide, opens nothing over a screen that has gone.
    setPlayer(5);
    store()->setBoolForKey("consent_dialog_shown", false);
    show(GameScene::createScene());
    run(1.1);
    GameScene* gameplay = screenLayer<GameScene>();
    ASSERT_NE(gameplay, nullptr);
    tapNode(gameplay->nodes().menuButton);
    run(0.3);
    ASSERT_NE(gameplay->nodes().sideMenu, nullptr);
    tapFingers({centreOf(gameplay->nodes().backButton), centreOf(gameplay->nodes().sideMenu->entry("buy_coins"))});
    // Long enough for the slide to end, which is when the shop would open if the entry were still
    // carried out.
    run(0.3);
    settle();
    EXPECT_EQ(shownName(), "HomeScene");
    EXPECT_EQ(director()->getSceneStackSize(), 1);
}

// ---- a broken bundle -----------------------------------------------------------------------

namespace {

// The keys a tap on a screen could change.
std::string storedState()
{
    // Joined into one text such as "50 100 1 1": coins, position, sound and ads. Comparing it
    // before and after a tap covers the four keys at once.
    UserDefault* s = store();
    return std::to_string(s->getIntegerForKey("coins", 0)) + " " + std::to_string(s->getIntegerForKey("pos", 0)) + " " +
           std::to_string(s->getBoolForKey("sound", true)) + " " + std::to_string(s->getBoolForKey("ad", true));
}

// The bundle's sheets as if the frame were missing from the one that holds it: that sheet is
// loaded again from a copy without the frame, until the object goes.
class FrameLeftOut {
public:
    // Searches the sheets in turn and changes only the first one that holds the frame.
    explicit FrameLeftOut(const std::string& frame)
    {
        for (const char* sheet : {"game-0", "game-1", "game-2", "consent"}) {
            std::ifstream in(std::string(KITE_RESOURCE_BUNDLE) + "/" + sheet + ".plist");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The dots in the name are escaped so that they match only dots. The lazy match ends
            // at the first closing dict tag, which keeps the neighbouring entries, and [\s\S] lets
            // it run across line ends.
            const std::regex entry("<key>" + std::regex_replace(frame, std::regex("\\."), "\\.") +
                                   "</key>\\s*<dict>[\\s\\S]*?</dict>");
            if (!std::regex_search(text, entry)) {
                continue;
            }
            _sheet = sheet;
            _copy = _scratch.str() + "/" + _sheet + ".plist";
            std::ofstream(_copy) << std::regex_replace(text, entry, "");
            // The sheet's frames have to leave the cache first, because loading the shortened copy
            // over them would not take the unwanted frame away. The picture is still the bundle's
            // own.
            SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(_sheet + ".plist");
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_copy, _sheet + ".png");
            return;
        }
        // Reached when no sheet has the frame, such as after a misspelt name. _sheet stays empty
        // then, and the destructor has nothing to restore.
        ADD_FAILURE() << "no sheet holds " << frame;
    }
    ~FrameLeftOut()
    {
        if (!_sheet.empty()) {
            // The copy's frames go before the full sheet is loaded, so the cache ends up with the
            // bundle's frames again.
            SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(_copy);
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_sheet + ".plist", _sheet + ".png");
        }
    }
    // A copy of this object would restore the sheet a second time.
    FrameLeftOut(const FrameLeftOut&) = delete;
    FrameLeftOut& operator=(const FrameLeftOut&) = delete;

private:
    // Holds the shortened list. Members are destroyed after the destructor's body, so the file is
    // still there while the body refers to it.
    ScratchDir _scratch;
    std::string _sheet;
    std::string _copy;
};

// The bundle as a copy without the image file: every other entry linked into a scratch folder
// that stands for the bundle, the cached picture dropped, until the object goes.
class ImageLeftOut {
public:
    explicit ImageLeftOut(const std::string& file)
    {
        // Links are made instead of copies, so the large picture files are not duplicated for each
        // case.
        for (const auto& entry : std::filesystem::directory_iterator(KITE_RESOURCE_BUNDLE)) {
            if (entry.path().filename() != file) {
                std::filesystem::create_symlink(entry.path(), _scratch.path() / entry.path().filename());
            }
        }
        // A picture already in the cache would be used without looking at the bundle, and the
        // screen would not notice that the file is gone.
        Director::getInstance()->getTextureCache()->removeTextureForKey(file);
        host::setBundleDirectory(_scratch.str());
        // Paths found earlier point to the full bundle, so they are forgotten once the folder
        // changes. The destructor does the same on the way back, when they point into the scratch
        // folder.
        FileUtils::getInstance()->purgeCachedEntries();
    }
    ~ImageLeftOut()
    {
        host::setBundleDirectory("");
        FileUtils::getInstance()->purgeCachedEntries();
    }
    ImageLeftOut(const ImageLeftOut&) = delete;
    ImageLeftOut& operator=(const ImageLeftOut&) = delete;

private:
    ScratchDir _scratch;
};

// The screens' own lines that leave out an element of the name (the caches log their own too).
int linesNaming(const kite_test::LogCapture& log, const std::string& name)
{
    // Both parts must be in the line: the name alone would also count the caches' messages.
    return static_cast<int>(std::count_if(log.lines().begin(), log.lines().end(), [&](const std::string& line) {
        return line.find(name) != std::string::npos && line.find("left out") != std::string::npos;
    }));
}

} // namespace

TEST(Screens, AMissingFrameOrImageIsLeftOutLoggedOnceAndItsPlaceIgnoresTaps)
{
    // A case names the element to take away, the screen that would show it and the place to tap.
    struct Case {
        const char* frame; // or the image file
        std::function<Scene*()> make;
        const char* screen;
        Vec2 at; // where the element would be (class 4, 640 x 1280)
        int lines = 1; // one per element left out
        bool image = false; // an image file of the bundle rather than a sheet frame
    };
    // The positions repeat the screens' layout as numbers, for example 0.53 x 1280 = 678.4 for the
    // play button. The frame iap.png is used by all five shop rows and by both rows of the data
    // settings, hence 5 and 2 log lines.
    const Case cases[] = {
        {"play.png", HomeScene::createScene, "HomeScene", Vec2(320, 0.53f * 1280)},
        {"buy-coins.png", HomeScene::createScene, "HomeScene", Vec2(320, 0.4f * 1280)},
        {"sound.png", HomeScene::createScene, "HomeScene", Vec2(320, 0.2f * 1280)},
        {"iap.png", ShopScene::createScene, "ShopScene", Vec2(320, 850), 5},
        {"back.png", ShopScene::createScene, "ShopScene", Vec2(80, 1280 - 110)},
        {"coins.png", GameCompletedScene::createScene, "GameCompletedScene", Vec2(320, 1280 - 110)},
        {"download-more.png", DownloadLevelsScene::createScene, "DownloadLevelsScene", Vec2(320, 420)},
        {"iap.png", DataSettingsScene::createScene, "DataSettingsScene", Vec2(320, 0.55f * 1280), 2},
        {"game-bg.jpg", HomeScene::createScene, "HomeScene", Vec2(10, 20), 1, true},
        // The shop lays its rows out by the background's scale.
        {"game-bg.jpg", ShopScene::createScene, "ShopScene", Vec2(10, 20), 1, true},
    };
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " on " + c.screen);
        // Position 100 with an empty folder gives the download button something to fetch. At a
        // position without a pack a tap would do nothing anyway, and the check would prove little.
        setPlayer(100);
        emptyWritable();
        bridge().holdDownloads = true;
        // At most one of the two is filled. Both end with the loop's turn, so the bundle is whole
        // again before the next case.
        std::optional<FrameLeftOut> frameLeftOut;
        std::optional<ImageLeftOut> imageLeftOut;
        if (c.image) {
            imageLeftOut.emplace(c.frame);
            // Makes sure the set-up worked; if the element could still be found, the rest of the
            // case would test nothing.
            ASSERT_FALSE(FileUtils::getInstance()->isFileExist(c.frame));
        } else {
            frameLeftOut.emplace(c.frame);
            ASSERT_EQ(frames->getSpriteFrameByName(c.frame), nullptr);
        }
        const std::string before = storedState();
        {
            // Starts before the screen is made, as the lines are logged while it is built. It
            // covers the tap and the frames after it too, so an element reported a second time
            // would raise the count.
            kite_test::LogCapture log;
            show(c.make());
            bridge().take();
            tap(c.at.x, c.at.y);
            settle();
            EXPECT_EQ(linesNaming(log, c.frame), c.lines);
        }
        EXPECT_EQ(runningScreen(), c.screen);
        EXPECT_TRUE(bridge().take().empty());
        EXPECT_EQ(visibleAlertText(), "");
        EXPECT_EQ(storedState(), before);
        bridge().holdDownloads = false;
    }

    // The side menu leaves out its entry the same way.
    {
        // The braces end this object's life before the last check, which then confirms that the
        // destructor brought the frame back.
        FrameLeftOut leftOut("menu_rate.png");
        kite_test::LogCapture log;
        SideMenu* menu = menuOnAScene();
        EXPECT_EQ(menu->entry("rate"), nullptr);
        EXPECT_NE(menu->entry("sound"), nullptr);
        EXPECT_EQ(linesNaming(log, "menu_rate.png"), 1);
    }
    EXPECT_NE(frames->getSpriteFrameByName("menu_rate.png"), nullptr);
}

TEST(Screens, AnEmptyDataRequestAddressOpensNothing)
{
    kite_test::LogCapture log;
    markRecord();
    ::setenv("HOST_DATA_REQUEST_BASE", "", 1);
    // The address is emptied just for this call and set again before the checks, which need only
    // the record and the log.
    SocialShareHelper::sharedSocialShareHelper()->requestUserData();
    ::setenv("HOST_DATA_REQUEST_BASE", "https://127.0.0.1:1/data-request", 1);
    EXPECT_TRUE(recordSinceMark("app.openURL").empty());
    EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                            [](const std::string& line) { return line.find("HOST_DATA_REQUEST_BASE") != std::string::npos; }),
              1);
}

// On the wheel, in the second between the roll-again video's close (its close button tapped)
// and its payout, the wheel's continue closes the level-up and the back key then leaves: no
// hold is left from the ad's close or the payout's timer.
TEST(Screens, TheWheelAnswersAtEveryMomentAfterARollAgainClose)
{
    EnvOverride env;
    env.set("HOST_AD_CLOSE", "manual");
    // All three moments lie within the second before the payout: right after the close, about
    // halfway and shortly before the end.
    for (const double after : {0.0, 0.45, 0.9}) {
        SCOPED_TRACE(testing::Message() << after << " s after the close");
        setPlayer(10);
        store()->setBoolForKey("shown_10", false);
        show(GameScene::createScene());
        GameScene* game = screenLayer<GameScene>();
        ASSERT_NE(game, nullptr);
        // Looks the node up anew on each call and returns null when the level-up layer is gone, so
        // no pointer is kept across its removal.
        auto wheel = [game](const char* name) {
            Node* found = nullptr;
            if (Node* layer = game->nodes().levelUpLayer) {
                layer->enumerateChildren(std::string("//") + name, [&found](Node* node) {
                    found = node;
                    return true;
                });
            }
            return found;
        };
        // A button is tapped once it has grown to its size.
        auto grown = [&wheel](const char* name) {
            // The null check comes first, since the button may not have been made yet when the
            // waiting starts.
            return runUntil([&] { return wheel(name) && wheel(name)->getScale() >= 1; });
        };
        ASSERT_TRUE(grown("get_reward"));
        tapNode(wheel("get_reward"));
        ASSERT_TRUE(grown("roll_again"));
        ASSERT_TRUE(grown("continue"));
        markRecord();
        tapNode(wheel("roll_again"));
        // The end of the video and its close are separate events. After 0.2 seconds more the
        // second one must still be absent, so the close below is surely the tap's doing.
        ASSERT_TRUE(runUntil([] { return !recordSinceMark("ads.rewardedEnded").empty(); }));
        run(0.2);
        ASSERT_TRUE(recordSinceMark("ads.rewardedClosed").empty()) << "the ad waits for its close button";
        const host::ui::Rect close = host::ads::test::closeButtonFrame();
        const double scale = host::device::mainScreen().scale;
        // The frame is in points and the touch in pixels: a button at x = 300 and 40 wide has its
        // centre at 320, times the screen's scale. At scale 1, as here, the two are equal.
        const double x = (close.x + close.width / 2) * scale, y = (close.y + close.height / 2) * scale;
        // The close button belongs to the ad and not to the scene, so it is touched through the
        // host, with frames between pressing and lifting.
        host::test::touch(host::ui::Phase::Began, 1, x, y);
        run(0.05);
        host::test::touch(host::ui::Phase::Ended, 1, x, y);
        ASSERT_TRUE(runUntil([] { return !recordSinceMark("ads.rewardedClosed").empty(); }));
        run(after);
        // Guards the premise: once the payout has come, the tap below would no longer test the
        // time before it.
        ASSERT_TRUE(recordSinceMark("shell.videoCompleted").empty()) << "paid already";
        tapNode(wheel("continue"));
        EXPECT_EQ(game->nodes().levelUpLayer, nullptr);
        backKey();
        // Checked before settling, so the back key must have started the change at once. A
        // leftover hold would show here as an unchanged gameplay screen.
        EXPECT_TRUE(director()->isSceneSwitchPending() || runningScreen() == "transition") << runningScreen();
        settle();
        EXPECT_EQ(runningScreen(), "HomeScene");
    }
}

#endif
