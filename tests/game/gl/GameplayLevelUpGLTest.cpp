// The level-up screen and its reward wheel on the gameplay screen.
#include "game/gl/GameplayGL.h"

#include "foundation/NotificationCenter.h"
#include "platform/FileUtils.h"
#include "scene/particles/ParticleSystemQuad.h"

#include <climits>
#include <filesystem>

using namespace kite;
using gameplay_test::CoinNotifications;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

class GameplayLevelUpGLTest : public gameplay_test::GameplayGLTest<180, 320, 3> {
protected:
    // Lays empty stand-ins for the first and last sheet of the pack puzzle at the position into
    // the writable directory, so the screen loads it instead of asking for the pack.
    static void layPackSheets(int position)
    {
        LevelHelper* levels = LevelHelper::getInstance();
        const std::string dir = FileUtils::getInstance()->getWritablePath() + levels->getString(position, "folder");
        std::filesystem::create_directories(dir);
        const int sheets = levels->getInt(position, "sheets");
        for (int i : {0, sheets - 1}) {
            kite_test::writePng(dir + "/sheet" + std::to_string(i) + ".png", kite_test::Picture(4, 4));
        }
    }
    int particleSystems(Node* under = nullptr) const
    {
        int count = 0;
        (under ? under : driver.screen)->enumerateChildren("//.*", [&count](Node* node) {
            count += dynamic_cast<ParticleSystemQuad*>(node) ? 1 : 0;
            return false;
        });
        return count;
    }
    void tapReward()
    {
        driver.run(1.3);
        driver.tapNode(driver.levelUpNode("get_reward"));
    }
};

} // namespace

// The level-up comes once at the tenth positions but the hundredth, with the level on its bar.
TEST_F(GameplayLevelUpGLTest, ComesOnceAtEveryTenthPositionButTheHundredth)
{
    struct Case {
        int position;
        bool shownBefore;
        const char* level; // null: no level-up
    };
    for (const Case& c : {Case{20, false, "2"}, Case{790, false, "79"}, Case{100, false, nullptr},
                          Case{10, true, nullptr}, Case{11, false, nullptr}}) {
        SCOPED_TRACE(c.position);
        const Start start{c.position, 50, 1, c.shownBefore};
        driver.prepare(start);
        if (c.position > 99) {
            layPackSheets(c.position);
        }
        GameScene* screen = driver.open(start);
        driver.run(0.1);
        EXPECT_EQ(screen->nodes().levelUpLayer != nullptr, c.level != nullptr);
        EXPECT_EQ(driver.levels()->isShown(c.position), c.shownBefore) << "stored once its prize is paid";
        if (!c.level) {
            continue;
        }
        EXPECT_FALSE(screen->nodes().playLayer->isVisible());
        EXPECT_EQ(driver.platform.count("haptic 3"), 1);
        EXPECT_EQ(particleSystems(), 1) << "the confetti";
        driver.run(0.5);
        auto* level = dynamic_cast<Label*>(driver.levelUpNode("level"));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->getString(), c.level);
        EXPECT_TRUE(level->isVisible());
        // Keys and the screen's buttons are out of reach; the hint buttons under it too.
        driver.tapKey(0);
        driver.tapHint(1);
        driver.run(0.3);
        EXPECT_EQ(screen->nodes().dialogLayer, nullptr);
        EXPECT_EQ(screen->getKeys().at(0)->getSlotIndex(), -1);
    }
}

