// The rewards of a solve, a quick solve, the level-up wheel and the rewarded videos for ten more
// coins and for another spin, and the coins that land from them, with the game killed at every
// write the store makes on the way and at every step of a video's payout: after each relaunch the
// reward is paid exactly once, and the position and the level-up flag agree with what was paid.
#include "game/GameplaySpriteTest.h"

#include "foundation/AutoreleasePool.h"
#include "host/app/TestSeam.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kite;
using gameplay_test::Start;

#ifndef KITE_RESOURCE_BUNDLE

TEST(RewardKillTest, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#elif defined(NDEBUG)

TEST(RewardKillTest, NeedsTheStoresWriteSeam)
{
    GTEST_SKIP() << "this build has NDEBUG, so the store has no write seam";
}

#else

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// What a launch after the kill finds, once it has paid what was left owed.
struct Relaunch {
    int coins;
    int position;
    bool levelUpShown;

    bool operator==(const Relaunch& o) const
    {
        return coins == o.coins && position == o.position && levelUpShown == o.levelUpShown;
    }
};

// The child's kill points: every write of the store as it begins (commits included) and every
// step its flow names, counted from the step that arms them. Each is reported to the parent
// before the kill may come, so the parent knows where the child died.
int s_killAt = 0;
int s_points = 0;
int s_report = -1;
std::string s_armedBy;

void killPoint(const std::string& name)
{
    if (s_report < 0) {
        return;
    }
    const std::string line = name + "\n";
    if (::write(s_report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::_exit(2);
    }
    if (name == s_armedBy) {
        s_armedBy.clear();
    }
    if (s_armedBy.empty() && ++s_points == s_killAt) {
        ::raise(SIGKILL);
    }
}

class RewardKillTest : public gameplay_test::GameplaySpriteTest {
protected:
    // A moment of the flow at which the child may be killed.
    static void step(const char* name) { killPoint(name); }

    // Plays the flow in a child process killed at its kill point `kill` (from 1, counted from the
    // step `armedBy` when there is one); `reached` gets the points it passed, the last the one it
    // died at. False when the flow ended before it.
    bool killedAt(int kill, const std::function<void()>& prepare, const std::function<void()>& play,
                  std::vector<std::string>& reached, const char* armedBy = nullptr)
    {
        // The child opens a connection of its own.
        GameHomeEnvironment::closeGame();
        int report[2];
        if (::pipe(report) != 0) {
            ADD_FAILURE() << "no pipe";
            return false;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            prepare();
            s_report = report[1];
            s_killAt = kill;
            s_armedBy = armedBy ? armedBy : "";
            host::seam::install("defaults.write", [] { killPoint("write"); });
            const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result->total_part_count();
            play();
            ::_exit(result->total_part_count() == before ? 0 : 1);
        }
        ::close(report[1]);
        std::string lines;
        char buffer[4096];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0) {
                lines.append(buffer, static_cast<size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(report[0]);
        reached.clear();
        for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
            reached.push_back(lines.substr(at, end - at));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return true;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the flow failed in the child";
        return false;
    }

    // The wheel of the relaunch draws as the flow's did from the seed, so a spin it owes pays
    // what the flow's would have.
    Relaunch relaunch(int levelUpPosition, unsigned seed = 1)
    {
        GameHomeEnvironment::closeGame();
        RandomHelper::getEngine().seed(seed);
        Game* game = Game::getInstance();
        game->reloadCoins();
        UserDefault* store = UserDefault::getInstance();
        EXPECT_EQ(game->getPendingCoins(), 0);
        EXPECT_EQ(store->getStringForKey(PlatformBridge::kVideoRewardedKey, ""), "") << "paid once, now";
        const std::string shown = "shown_" + std::to_string(levelUpPosition);
        return {game->getCoins(), store->getIntegerForKey("pos", -1), store->getBoolForKey(shown.c_str(), false)};
    }

    // A video the player asked for that the service rewards, closes and, a second later, pays;
    // `paid` is what follows the payout.
    void watchVideo(const std::function<void()>& paid)
    {
        step("asked");
        gameplay_test::FakePlatform::rewardVideo();
        step("reward callback");
        driver.run(0.4);
        step("closed");
        driver.run(0.6);
        step("payout timer");
        gameplay_test::FakePlatform::completeVideo();
        paid();
        driver.run(1.5);
        step("landed");
    }
};

} // namespace

TEST_F(RewardKillTest, EveryKillPaysTheRewardOnceAndAgreesWithThePositionAndTheLevelUp)
{
    struct Case {
        const char* name;
        Start start;
        std::function<void()> play;
        // Whether what the relaunch found is a state the reward leaves whole; `done` is the
        // state after the whole flow.
        std::function<bool(const Relaunch&)> whole;
        Relaunch done;
        // Once the flow has passed this step the reward is the player's: every relaunch finds
        // `done`.
        const char* owedFrom = nullptr;
        // The kills begin at this step; what comes before it is another case's flow.
        const char* killsFrom = nullptr;
    };
    auto spinTheWheel = [this] {
        driver.run(1.3);
        driver.tapNode(driver.levelUpNode("get_reward"));
        driver.run(1.3 + 0.09 * 36 + 1.5);
    };
    // Seed 4 spins the wheel 36 steps twice: 5 coins each.
    const Case cases[] = {
        {"solve", Start{0, 50},
         [this] {
             driver.solve();
             driver.tapContinue();
             driver.run(1.5);
         },
         [](const Relaunch& r) { return (r.position == 0 && r.coins == 50) || (r.position == 1 && r.coins == 53); },
         {53, 1, false}},
        {"quick solve", Start{0, 50},
         [this] {
             driver.buyHint(3);
             driver.tapContinue();
             driver.run(1.5);
         },
         [](const Relaunch& r) { return (r.position == 0 && r.coins == 50) || (r.position == 1 && r.coins == 23); },
         {23, 1, false}},
        {"wheel", Start{10, 50, 4}, spinTheWheel,
         [](const Relaunch& r) {
             return r.position == 10 && ((!r.levelUpShown && r.coins == 50) || (r.levelUpShown && r.coins == 55));
         },
         {55, 10, true}},
        {"10 more coins video", Start{0, 100},
         [this] {
             driver.buyHint(3);
             step("watch");
             driver.tapNode(driver.screen->nodes().watchButton);
             watchVideo([] { step("paid"); });
         },
         [](const Relaunch& r) { return r.position == 1 && r.coins == 73; }, {83, 1, false}, "reward callback",
         "watch"},
        {"roll-again video", Start{10, 50, 4},
         [&] {
             spinTheWheel();
             step("roll again");
             driver.tapNode(driver.levelUpNode("roll_again"));
             watchVideo([this] {
                 step("spin start");
                 driver.run(2);
                 step("spinning");
                 for (int frame = 0; frame < 600 && !driver.levelUpNode("continue"); ++frame) {
                     driver.run(1.0 / 60);
                 }
                 step("spun");
             });
         },
         [](const Relaunch& r) { return r.position == 10 && r.levelUpShown && r.coins == 55; }, {60, 10, true},
         "reward callback", "roll again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int kill = 1;
        std::vector<std::string> reached;
        for (; kill < 200; ++kill) {
            SCOPED_TRACE("killed at point " + std::to_string(kill));
            const bool killed = killedAt(kill, [&] { driver.open(c.start); }, c.play, reached, c.killsFrom);
            const Relaunch found = relaunch(c.start.position, c.start.seed);
            const bool owed = c.owedFrom && std::find(reached.begin(), reached.end(), c.owedFrom) != reached.end();
            SCOPED_TRACE("at " + (reached.empty() ? std::string("the start") : reached.back())
                         + (owed ? ", owed" : ""));
            EXPECT_TRUE(owed ? found == c.done : c.whole(found))
                << found.coins << " coins at position " << found.position
                << (found.levelUpShown ? ", level-up shown" : "");
            if (!killed) {
                EXPECT_EQ(found, c.done);
                break;
            }
        }
        EXPECT_GE(kill, 6) << "the reward and its coins take that many points";
        if (c.owedFrom) {
            EXPECT_NE(std::find(reached.begin(), reached.end(), c.owedFrom), reached.end());
        }
    }

    // The relaunch's own payout of what a kill left owed, killed too.
    for (const char* granted : {"", "10_MORE_COINS"}) {
        SCOPED_TRACE(std::string("granted ") + granted);
        for (int kill = 1;; ++kill) {
            SCOPED_TRACE("relaunch killed at write " + std::to_string(kill));
            std::vector<std::string> reached;
            const bool killed = killedAt(
                kill,
                [granted] {
                    UserDefault* store = UserDefault::getInstance();
                    store->setIntegerForKey("coins", 50);
                    store->setIntegerForKey("pending-coins", 13);
                    store->setStringForKey("video_placement", granted);
                    store->setStringForKey(PlatformBridge::kVideoRewardedKey, granted);
                },
                [] { Game::getInstance()->reloadCoins(); }, reached);
            EXPECT_EQ(relaunch(0).coins, granted[0] ? 73 : 63);
            EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", "?"), "");
            if (!killed || kill > 20) {
                EXPECT_FALSE(killed);
                break;
            }
        }
    }
}

#endif
