/*
 * Drives PlatformBridge from both ends: requests of the game are compared with what a recording
 * platform side received, and callbacks of the platform with the notifications, coins, stored
 * values and scenes they lead to. The fixture installs its recorder in SetUp and takes it out in
 * TearDown, before the recorder is destroyed. A rewarded video passes through request, reward and
 * completion, with its placement kept in the store between them, so tests close the game at chosen
 * points and check what the next start finds.
 */
#include "game/GameTestSupport.h"
#include "game/PlatformBridge.h"
#include "game/PrivacyScene.h"
#include "game/SplashScene.h"
#include "scene/SceneTestSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringUtils.h"
#include "scene/nodes/LayerColor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace kite;

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// Writes one text per call, argument included, so a single vector comparison checks content,
// number and order. The field videoAvailable is the answer given to a request for a video.
class RecordingSide : public PlatformBridge::PlatformSide {
public:
    void showBannerAd() override { calls.push_back("showBanner"); }
    void hideBannerAd() override { calls.push_back("hideBanner"); }
    void showFullscreenAd(const std::string& placement) override { calls.push_back("interstitial " + placement); }
    bool showRewardedVideo(const std::string& placement) override
    {
        // Logged before the answer, so a refused request is recorded too.
        calls.push_back("rewarded " + placement);
        return videoAvailable;
    }
    void setConsent(bool consent) override { calls.push_back(consent ? "consent 1" : "consent 0"); }

    std::vector<std::string> calls;
    bool videoAvailable = true;
};

// Records what an observer of a notification saw while it ran.
class Observer : public Ref {
public:
    void seen(Ref* object)
    {
        // The object is a number packed into the pointer and must not be dereferenced. Going
        // through intptr_t keeps the sign, so -1 comes back as -1.
        objects.push_back(static_cast<int>(reinterpret_cast<intptr_t>(object)));
        // Reading the key inside the callback shows what is stored while observers run. The
        // default "?" tells a missing key from an empty one.
        placements.push_back(UserDefault::getInstance()->getStringForKey("video_placement", "?"));
    }
    std::vector<int> objects;
    std::vector<std::string> placements;
};

class PlatformBridgeTest : public kite_test::DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        GameHomeEnvironment::wipeGame();
        // A 1000 x 2000 pixel screen showing 500 x 1000 design units.
        view->setFrameSize(1000, 2000);
        // Both axes come out at a scale of 2, since 1000 / 500 and 2000 / 1000 are equal, and the
        // frame differs from the design size, so a mix-up of pixels and units shows.
        view->setDesignResolutionSize(500, 1000, ResolutionPolicy::STRETCH);
        PlatformBridge::setPlatformSide(&side);
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture, so the bridge has to let go of it before the
        // fixture is destroyed. The director gives up a strip that a test left behind for the same
        // reason: the next test must start without one.
        PlatformBridge::setPlatformSide(nullptr);
        director->setNotificationNode(nullptr);
        GameHomeEnvironment::closeGame();
        view->setFrameSize(640, 960);
        view->setDesignResolutionSize(640, 960, ResolutionPolicy::STRETCH);
        DirectorTest::TearDown();
    }

    void observe(Observer& observer, const char* name)
    {
        // The null last argument registers for the notification whatever object it is posted with.
        // That is needed here because the object carries the value and differs from post to post.
        __NotificationCenter::getInstance()->addObserver(&observer, KITE_CALLFUNCO_SELECTOR(Observer::seen), name,
                                                         nullptr);
    }

    RecordingSide side;
};

