// Hints on the gameplay screen: the dialog, the three hints bought with coins, rewarded-video
// payouts tied to the state that offered them, and removed ads.
#include "game/gl/GameplayGL.h"

#include "foundation/NotificationCenter.h"
#include "game/HomeScene.h"
#include "scene/particles/ParticleSystemQuad.h"
#include "scene/text/Label.h"

#include <functional>

using namespace kite;
using gameplay_test::CoinNotifications;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class GameplayHintsGLTest : public gameplay_test::GameplayGLTest<180, 320, 3> {
protected:
    int placedKeys() const
    {
        int placed = 0;
        for (Key* key : driver.screen->getKeys()) {
            placed += key->getSlotIndex() != -1 ? 1 : 0;
        }
        return placed;
    }
    int hiddenKeys() const
    {
        int hidden = 0;
        for (Key* key : driver.screen->getKeys()) {
            hidden += key->isVisible() ? 0 : 1;
        }
        return hidden;
    }
    bool shopOpen() const
    {
        return director->getSceneStackSize() == 2 && director->getRunningScene()->getName() == "ShopScene";
    }
    // Tap the reward button, wait for the spin and its coins.
    void spinTheWheel()
    {
        driver.run(1.3);
        driver.tapNode(driver.levelUpNode("get_reward"));
        driver.run(6.2);
    }
    // Whether the roll-again's question above its button and the sparkles beside it show; the
    // wheel's layer holds no other label of that text and no other particle system.
    std::pair<bool, bool> rollAgainQuestionAndSparkles() const
    {
        std::pair<bool, bool> shows{false, false};
        driver.screen->nodes().levelUpLayer->enumerateChildren("//.*", [&shows](Node* node) {
            const auto* label = dynamic_cast<Label*>(node);
            shows.first = shows.first || (label && label->getString() == "Roll Again?" && label->isVisible());
            shows.second = shows.second || (dynamic_cast<ParticleSystemQuad*>(node) && node->isVisible());
            return false;
        });
        return shows;
    }
};

} // namespace

