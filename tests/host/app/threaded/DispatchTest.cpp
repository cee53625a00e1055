/*
 * Checks that blocks handed over with dispatchMain run on the main thread, in the order each
 * posting thread sent them, and that such a post wakes a loop that is already waiting. Both tests
 * turn the virtual clock off and run the main RunLoop from the test's own thread while other
 * threads post to it.
 */
#include "host/app/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace host;

TEST(Dispatch, BlocksFromThreeThreadsRunOnTheMainThreadInEachThreadsOrder)
{
    setVirtualClock(false);
    constexpr int kThreads = 3;
    constexpr int kBlocks = 500;
    std::vector<std::vector<int>> seen(kThreads); // main thread only
    std::atomic<int> offMain{0};
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                dispatchMain([&, t, i] {
                    offMain += isMainThread() ? 0 : 1;
                    seen[t].push_back(i);
                    ++done;
                });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // The spin limit ends the wait after 1000 short turns, so a lost block shows up as a wrong
    // size below instead of a hang.
    for (int spins = 0; done < kThreads * kBlocks && spins < 1000; ++spins) {
        RunLoop::main().runFor(0.001);
    }
    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kBlocks));
        for (int i = 0; i < kBlocks; ++i) {
            EXPECT_EQ(seen[t][i], i);
        }
    }
}

TEST(Dispatch, APostFromAnotherThreadWakesAWaitingLoop)
{
    setVirtualClock(false);
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dispatchMain([&] {
            ran = true;
            RunLoop::main().stop();
        });
    });
    RunLoop::main().run(); // returns once the posted block stops it
    poster.join();
    EXPECT_TRUE(ran);
}