TEST_F(PlatformBridgeTest, StripCoversTheBannerPlusFourUnitsAndIsBuiltOnce)
{
    PlatformBridge::updateBannerStrip(320, 100);
    auto* strip = dynamic_cast<LayerColor*>(director->getNotificationNode());
    ASSERT_NE(strip, nullptr);
    // The strip spans the whole design width of 500 units, not the 320 passed for the banner.
    EXPECT_FLOAT_EQ(strip->getContentSize().width, 500);
    // A banner of 100 pixels on a 2000-pixel frame takes a twentieth of the height, which is 50 of
    // the 1000 design units; the extra 4 make 54.
    EXPECT_FLOAT_EQ(strip->getContentSize().height, 100.0f / 2000 * 1000 + 4);
    EXPECT_EQ(strip->getPosition(), Vec2(0, 0));
    EXPECT_EQ(strip->getColor(), Color3B(0, 0, 0));
    EXPECT_EQ(strip->getOpacity(), 255);

    PlatformBridge::updateBannerStrip(320, 250);
    EXPECT_EQ(director->getNotificationNode(), strip) << "a second banner keeps the strip it has";

    // A height of zero takes the strip away, and a repeat with no strip in place leaves it that
    // way.
    PlatformBridge::updateBannerStrip(320, 0);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    PlatformBridge::updateBannerStrip(320, 0);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
}

TEST_F(PlatformBridgeTest, ZeroFrameShowsNoStrip)
{
    // The strip's height comes from dividing by the frame height, so a frame of zero has no usable
    // result and must give no strip.
    view->setFrameSize(0, 0);
    PlatformBridge::updateBannerStrip(320, 100);
    EXPECT_EQ(director->getNotificationNode(), nullptr);
}

TEST_F(PlatformBridgeTest, RemovingAdsStoresTheFlagHidesTheBannerAndDropsTheStrip)
{
    PlatformBridge::updateBannerStrip(320, 100);
    ASSERT_NE(director->getNotificationNode(), nullptr);

    Game::getInstance()->removeAds();
    EXPECT_EQ(side.calls, std::vector<std::string>{"hideBanner"});
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("ad", true));

    // Without a platform side the game half still happens.
    PlatformBridge::setPlatformSide(nullptr);
    PlatformBridge::updateBannerStrip(320, 100);
    PlatformBridge::hideBannerAd();
    EXPECT_EQ(director->getNotificationNode(), nullptr);
    // Still the one call from removeAds(), as the detached recorder does not hear the second hide.
    EXPECT_EQ(side.calls.size(), 1u);
}

// Banners and interstitials stop once ads are removed, also after a restart; the player's own
// requests for rewarded videos go on.
TEST_F(PlatformBridgeTest, RemovedAdsShowNoBannerOrInterstitialButVideosStay)
{
    struct Case {
        const char* state;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> everything = {"showBanner", "interstitial PUZZLE_EXIT", "rewarded ROLL_AGAIN"};
    // The cases build on each other and must run in this order: the second removes the ads, and
    // the third closes the game so that the removal has to come back from the store.
    for (const Case& c : {Case{"ads on", everything}, Case{"removed", {"rewarded ROLL_AGAIN"}},
                          Case{"removed, restarted", {"rewarded ROLL_AGAIN"}}}) {
        SCOPED_TRACE(c.state);
        const std::string state = c.state;
        if (state == "removed") {
            Game::getInstance()->removeAds();
        } else if (state == "removed, restarted") {
            GameHomeEnvironment::closeGame();
        }
        // Removing ads hides the banner by itself, so the record is cleared after the state change
        // and holds just the three requests below.
        side.calls.clear();
        PlatformBridge::showBannerAd();
        PlatformBridge::showFullscreenAd("PUZZLE_EXIT");
        EXPECT_TRUE(PlatformBridge::showRewardedVideo("ROLL_AGAIN"));
        auto calls = side.calls;
        // Hide calls are left out of the comparison, so it does not matter whether a refused
        // banner also hides one. std::remove keeps the remaining calls in order.
        calls.erase(std::remove(calls.begin(), calls.end(), "hideBanner"), calls.end());
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(PlatformBridgeTest, RewardedVideoStoresItsPlacementAndTellsWhetherItWasShown)
{
    struct Case {
        bool side;
        bool available;
        bool shown;
    };
    // The last case has no platform side, so the video counts as not shown although the recorder
    // would have said yes.
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << ", available " << c.available);
        // A refusal leaves the placement of the video before, whose payout may still come.
        UserDefault::getInstance()->setStringForKey("video_placement", "ROLL_AGAIN");
        PlatformBridge::setPlatformSide(c.side ? &side : nullptr);
        side.videoAvailable = c.available;
        EXPECT_EQ(PlatformBridge::showRewardedVideo("EXPOSE_A_LETTER"), c.shown);
        EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", ""),
                  c.shown ? "EXPOSE_A_LETTER" : "ROLL_AGAIN");
    }
    // This relies on the loop's last case, which leaves the bridge without a platform side.
    EXPECT_FALSE(PlatformBridge::isRewardedVideoCapped("10_MORE_COINS")) << "no service, nothing capped";
}