// One seed per outcome: the selector stops on the cell of its step count, and that cell's coins
// land one by one into the store, without a notification.
TEST_F(GameplayLevelUpGLTest, TheWheelStopsOnTheCellOfItsStepCountAndPaysIt)
{
    struct Case {
        unsigned seed;
        int steps;
        int cell;
        int coins;
    };
    for (const Case& c : {Case{5, 33, 3, 20}, Case{1, 34, 2, 15}, Case{3, 35, 1, 10}, Case{4, 36, 0, 5}}) {
        SCOPED_TRACE(c.steps);
        GameScene* screen = driver.open(Start{10, 50, c.seed});
        CoinNotifications notifications;
        tapReward();
        driver.platform.calls.clear();
        driver.run(1.3 + 0.09 * c.steps - 0.1);
        EXPECT_EQ(screen->getWheelPrize(), c.coins);
        EXPECT_EQ(driver.storedCoins(), 50) << "not before the spin ends";
        driver.run(0.15);
        Node* strip = driver.levelUpNode("strip");
        Node* selector = driver.levelUpNode("selector");
        ASSERT_NE(selector, nullptr);
        const float cellWidth = strip->getContentSize().width / 4;
        EXPECT_NEAR(selector->getPositionX(), cellWidth / 2 + cellWidth * static_cast<float>(c.cell), 0.01f);
        std::vector<int> stored;
        for (int i = 0; i < 120 && driver.storedCoins() < 50 + c.coins; ++i) {
            driver.run(1.0 / 60);
            if (stored.empty() || stored.back() != driver.storedCoins()) {
                stored.push_back(driver.storedCoins());
            }
        }
        EXPECT_EQ(driver.storedCoins(), 50 + c.coins);
        EXPECT_GE(stored.size(), 3u) << "coin by coin";
        EXPECT_EQ(driver.coinLabel(), std::to_string(50 + c.coins));
        EXPECT_TRUE(notifications.totals.empty());
        EXPECT_EQ(driver.platform.count("haptic 3"), 1) << "with the first coin";
        EXPECT_EQ(driver.platform.count("haptic 1"), c.coins);
        ASSERT_NE(driver.levelUpNode("roll_again"), nullptr);
        ASSERT_NE(driver.levelUpNode("continue"), nullptr);

        // Continue: the puzzle again.
        driver.run(1.0);
        driver.tapNode(driver.levelUpNode("continue"));
        EXPECT_EQ(screen->nodes().levelUpLayer, nullptr);
        EXPECT_TRUE(screen->nodes().playLayer->isVisible());
    }
}

// The level-up counts as shown once its prize is paid, or once the screen is left with it up; a
// kill before that brings it back. The prize waits in the store as pending coins until its last
// coin has landed, so a kill during the flight does not lose it.
TEST_F(GameplayLevelUpGLTest, ShownOnceItsPrizeIsPaidOrTheScreenIsLeft)
{
    GameScene* screen = driver.open(Start{10, 50, 5});
    tapReward();
    driver.run(1.3 + 0.09 * 33 - 0.1);
    EXPECT_FALSE(driver.levels()->isShown(10)) << "not while it spins";
    driver.run(0.15);
    EXPECT_TRUE(driver.levels()->isShown(10));
    EXPECT_GT(driver.game()->getPendingCoins(), 0);
    EXPECT_EQ(driver.storedCoins() + driver.game()->getPendingCoins(), 70);
    driver.run(2);
    EXPECT_EQ(driver.storedCoins(), 70);
    EXPECT_EQ(driver.game()->getPendingCoins(), 0);

    screen = driver.open(Start{20});
    driver.run(0.2);
    ASSERT_NE(screen->nodes().levelUpLayer, nullptr);
    EXPECT_FALSE(driver.levels()->isShown(20));
    driver.open(Start{0});
    EXPECT_TRUE(driver.levels()->isShown(20)) << "left with the level-up up";
}

// Roll again by video spins once more and pays; the button is not offered a third time.
TEST_F(GameplayLevelUpGLTest, RollAgainByVideoSpinsOnceMoreAndPays)
{
    GameScene* screen = driver.open(Start{10, 50, 5});
    tapReward();
    driver.run(6.2);
    ASSERT_EQ(driver.storedCoins(), 70);
    driver.tapNode(driver.levelUpNode("roll_again"));
    EXPECT_EQ(driver.platform.count("rewarded ROLL_AGAIN"), 1);
    gameplay_test::FakePlatform::completeVideo();
    EXPECT_TRUE(screen->isRollAgainUsed());
    driver.run(6.2);
    const int second = screen->getWheelPrize();
    EXPECT_GT(second, 0);
    EXPECT_EQ(driver.storedCoins(), 70 + second);
    EXPECT_EQ(driver.levelUpNode("roll_again"), nullptr);
    driver.tapNode(driver.levelUpNode("continue"));
    EXPECT_EQ(screen->nodes().levelUpLayer, nullptr);
}

