/*
 * Checks a pool of loader threads from both ends: tasks queued by several threads at once run on
 * the pool's own workers, and destroying the pool lets running tasks finish while it discards
 * queued ones. The tasks report through counters and a guarded set declared before the pool, so
 * these outlive every worker and can be read once the pool is gone.
 */
#include "audio/LoaderThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace kite::experimental;

namespace {

// Counts how often the task it rides in was destroyed without having run.
struct DropProbe {
    std::atomic<int>* dropped;
    std::atomic<bool> ran{false};
    // Runs when the last shared owner lets go, so copies of the task do not count twice.
    ~DropProbe()
    {
        if (!ran) {
            ++*dropped;
        }
    }
};

} // namespace

TEST(LoaderThreadPoolTest, RunsTasksFromAnyThreadOnItsWorkers)
{
    std::mutex mutex;
    std::set<std::thread::id> workers;
    std::atomic<int> done{0};
    {
        LoaderThreadPool pool(4);
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    pool.queueTask([&] {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            workers.insert(std::this_thread::get_id());
                        }
                        // Keeps one worker from emptying the queue alone, which the check for more
                        // than one worker id relies on.
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        ++done;
                    });
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Four producers with 50 tasks each make 200. Leaving the scope earlier would drop tasks
        // that are still queued.
        while (done < 200 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(done, 200);
    EXPECT_LE(workers.size(), 4u);
    EXPECT_GT(workers.size(), 1u);
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
}

TEST(LoaderThreadPoolTest, StoppingFinishesRunningTasksAndDropsQueuedOnes)
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> dropped{0};
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    auto pool = std::make_unique<LoaderThreadPool>(2);
    for (int i = 0; i < 6; ++i) {
        auto probe = std::make_shared<DropProbe>();
        probe->dropped = &dropped;
        pool->queueTask([&, probe] {
            probe->ran = true;
            ++started;
            std::unique_lock<std::mutex> lock(gateMutex);
            // Waiting gives up the mutex, so both workers can be held here together.
            gate.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
            ++finished;
        });
    }
    // Both workers must hold a task before the stop, or fewer than two would count as started.
    while (started < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The gate opens a while after the main thread has begun to stop the pool (not a while
    // after this thread started), so the stop comes first on a busy machine too.
    std::atomic<bool> stopping{false};
    std::thread opener([&] {
        while (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gate.notify_all();
    });
    stopping = true;
    pool.reset();
    opener.join();
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
    // Six tasks were queued and two workers took one each, which leaves four to drop.
    EXPECT_EQ(dropped, 4);
}
