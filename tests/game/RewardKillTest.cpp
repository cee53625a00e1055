// The rewards of a solve, a quick solve and the level-up wheel, and the coins that land from
// them, with the game killed at every write the store makes on the way: after each relaunch the
// reward is paid exactly once, and the position and the level-up flag agree with what was paid.
#include "game/GameplaySpriteTest.h"

#include "foundation/AutoreleasePool.h"
#include "host/app/TestSeam.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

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

// What a launch after the kill finds, once it has paid the coins left pending.
struct Relaunch {
    int coins;
    int position;
    bool levelUpShown;
};

class RewardKillTest : public gameplay_test::GameplaySpriteTest {
protected:
    // Plays the flow in a child process killed as the store's write `kill` (from 1, commits
    // included) begins. False when the flow ended before that write.
    bool killedAt(int kill, const std::function<void()>& prepare, const std::function<void()>& play)
    {
        // The child opens a connection of its own.
        GameHomeEnvironment::closeGame();
        const pid_t child = ::fork();
        if (child == 0) {
            prepare();
            int writes = 0;
            host::seam::install("defaults.write", [&writes, kill] {
                if (++writes == kill) {
                    ::raise(SIGKILL);
                }
            });
            const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result->total_part_count();
            play();
            ::_exit(result->total_part_count() == before ? 0 : 1);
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

    Relaunch relaunch(int levelUpPosition)
    {
        GameHomeEnvironment::closeGame();
        Game* game = Game::getInstance();
        game->reloadCoins();
        UserDefault* store = UserDefault::getInstance();
        EXPECT_EQ(game->getPendingCoins(), 0);
        const std::string shown = "shown_" + std::to_string(levelUpPosition);
        return {game->getCoins(), store->getIntegerForKey("pos", -1), store->getBoolForKey(shown.c_str(), false)};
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
    };
    // Seed 4 spins the wheel 36 steps: 5 coins.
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
        {"wheel", Start{10, 50, 4},
         [this] {
             driver.run(1.3);
             driver.tapNode(driver.levelUpNode("get_reward"));
             driver.run(1.3 + 0.09 * 36 + 1.5);
         },
         [](const Relaunch& r) {
             return r.position == 10 && ((!r.levelUpShown && r.coins == 50) || (r.levelUpShown && r.coins == 55));
         },
         {55, 10, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int kill = 1;
        for (; kill < 100; ++kill) {
            SCOPED_TRACE("killed at write " + std::to_string(kill));
            const bool killed = killedAt(kill, [&] { driver.open(c.start); }, c.play);
            const Relaunch found = relaunch(c.start.position);
            EXPECT_TRUE(c.whole(found)) << found.coins << " coins at position " << found.position
                                        << (found.levelUpShown ? ", level-up shown" : "");
            if (!killed) {
                EXPECT_EQ(found.coins, c.done.coins);
                EXPECT_EQ(found.position, c.done.position);
                EXPECT_EQ(found.levelUpShown, c.done.levelUpShown);
                break;
            }
        }
        EXPECT_GE(kill, 6) << "the reward and its coins take that many writes";
    }

    // The relaunch's own landing of coins left pending, killed too.
    for (int kill = 1;; ++kill) {
        SCOPED_TRACE("relaunch killed at write " + std::to_string(kill));
        const bool killed = killedAt(
            kill,
            [] {
                UserDefault* store = UserDefault::getInstance();
                store->setIntegerForKey("coins", 50);
                store->setIntegerForKey("pending-coins", 13);
            },
            [] { Game::getInstance()->reloadCoins(); });
        EXPECT_EQ(relaunch(0).coins, 63);
        if (!killed || kill > 10) {
            EXPECT_FALSE(killed);
            break;
        }
    }
}

#endif