TEST_F(GameplayHintsGLTest, TheDialogOffersVideoForTheFirstTwoHintsOnly)
{
    GameScene* screen = driver.open(Start{});
    for (int hint : {1, 2, 3}) {
        SCOPED_TRACE(hint);
        driver.tapHint(hint);
        driver.run(0.5);
        ASSERT_NE(screen->nodes().dialogLayer, nullptr);
        Node* dialog = screen->nodes().dialogLayer->getChildByName("dialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(screen->getDialogHint(), hint);
        EXPECT_NE(dialog->getChildByName("dialog_coins"), nullptr);
        EXPECT_NE(dialog->getChildByName("dialog_close"), nullptr);
        EXPECT_EQ(dialog->getChildByName("dialog_video") != nullptr, hint != 3);
        EXPECT_EQ(screen->nodes().dialogLayer->getOpacity(), 180);
        // Keys are out of reach while it is up.
        driver.tapKey(0);
        driver.run(0.2);
        EXPECT_EQ(placedKeys(), 0);
        driver.tapDialog("dialog_close");
        driver.run(0.1);
        EXPECT_NE(screen->nodes().dialogLayer, nullptr) << "counts as open while it closes";
        driver.run(0.1);
        EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
    }
    EXPECT_EQ(driver.storedCoins(), 50);
}

// Expose a letter with too few and with just enough coins.
TEST_F(GameplayHintsGLTest, ExposeALetterChargesFifteenOrOpensTheShop)
{
    struct Case {
        int coins;
        bool shop;
        int left;
        std::vector<int> notified;
    };
    for (const Case& c : {Case{14, true, 14, {}}, Case{15, false, 0, {0}}}) {
        SCOPED_TRACE(c.coins);
        GameScene* screen = driver.open(Start{0, c.coins});
        CoinNotifications notifications;
        driver.buyHint(1);
        EXPECT_EQ(shopOpen(), c.shop);
        EXPECT_EQ(driver.game()->getCoins(), c.left);
        EXPECT_EQ(driver.storedCoins(), c.left);
        EXPECT_EQ(notifications.totals, c.notified);
        EXPECT_EQ(placedKeys(), c.shop ? 0 : 1);
        EXPECT_EQ(driver.platform.count("event hint_used"), c.shop ? 0 : 1);
        EXPECT_EQ(driver.platform.count("haptic 2"), c.shop ? 0 : 1);
        if (!c.shop) {
            EXPECT_EQ(driver.coinLabel(), "0");
            for (Key* key : screen->getKeys()) {
                if (key->getSlotIndex() != -1) {
                    EXPECT_EQ(key->getLetter(), screen->getSlots().at(key->getSlotIndex())->getExpectedLetter());
                }
            }
        }
        director->popToSceneStackLevel(1);
        driver.run(0.1);
    }
}

// Remove letters hides only unplaced keys whose letter is not in the answer; a second use
// finds nothing and costs nothing.
TEST_F(GameplayHintsGLTest, RemoveLettersHidesFillersOnceAndOnlyChargesWhenItHides)
{
    GameScene* screen = driver.open(Start{});
    CoinNotifications notifications;
    const std::string first = driver.answerLetters().substr(0, 1);
    driver.type(first);
    driver.buyHint(2);
    ASSERT_GT(hiddenKeys(), 0);
    for (Key* key : screen->getKeys()) {
        const bool inAnswer = screen->getAnswer().find(key->getLetter()) != std::string::npos;
        EXPECT_EQ(key->isVisible(), inAnswer || key->getSlotIndex() != -1) << key->getLetter();
    }
    EXPECT_EQ(driver.storedCoins(), 35);
    EXPECT_EQ(notifications.totals, std::vector<int>{35});
    const int hidden = hiddenKeys();

    driver.buyHint(2);
    EXPECT_EQ(hiddenKeys(), hidden);
    EXPECT_EQ(driver.storedCoins(), 35);
    EXPECT_EQ(driver.platform.count("event hint_used"), 1);
    EXPECT_EQ(notifications.totals.size(), 1u);
}

// Quick solve with exactly 30 coins: 0 left, solved, no notification, the label refreshed.
TEST_F(GameplayHintsGLTest, QuickSolveWithExactlyThirtyCoins)
{
    GameScene* screen = driver.open(Start{0, 30});
    CoinNotifications notifications;
    driver.buyHint(3);
    EXPECT_TRUE(screen->isSolved());
    EXPECT_EQ(driver.storedCoins(), 0);
    EXPECT_EQ(driver.coinLabel(), "0");
    EXPECT_TRUE(notifications.totals.empty());
    EXPECT_EQ(driver.storedPosition(), 1);
    for (AnswerKey* slot : screen->getSlots()) {
        EXPECT_TRUE(slot->isCorrect());
    }
    for (Key* key : screen->getKeys()) {
        EXPECT_EQ(key->isVisible(), key->getSlotIndex() != -1);
    }
    EXPECT_EQ(driver.platform.with("event"),
              (std::vector<std::string>{"event puzzle_complete", "event hint_used"}));
}

// The dialog's buttons act once: a second tap 0.05 s later, while it closes, does nothing.
TEST_F(GameplayHintsGLTest, ATapWhileTheDialogClosesDoesNothing)
{
    struct Case {
        const char* first;
        const char* second;
        int coinsLeft;
    };
    for (const Case& c : {Case{"dialog_coins", "dialog_coins", 35}, Case{"dialog_close", "dialog_coins", 50}}) {
        SCOPED_TRACE(std::string(c.first) + ", then " + c.second);
        GameScene* screen = driver.open(Start{});
        driver.tapHint(1);
        driver.run(0.5);
        driver.tapDialog(c.first);
        EXPECT_TRUE(screen->isDialogClosing());
        driver.tapDialog(c.second);
        driver.run(0.5);
        EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
        EXPECT_EQ(driver.storedCoins(), c.coinsLeft);
        EXPECT_EQ(placedKeys(), c.coinsLeft == 50 ? 0 : 1);
        EXPECT_EQ(driver.platform.count("event hint_used"), c.coinsLeft == 50 ? 0 : 1);
    }
}

// Once the closed dialog has shrunk and faded away, the screen is the player's again: a key
// pressed, or a hint released, at each moment after the close answers exactly when nothing of
// the dialog shows.
TEST_F(GameplayHintsGLTest, TheScreenAnswersAsSoonAsTheClosedDialogIsGone)
{
    for (const bool key : {true, false}) {
        for (int frame = 0; frame <= 12; ++frame) {
            SCOPED_TRACE(testing::Message() << (key ? "a key" : "hint 2") << ", " << frame << " frames after the close");
            GameScene* screen = driver.open(Start{});
            driver.tapHint(1);
            driver.run(0.5);
            driver.tapDialog("dialog_close");
            const auto dialogShows = [screen] {
                const LayerColor* layer = screen->nodes().dialogLayer;
                const Node* dialog = layer ? layer->getChildByName("dialog") : nullptr;
                return dialog && (dialog->getScale() > 0 || layer->getOpacity() > 0);
            };
            bool shows = false;
            if (key) {
                driver.run(frame / 60.0);
                shows = dialogShows();
                driver.tapKey(0);
            } else {
                // A finger that went down on the dialog as it closed.
                const Vec2 at = driver.centre(screen->nodes().hintButtons[1]);
                driver.down(at);
                driver.run(frame / 60.0);
                shows = dialogShows();
                driver.up(at);
            }
            driver.run(0.3);
            if (key) {
                EXPECT_EQ(placedKeys(), shows ? 0 : 1);
            } else {
                EXPECT_EQ(screen->nodes().dialogLayer != nullptr && screen->getDialogHint() == 2, !shows);
            }
            EXPECT_EQ(driver.storedCoins(), 50);
        }
    }
}

// Each placement paid on the screen only in the state that offered it, and a video of coins
// that the screen cannot pay paid in coins by the bridge; every completion comes twice, and the
// stored placement is empty afterwards.
TEST_F(GameplayHintsGLTest, VideoPayoutsOnlyInTheStateThatOfferedThem)
{
    struct Case {
        const char* name;
        Start start;
        bool waitForPuzzle;
        std::function<void(GameScene*)> reach;
        std::function<void(GameScene*)> check;
    };
    auto startVideo = [](const char* placement) { EXPECT_TRUE(PlatformBridge::showRewardedVideo(placement)); };
    std::vector<int> notified;
    const Case cases[] = {
        {"expose a letter, dialog 1", Start{}, true,
         [this](GameScene*) {
             driver.tapHint(1);
             driver.run(0.5);
             driver.tapDialog("dialog_video");
         },
         [this](GameScene* screen) {
             EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
             EXPECT_EQ(placedKeys(), 1);
             EXPECT_EQ(driver.storedCoins(), 50);
             EXPECT_EQ(driver.platform.count("event hint_used"), 1);
         }},
        {"expose a letter, solved", Start{}, true,
         [&](GameScene*) {
             driver.solve();
             startVideo("EXPOSE_A_LETTER");
         },
         [this](GameScene*) { EXPECT_EQ(driver.platform.count("event hint_used"), 0); }},
        {"expose a letter, loading", Start{}, false, [&](GameScene*) { startVideo("EXPOSE_A_LETTER"); },
         [this](GameScene*) {
             driver.run(1.2);
             EXPECT_EQ(placedKeys(), 0);
         }},
        {"remove letters, dialog 2", Start{}, true,
         [this](GameScene*) {
             driver.tapHint(2);
             driver.run(0.5);
             driver.tapDialog("dialog_video");
         },
         [this](GameScene* screen) {
             EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
             EXPECT_GT(hiddenKeys(), 0);
             EXPECT_EQ(driver.storedCoins(), 50);
             EXPECT_EQ(driver.platform.count("event hint_used"), 1);
         }},
        {"remove letters, level-up", Start{10}, true,
         [&](GameScene* screen) {
             driver.run(0.2);
             ASSERT_NE(screen->nodes().levelUpLayer, nullptr);
             startVideo("REMOVE_LETTERS");
         },
         [this](GameScene*) { EXPECT_EQ(hiddenKeys(), 0); }},
        {"10 more coins, solved", Start{}, true,
         [this](GameScene* screen) {
             driver.solve();
             driver.tapNode(screen->nodes().watchButton);
             EXPECT_FALSE(screen->nodes().watchButton->isVisible()) << "hidden once the video started";
         },
         [this](GameScene*) {
             driver.run(1.5);
             EXPECT_EQ(driver.storedCoins(), 63);
             EXPECT_EQ(driver.platform.count("banner"), 1) << "one continue";
         }},
        {"10 more coins, continued first", Start{}, true,
         [this](GameScene* screen) {
             driver.solve();
             driver.tapNode(screen->nodes().watchButton);
             driver.tapContinue();
         },
         [this](GameScene*) {
             driver.run(1.5);
             EXPECT_EQ(driver.storedCoins(), 63);
             EXPECT_EQ(driver.platform.count("banner"), 0) << "no second continue";
             EXPECT_EQ(driver.storedPosition(), 1);
         }},
        {"10 more coins, not offered", Start{}, true, [&](GameScene*) { startVideo("10_MORE_COINS"); },
         [&](GameScene* screen) {
             driver.run(1.5);
             EXPECT_EQ(driver.storedCoins(), 60);
             EXPECT_EQ(notified, std::vector<int>{60});
             EXPECT_FALSE(screen->isSolved());
         }},
        {"roll again, wheel paid", Start{10, 50, 5}, true,
         [this](GameScene*) {
             spinTheWheel();
             driver.tapNode(driver.levelUpNode("roll_again"));
             EXPECT_FALSE(driver.levelUpNode("roll_again")->isVisible());
         },
         [this](GameScene* screen) {
             EXPECT_TRUE(screen->isRollAgainUsed());
             driver.run(6.2);
             EXPECT_EQ(driver.storedCoins(), 50 + 20 + screen->getWheelPrize());
             EXPECT_EQ(driver.levelUpNode("roll_again"), nullptr) << "offered once";
             EXPECT_NE(driver.levelUpNode("continue"), nullptr);
         }},
        {"roll again, after continue", Start{10, 50, 3}, true,
         [this](GameScene*) {
             spinTheWheel();
             driver.tapNode(driver.levelUpNode("roll_again"));
             driver.tapNode(driver.levelUpNode("continue"));
         },
         [&](GameScene* screen) {
             // Seed 3 spins 35 steps (10 coins); its next draw, 33 steps, pays 20 at once.
             EXPECT_EQ(screen->nodes().levelUpLayer, nullptr);
             EXPECT_EQ(driver.storedCoins(), 80);
             EXPECT_EQ(notified, std::vector<int>{80});
             EXPECT_EQ(driver.coinLabel(), "80");
             driver.run(6.2);
             EXPECT_EQ(driver.storedCoins(), 80);
         }},
        {"roll again, open puzzle", Start{}, true, [&](GameScene*) { startVideo("ROLL_AGAIN"); },
         [&](GameScene* screen) {
             // Seed 1 draws 34 steps: 15 coins.
             EXPECT_EQ(screen->nodes().levelUpLayer, nullptr);
             EXPECT_TRUE(screen->nodes().playLayer->isVisible());
             EXPECT_EQ(driver.storedCoins(), 65);
             EXPECT_EQ(notified, std::vector<int>{65});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameScene* screen = driver.open(c.start, c.waitForPuzzle);
        c.reach(screen);
        driver.platform.calls.clear();
        CoinNotifications notifications;
        for (int i = 0; i < 2; ++i) {
            gameplay_test::FakePlatform::completeVideo();
        }
        driver.run(0.3);
        notified = notifications.totals;
        c.check(screen);
        EXPECT_EQ(driver.store()->getStringForKey("video_placement", "?"), "");
    }
}

// No video to show: the buttons stay for another try.
TEST_F(GameplayHintsGLTest, WithoutAVideoTheWatchButtonStays)
{
    driver.platform.videoAvailable = false;
    GameScene* screen = driver.open(Start{});
    driver.solve();
    driver.tapNode(screen->nodes().watchButton);
    EXPECT_TRUE(screen->nodes().watchButton->isVisible());
    EXPECT_EQ(driver.platform.count("rewarded 10_MORE_COINS"), 1);
    // A video that was on its way and failed to show brings the button back.
    driver.platform.videoAvailable = true;
    driver.tapNode(screen->nodes().watchButton);
    EXPECT_FALSE(screen->nodes().watchButton->isVisible());
    PlatformBridge::onVideoFailed();
    EXPECT_TRUE(screen->nodes().watchButton->isVisible());
}

// A video that ends unpaid (closed before its reward, or not shown after all) offers its button
// again unless the placement is capped by then; the roll-again's question and sparkles go and
// come back with its button. A reward that comes after all still pays once, also after the
// player went on.
TEST_F(GameplayHintsGLTest, AnUnpaidVideoOffersItsButtonAgainAndALateRewardStillPays)
{
    struct Case {
        const char* name;
        bool wheel; // the roll-again button, else the watch button
        bool cappedByThen;
        bool goOnThenReward;
        bool shownAgain;
        int coins;
    };
    const Case cases[] = {
        {"watch", false, false, false, true, 50},
        {"watch, capped by then", false, true, false, false, 50},
        {"watch, continue, then the reward", false, false, true, true, 63},
        {"roll again", true, false, false, true, 60},
        {"roll again, capped by then", true, true, false, false, 60},
        {"roll again, continue, then the reward", true, false, true, true, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed 3: the wheel pays 10, its next draw 20.
        GameScene* screen = driver.open(c.wheel ? Start{10, 50, 3} : Start{});
        if (c.wheel) {
            spinTheWheel();
        } else {
            driver.solve();
        }
        Node* button = c.wheel ? driver.levelUpNode("roll_again") : screen->nodes().watchButton;
        ASSERT_NE(button, nullptr);
        if (c.wheel) {
            ASSERT_EQ(rollAgainQuestionAndSparkles(), std::make_pair(true, true));
        }
        driver.tapNode(button);
        ASSERT_FALSE(button->isVisible());
        if (c.wheel) {
            EXPECT_EQ(rollAgainQuestionAndSparkles(), std::make_pair(false, false)) << "they go with the button";
        }
        if (c.cappedByThen) {
            driver.platform.capped.insert(c.wheel ? "ROLL_AGAIN" : "10_MORE_COINS");
        }
        PlatformBridge::onVideoFailed();
        EXPECT_EQ(button->isVisible(), c.shownAgain);
        if (c.wheel) {
            EXPECT_EQ(rollAgainQuestionAndSparkles(), std::make_pair(c.shownAgain, c.shownAgain))
                << "they come back with the button";
        }
        if (c.goOnThenReward) {
            driver.tapNode(c.wheel ? driver.levelUpNode("continue") : screen->nodes().continueButton);
            driver.run(1);
            CoinNotifications notifications;
            gameplay_test::FakePlatform::completeVideo();
            EXPECT_EQ(notifications.totals, std::vector<int>{c.coins});
        }
        driver.run(0.5);
        EXPECT_EQ(driver.storedCoins(), c.coins);
        driver.platform.capped.clear();
    }
}

// The player goes on and leaves the gameplay screen before the payout of a video that paid
// arrives: the bridge pays it in coins, once.
TEST_F(GameplayHintsGLTest, AVideoThatPaysAfterThePlayerLeftIsPaidOnce)
{
    struct Case {
        const char* name;
        bool wheel; // the roll-again button, else the watch button
        int coinsLeft;
        int coins;
    };
    // Seed 3: the wheel pays 10, its next draw 20.
    for (const Case& c : {Case{"10 more coins", false, 53, 63}, Case{"roll again", true, 60, 80}}) {
        SCOPED_TRACE(c.name);
        GameScene* screen = driver.open(c.wheel ? Start{10, 50, 3} : Start{});
        if (c.wheel) {
            spinTheWheel();
            driver.tapNode(driver.levelUpNode("roll_again"));
            driver.tapNode(driver.levelUpNode("continue"));
        } else {
            driver.solve();
            driver.tapNode(screen->nodes().watchButton);
            driver.tapContinue();
            driver.run(1.1);
        }
        driver.tapNode(screen->nodes().backButton);
        driver.run(0.5);
        ASSERT_EQ(director->getRunningScene()->getTag(), HomeScene::kSceneTag);
        EXPECT_EQ(driver.platform.count(c.wheel ? "rewarded ROLL_AGAIN" : "rewarded 10_MORE_COINS"), 1);
        EXPECT_EQ(driver.storedCoins(), c.coinsLeft);
        CoinNotifications notifications;
        gameplay_test::FakePlatform::completeVideo();
        gameplay_test::FakePlatform::completeVideo();
        EXPECT_EQ(driver.storedCoins(), c.coins);
        EXPECT_EQ(notifications.totals, std::vector<int>{c.coins});
        EXPECT_EQ(driver.store()->getStringForKey("video_placement", "?"), "");
    }
}

// A request the service refuses stores nothing: the payout of the video still closing pays what
// it was asked for, not the new request.
TEST_F(GameplayHintsGLTest, ARefusedVideoLeavesTheOpenPayoutItsOwn)
{
    // Seed 3: the wheel pays 10, its next draw 20.
    GameScene* screen = driver.open(Start{10, 50, 3});
    spinTheWheel();
    driver.tapNode(driver.levelUpNode("roll_again"));
    driver.tapNode(driver.levelUpNode("continue"));
    driver.platform.videoAvailable = false;
    driver.tapHint(1);
    driver.run(0.5);
    driver.tapDialog("dialog_video");
    EXPECT_EQ(driver.platform.count("rewarded EXPOSE_A_LETTER"), 1);
    gameplay_test::FakePlatform::completeVideo();
    driver.run(0.3);
    EXPECT_EQ(placedKeys(), 0) << "no free letter";
    EXPECT_NE(screen->nodes().dialogLayer, nullptr);
    EXPECT_EQ(driver.storedCoins(), 80) << "the spin's prize";
}

// After "remove ads" a puzzle, a solve and a continue ask for no banner and no interstitial;
// the watch button still works.
TEST_F(GameplayHintsGLTest, RemovedAdsShowNoBannerAndNoInterstitial)
{
    driver.prepare(Start{5});
    driver.game()->removeAds();
    GameScene* screen = driver.open(Start{5});
    driver.solve();
    driver.tapNode(screen->nodes().watchButton);
    gameplay_test::FakePlatform::completeVideo();
    driver.run(1.5);
    EXPECT_TRUE(driver.platform.with("banner").empty());
    EXPECT_TRUE(driver.platform.with("interstitial").empty());
    EXPECT_EQ(driver.platform.count("rewarded 10_MORE_COINS"), 1);
    EXPECT_EQ(driver.storedCoins(), 63);
}

#endif