TEST_F(PlatformBridgeTest, ConsentReachesTheServiceAndIsKept)
{
    struct Case {
        int value;
        const char* call;
        int stored;
    };
    // Only 1 counts as consent: a value of 2 reaches the service as a refusal and is stored as 0.
    for (const Case& c : {Case{1, "consent 1", 1}, Case{0, "consent 0", 0}, Case{2, "consent 0", 0}}) {
        SCOPED_TRACE(c.value);
        side.calls.clear();
        PlatformBridge::setConsent(c.value);
        EXPECT_EQ(side.calls, std::vector<std::string>{c.call});
        GameHomeEnvironment::closeGame(); // read back from the disk
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey(PlatformBridge::kAdConsentKey, -1), c.stored);
    }
}

TEST_F(PlatformBridgeTest, AVideoCompletionPaysItsPlacementOnce)
{
    Observer observer;
    observe(observer, VIDEO_COMPLETED_NOTIFICATION);
    PlatformBridge::showRewardedVideo("REMOVE_LETTERS");
    PlatformBridge::onVideoCompleted();
    // The second completion still notifies, but the placement has been cleared by then. The
    // observer sees REMOVE_LETTERS and then an empty string, so a screen that pays by placement
    // finds nothing to pay again.
    PlatformBridge::onVideoCompleted();
    __NotificationCenter::getInstance()->removeObserver(&observer, VIDEO_COMPLETED_NOTIFICATION);
    EXPECT_EQ(observer.placements, (std::vector<std::string>{"REMOVE_LETTERS", ""}));
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", "?"), "");
}

// With no screen to take it, a video of coins pays them through the game, once: at its payout,
// or, when the game ended between the reward and the payout, at the next launch. The wheel's
// prize comes from the wheel's generator. A free hint has nothing to pay without its puzzle.
TEST_F(PlatformBridgeTest, APayoutNoScreenTookIsPaidInCoinsOnce)
{
    struct Case {
        const char* placement;
        int coins;
    };
    // Seed 5 spins the wheel 33 steps: 20 coins.
    for (const Case& c : {Case{"10_MORE_COINS", 60}, Case{"ROLL_AGAIN", 70}, Case{"EXPOSE_A_LETTER", 50},
                          Case{"REMOVE_LETTERS", 50}}) {
        // Every round starts from 50 coins, so an expected 60 means that 10 were paid, 70 means
        // the wheel's 20, and 50 means none.
        for (bool ended : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.placement << (ended ? ", ended before the payout" : ""));
            GameHomeEnvironment::wipeGame();
            UserDefault::getInstance()->setIntegerForKey("coins", 50);
            // The balance was written straight into the store, so the running game has to take it
            // over from there.
            Game::getInstance()->reloadCoins();
            // Seeding inside the loop gives each round the same spin, whatever the rounds before
            // it drew.
            RandomHelper::getEngine().seed(5);
            Observer coins;
            observe(coins, COINS_CHANGED_NOTIFICATION);
            ASSERT_TRUE(PlatformBridge::showRewardedVideo(c.placement));
            // From here on the reward is earned but not paid; the two branches below are the two
            // ways it can be settled.
            PlatformBridge::onVideoRewarded();
            if (ended) {
                GameHomeEnvironment::closeGame();
                // Together with the close above, this plays the next launch, at which the
                // outstanding reward has to be added to the stored 50.
                Game::getInstance()->reloadCoins();
            } else {
                PlatformBridge::onVideoCompleted();
                PlatformBridge::onVideoCompleted();
            }
            __NotificationCenter::getInstance()->removeObserver(&coins, COINS_CHANGED_NOTIFICATION);
            EXPECT_EQ(Game::getInstance()->getCoins(), c.coins);
            // One notification is expected for a payout during play, even though completion was
            // reported twice: 10_MORE_COINS gives {60}. A payout at the next launch and a hint
            // without its puzzle record none.
            EXPECT_EQ(coins.objects, c.coins == 50 || ended ? std::vector<int>{} : std::vector<int>{c.coins});
            GameHomeEnvironment::closeGame(); // read back from the disk, as the next launch does
            Game::getInstance()->reloadCoins();
            EXPECT_EQ(Game::getInstance()->getCoins(), c.coins) << "paid once";
            EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", -1), c.coins);
            // With "?" as the default, a missing key fails as well: both keys must be present and
            // empty, so that a later launch finds no reward to pay.
            EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", "?"), "");
            EXPECT_EQ(UserDefault::getInstance()->getStringForKey(PlatformBridge::kVideoRewardedKey, "?"), "");
        }
    }
}

