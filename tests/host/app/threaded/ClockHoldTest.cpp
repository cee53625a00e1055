#include "host/app/RunLoop.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/DisplayLink.h"
#include "host/app/ServiceQueue.h"

#include "host/EnvOverride.h"
#include "host/RecordLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace host;

namespace {

class ClockHoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setVirtualClock(true);
        // A 60 Hz display link keeps the loop busy, as the game's frame driver does.
        link = DisplayLink::create([](DisplayLink&) {});
        link->addToRunLoop(RunLoop::main());
        start = secondsSinceLaunch();
    }
    void TearDown() override { link->invalidate(); }

    // Host-clock seconds since the test began, as the main thread sees them.
    double now() const { return secondsSinceLaunch() - start; }

    std::shared_ptr<DisplayLink> link;
    double start = 0;
};

} // namespace

// Work on a service thread that takes real time still lands at its virtual time: the clock
// waits for it, and what it hands to the main queue runs before time moves on.
TEST_F(ClockHoldTest, ServiceWorkLandsAtItsVirtualTimeWhateverItsRealCost)
{
    ServiceQueue queue("worker");
    std::mutex mutex;
    std::vector<double> seenOnMain;
    std::vector<std::string> threads;
    const double base = start;
    for (double delay : {0.25, 0.5, 0.5, 1.0}) {
        queue.postAfter(delay, [&, base] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.push_back(threadName());
            }
            dispatchMain([&, base] { seenOnMain.push_back(secondsSinceLaunch() - base); });
        });
    }
    RunLoop::main().runFor(1.5);
    ASSERT_EQ(seenOnMain.size(), 4u);
    const double expected[] = {0.25, 0.5, 0.5, 1.0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(seenOnMain[i], expected[i], 1e-6) << i;
    }
    EXPECT_EQ(threads, std::vector<std::string>(4, "worker"));
}

TEST_F(ClockHoldTest, AHeldClockMovesOnAfterTheEngineWait)
{
    EnvOverride env;
    env.set("HOST_ENGINE_WAIT", "0.2");
    const int hold = holdClock("a stuck engine");
    const auto began = std::chrono::steady_clock::now();
    RunLoop::main().runFor(0.5);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_NEAR(now(), 0.5, 1e-6) << "time went on";
    EXPECT_GE(waited, 0.2);
    EXPECT_LT(waited, 20.0) << "a bound against hangs only";
    releaseClock(hold);
}

TEST_F(ClockHoldTest, AFutureHoldStopsTheClockAtItsTimeUntilReleased)
{
    const uint64_t at = machAbsoluteTime() + 300000000ull; // 0.3 s on
    const int hold = holdClock("a page load", at);
    std::atomic<bool> released{false};
    // Lets go a while after the clock has reached the hold, not a while after it began: on a
    // busy machine the main thread may take longer than that to get there.
    std::thread engine([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (machAbsoluteTime() < at && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        released = true;
        releaseClock(hold);
    });
    double seenAtRelease = -1;
    dispatchMainAfter(0.3, [&] { seenAtRelease = released ? -2 : now(); });
    RunLoop::main().runFor(0.31);
    engine.join();
    EXPECT_NEAR(seenAtRelease, 0.3, 1e-6) << "the timer at the hold's time ran before the hold went";
    EXPECT_NEAR(now(), 0.31, 1e-6);
}

TEST_F(ClockHoldTest, StoppingAQueueDropsItsTasksAndTheirHolds)
{
    ServiceQueue queue("dropped");
    std::atomic<int> ran{0};
    queue.postAfter(0.1, [&] { ++ran; });
    queue.postAfter(10, [&] { ++ran; });
    RunLoop::main().runFor(0.2);
    queue.stop();
    const auto began = std::chrono::steady_clock::now();
    RunLoop::main().runFor(20);
    // A hold left behind would keep the clock for HOST_ENGINE_WAIT (10 s) of real time.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 8.0);
    EXPECT_EQ(ran, 1);
    // A post after stop starts the thread again.
    queue.post([&] { ++ran; });
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(ran, 2);
}

// A block handed to the main queue just as its hold goes must still run before the clock moves:
// many short tasks with no real cost make that moment come round often.
TEST_F(ClockHoldTest, ABlockPostedAsTheHoldGoesRunsAtTheHoldsTime)
{
    ServiceQueue queue("quick");
    std::vector<double> seenOnMain;
    const double base = start;
    const int count = 400;
    for (int i = 1; i <= count; ++i) {
        queue.postAfter(i * 0.5, [&, base] {
            dispatchMain([&, base] { seenOnMain.push_back(secondsSinceLaunch() - base); });
        });
    }
    RunLoop::main().runFor(count * 0.5 + 1);
    ASSERT_EQ(seenOnMain.size(), static_cast<size_t>(count));
    int late = 0;
    for (int i = 0; i < count; ++i) {
        late += std::abs(seenOnMain[i] - (i + 1) * 0.5) > 1e-6;
    }
    EXPECT_EQ(late, 0);
}
