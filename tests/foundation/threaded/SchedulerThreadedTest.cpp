/*
 * Checks how Scheduler takes functions from other threads and runs them inside update() on the
 * main thread. One test floods it from several producers, the other queues a function while
 * update() is running an earlier one. The results are stored without a lock because the queued
 * functions alone write them, on the thread that calls update().
 */
#include "foundation/Scheduler.h"

#include "foundation/FramePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace kite;
using kite_test::runFramesUntil;

// Order is promised for the functions of one producer; how the four producers interleave is left
// open, so each has its own list.
TEST(SchedulerThreaded, FunctionsFromManyThreadsRunOnTheMainThreadInQueueingOrder)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    auto* scheduler = new Scheduler();
    const std::thread::id mainThread = std::this_thread::get_id();

    // Touched only by the functions, which run on the main thread.
    std::vector<std::vector<int>> seen(kProducers);
    int offMainThread = 0;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                scheduler->performFunctionInMainLoop([&, p, i] {
                    if (std::this_thread::get_id() != mainThread) {
                        ++offMainThread;
                    }
                    seen[p].push_back(i);
                });
            }
        });
    }
    auto total = [&] {
        size_t n = 0;
        for (const auto& s : seen) {
            n += s.size();
        }
        return n;
    };
    EXPECT_TRUE(runFramesUntil(scheduler, [&] { return total() == kProducers * kPerProducer; }));
    for (auto& t : producers) {
        t.join();
    }
    // One more frame after the joins runs anything left over, so a function queued twice would
    // make the exact size checks below fail.
    scheduler->update(0.f);

    EXPECT_EQ(offMainThread, 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i) {
            ASSERT_EQ(seen[p][i], i) << "producer " << p;
        }
    }
    scheduler->release();
}

TEST(SchedulerThreaded, FunctionQueuedWhileTheQueueIsDrainedWaitsForTheNextFrame)
{
    auto* scheduler = new Scheduler();
    std::mutex mutex;
    std::condition_variable changed;
    bool draining = false;
    bool queued = false;
    std::vector<int> ran;

    // The producer hands over its function while the main thread is inside the first one.
    std::thread producer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return draining; });
        scheduler->performFunctionInMainLoop([&] { ran.push_back(2); });
        queued = true;
        changed.notify_all();
    });

    scheduler->performFunctionInMainLoop([&] {
        ran.push_back(1);
        std::unique_lock<std::mutex> lock(mutex);
        draining = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets the producer go on. Its performFunctionInMainLoop
        // call has to return while this function is still running, or both threads would wait for
        // ever.
        changed.wait(lock, [&] { return queued; });
    });
    scheduler->update(0.f);
    producer.join();
    EXPECT_EQ(ran, std::vector<int>{1});

    scheduler->update(0.f);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    scheduler->release();
}