// While its placement is capped, the roll-again is not offered: no button, caption or sparkles,
// and a tap where the button would be asks for no video.
TEST_F(GameplayLevelUpGLTest, ACappedRollAgainIsNotOffered)
{
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "capped" : "not capped");
        driver.platform.capped.clear();
        if (capped) {
            driver.platform.capped.insert("ROLL_AGAIN");
        }
        GameScene* screen = driver.open(Start{10, 50, 5});
        tapReward();
        driver.run(6.2);
        Layer* layer = screen->nodes().levelUpLayer;
        ASSERT_NE(layer, nullptr);
        bool caption = false;
        layer->enumerateChildren("//.*", [&caption](Node* node) {
            const auto* label = dynamic_cast<Label*>(node);
            caption = caption || (label && label->getString() == "Roll Again?");
            return false;
        });
        EXPECT_EQ(driver.levelUpNode("roll_again") != nullptr, !capped);
        EXPECT_EQ(caption, !capped);
        EXPECT_EQ(particleSystems(layer), capped ? 0 : 1) << "the sparkles";
        driver.tap(layer->convertToWorldSpace(Vec2(320, 0.35f * layer->getContentSize().height)));
        EXPECT_EQ(driver.platform.count("rewarded ROLL_AGAIN"), capped ? 0 : 1);
        EXPECT_NE(driver.levelUpNode("continue"), nullptr);
    }
    driver.platform.capped.clear();
}

// The roll-again video's prize is stored as its spin begins; a screen left while it turns lands
// it at once.
TEST_F(GameplayLevelUpGLTest, TheRollAgainPrizeIsStoredAsItsSpinBegins)
{
    // Seed 4 spins 36 steps twice: 5 coins each.
    driver.open(Start{10, 50, 4});
    tapReward();
    driver.run(6.2);
    ASSERT_EQ(driver.storedCoins(), 55);
    driver.tapNode(driver.levelUpNode("roll_again"));
    gameplay_test::FakePlatform::completeVideo();
    EXPECT_EQ(driver.game()->getPendingCoins(), 5);
    driver.run(2);
    director->replaceScene(Scene::create());
    frames(1);
    EXPECT_EQ(driver.storedCoins(), 60);
    EXPECT_EQ(driver.game()->getPendingCoins(), 0);
}

// Continue tapped as soon as it has grown, with most of the 20 coins still in flight: they land
// at once.
TEST_F(GameplayLevelUpGLTest, ContinueDuringThePayoutStillPaysTheWholePrize)
{
    GameScene* screen = driver.open(Start{10, 50, 5});
    tapReward();
    driver.run(1.3 + 0.09 * 33 + 0.65);
    EXPECT_LT(driver.storedCoins(), 60);
    EXPECT_GT(screen->getCoinsInFlight(), 10);
    driver.tapNode(driver.levelUpNode("continue"));
    EXPECT_EQ(driver.storedCoins(), 70);
    driver.run(2);
    EXPECT_EQ(driver.storedCoins(), 70) << "never twice";
    EXPECT_EQ(driver.coinLabel(), "70");
}

// A prize landing near the top ends at INT_MAX.
TEST_F(GameplayLevelUpGLTest, APrizeNearTheTopStopsAtIntMax)
{
    driver.open(Start{10, INT_MAX - 3, 5});
    tapReward();
    driver.run(6.2);
    EXPECT_EQ(driver.storedCoins(), INT_MAX);
    EXPECT_EQ(driver.coinLabel(), "2,147,483,647");
}

// Particle definitions that do not load are left out; the level-up and the wheel still run
// and pay.
TEST_F(GameplayLevelUpGLTest, MissingParticleDefinitionsAreLeftOut)
{
    kite_test::ScratchDir broken;
    std::filesystem::create_directories(broken.path() + "/particles");
    for (const char* name : {"Level Up Confetti.plist", "Slot Select Confetti.plist", "Watch Ad Sparkle.plist"}) {
        broken.write(std::string("particles/") + name, "not a property list");
    }
    std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    paths.insert(paths.begin(), broken.path());
    FileUtils::getInstance()->setSearchPaths(paths);

    GameScene* screen = driver.open(Start{10, 50, 5});
    driver.run(0.2);
    ASSERT_NE(screen->nodes().levelUpLayer, nullptr);
    EXPECT_EQ(particleSystems(), 0);
    tapReward();
    driver.run(6.2);
    EXPECT_EQ(driver.storedCoins(), 70);
    EXPECT_EQ(particleSystems(), 0);
    driver.tapNode(driver.levelUpNode("continue"));
    EXPECT_EQ(screen->nodes().levelUpLayer, nullptr);
}

#endif