TEST_F(PlatformBridgeTest, DownloadProgressTravelsInTheObject)
{
    Observer observer;
    observe(observer, DOWNLOAD_PROGRESS_NOTIFICATION);
    // A progress of 0 travels as a null object and must still be delivered, and -1 must keep its
    // sign.
    for (int progress : {0, 57, 100, -1}) {
        PlatformBridge::onDownloadProgress("pack2", progress);
    }
    __NotificationCenter::getInstance()->removeObserver(&observer, DOWNLOAD_PROGRESS_NOTIFICATION);
    EXPECT_EQ(observer.objects, (std::vector<int>{0, 57, 100, -1}));
}

// Before the home screen the prompt waits for the splash; after it the privacy screen comes
// over whatever is showing, without a transition.
TEST_F(PlatformBridgeTest, ConsentPromptWaitsForTheSplashOrPushesThePrivacyScreen)
{
    for (bool homeReached : {false, true}) {
        SCOPED_TRACE(homeReached ? "home reached" : "on the splash");
        GameHomeEnvironment::closeGame();
        director->restart();
        // One pass of the main loop lets the restart happen, so the scenes of the round before are
        // gone when the splash is run.
        director->mainLoop(0.0f);
        director->runWithScene(SplashScene::createScene());
        frames(1);
        // Set by hand in place of a visit to the home screen; this flag decides which way the
        // prompt goes.
        Game::getInstance()->homeReached = homeReached ? 1 : 0;

        PlatformBridge::onPromptConsent();
        frames(1);
        UserDefault* store = UserDefault::getInstance();
        // Both flags are stored as soon as the prompt arrives, even when showing it has to wait.
        EXPECT_TRUE(store->getBoolForKey("show_terms", false));
        EXPECT_TRUE(store->getBoolForKey("consent_dialog_shown", false));
        // On the splash the prompt stays pending and the stack keeps its one scene. With the home
        // screen reached nothing is left pending, and the privacy screen makes it two.
        EXPECT_EQ(Game::getInstance()->consentPromptPending, homeReached ? 0 : 1);
        ASSERT_EQ(director->getSceneStackSize(), homeReached ? 2 : 1);
        Scene* running = director->getRunningScene();
        ASSERT_NE(running, nullptr);
        LayerColor* layer = nullptr;
        for (Node* child : running->getChildren()) {
            // Keeps the first child that is a LayerColor; once one is found, later children do not
            // replace it.
            layer = layer ? layer : dynamic_cast<LayerColor*>(child);
        }
        ASSERT_NE(layer, nullptr);
        if (homeReached) {
            auto* privacy = dynamic_cast<PrivacyScene*>(layer);
            ASSERT_NE(privacy, nullptr);
            EXPECT_FALSE(privacy->startsWithAdConsent()) << "the terms page comes first";
            EXPECT_EQ(privacy->getColor(), Color3B(255, 255, 255));
        } else {
            EXPECT_EQ(running->getTag(), SplashScene::kSceneTag);
            EXPECT_EQ(layer->getColor(), Color3B(224, 12, 12));
        }
    }
}

} // namespace
