/*
 * Drives AsyncTaskPool from the main thread: a test queues tasks, workers run them, and the
 * finished tasks' callbacks arrive while the test updates the scheduler. The pool is a single
 * shared instance, and two tests destroy it to see what becomes of running and waiting work. Tasks
 * and callbacks capture the tests' local variables by reference, so a test has to wait until they
 * have run or been dropped before it returns. Promises and futures fix the order between threads
 * where it matters.
 */
#include "foundation/AsyncTaskPool.h"
#include "foundation/FramePump.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kite;

namespace {

using TaskType = AsyncTaskPool::TaskType;

// Gives each test a scheduler for its main loop, started before the body and ended after it.
class AsyncTaskPoolTest : public testing::Test {
protected:
    void SetUp() override { scheduler = kite_test::startMainLoop(); }
    void TearDown() override { kite_test::endMainLoop(scheduler); }

    template <class Done>
    bool runFramesUntil(Done done)
    {
        return kite_test::runFramesUntil(scheduler, done);
    }

    Scheduler* scheduler = nullptr;
};

} // namespace

// Callbacks write their results without a lock because they are expected on the main thread, which
// also reads them; what the tasks write is guarded by the mutex.
TEST_F(AsyncTaskPoolTest, TasksOfOneTypeRunInOrderOnOneWorkerAndCallbacksFollowOnTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> taskOrder;
    std::vector<std::thread::id> ioThreads;
    std::thread::id otherThread;
    std::vector<intptr_t> callbackParams;
    int callbacksOffMain = 0;

    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    auto callback = [&](void* param) {
        if (std::this_thread::get_id() != mainThread) {
            ++callbacksOffMain;
        }
        callbackParams.push_back(reinterpret_cast<intptr_t>(param));
    };
    for (int i = 0; i < 3; ++i) {
        // i is captured by value, as the task may run after the loop has moved on.
        pool->enqueue(TaskType::TASK_IO, callback, reinterpret_cast<void*>(static_cast<intptr_t>(i)), [&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            taskOrder.push_back(i);
            ioThreads.push_back(std::this_thread::get_id());
        });
    }
    pool->enqueue(TaskType::TASK_OTHER, callback, reinterpret_cast<void*>(intptr_t{9}), [&] {
        std::lock_guard<std::mutex> lock(mutex);
        otherThread = std::this_thread::get_id();
    });

    ASSERT_TRUE(runFramesUntil([&] { return callbackParams.size() == 4; }));
    EXPECT_EQ(callbacksOffMain, 0);
    std::vector<intptr_t> ioParams;
    // The two task types run on different workers, so the callback with 9 may arrive anywhere
    // among the others. Only the order of the three IO callbacks is fixed.
    for (intptr_t p : callbackParams) {
        if (p != 9) {
            ioParams.push_back(p);
        }
    }
    EXPECT_EQ(ioParams, (std::vector<intptr_t>{0, 1, 2}));

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(taskOrder, (std::vector<int>{0, 1, 2}));
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(ioThreads.size(), 3u);
    EXPECT_EQ(ioThreads[0], ioThreads[1]);
    EXPECT_EQ(ioThreads[1], ioThreads[2]);
    EXPECT_NE(ioThreads[0], mainThread);
    EXPECT_NE(otherThread, ioThreads[0]);
}

TEST_F(AsyncTaskPoolTest, CallbackRunsInAFrameAfterItsTaskCompletes)
{
    // The gate holds the task on its worker, so the 20 frames below are sure to run while it is
    // unfinished. A callback sent on queueing or on starting the task would show up there.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> taskDone{false};
    bool doneWhenCalledBack = false;
    int callbacks = 0;

    AsyncTaskPool::getInstance()->enqueue(
        TaskType::TASK_IO,
        [&](void*) {
            doneWhenCalledBack = taskDone.load();
            ++callbacks;
        },
        nullptr,
        [opened, &taskDone] {
            opened.wait();
            taskDone.store(true);
        });
    for (int i = 0; i < 20; ++i) {
        scheduler->update(0.016f);
    }
    EXPECT_EQ(callbacks, 0);
    gate.set_value();
    ASSERT_TRUE(runFramesUntil([&] { return callbacks == 1; }));
    EXPECT_TRUE(doneWhenCalledBack);
}

TEST_F(AsyncTaskPoolTest, DestroyingThePoolFinishesTheRunningTaskAndDropsTheWaitingOnes)
{
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    std::promise<void> started;
    std::atomic<int> waitingRan{0};
    std::vector<std::string> callbacks;

    pool->enqueue(
        TaskType::TASK_IO, [&](void*) { callbacks.push_back("running"); }, nullptr,
        [&] {
            started.set_value();
            // Goes on once the destroyer has stopped the queue, however long that takes: a
            // task the queue refuses is not kept, so its probe has no other owner. Probes taken
            // before then are waiting tasks and are dropped too.
            for (;;) {
                // The count tells whether the pool kept the task: a queued one holds a second
                // reference, giving 2, while a refused one is destroyed by the end of the enqueue
                // call, leaving 1. This worker is busy here, so no queued probe can run and drop
                // its reference meanwhile.
                const auto probe = std::make_shared<int>(0);
                pool->enqueue(TaskType::TASK_IO, [](void*) {}, nullptr, [probe] {});
                if (probe.use_count() == 1) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // By now the queue is stopping: this one is dropped.
            pool->enqueue(
                TaskType::TASK_IO, [&](void*) { callbacks.push_back("late"); }, nullptr,
                [&] { waitingRan.fetch_add(1); });
        });
    // These queue up behind the first task, which does not return until the queue is stopping, so
    // they cannot start.
    for (const char* name : {"waiting1", "waiting2"}) {
        pool->enqueue(
            TaskType::TASK_IO, [&, name](void*) { callbacks.push_back(name); }, nullptr,
            [&] { waitingRan.fetch_add(1); });
    }
    // Without this wait the pool could be destroyed before the first task started, and that task
    // would be dropped like the waiting ones.
    started.get_future().wait();

    // The destroyer stops the queue, then waits in the join for the running task.
    std::thread destroyer([] { AsyncTaskPool::destroyInstance(); });
    destroyer.join();

    // The running task's callback is still delivered after the pool is gone. The second frame
    // gives a wrongly kept callback another chance to show up.
    scheduler->update(0.f);
    scheduler->update(0.f);
    EXPECT_EQ(waitingRan.load(), 0);
    EXPECT_EQ(callbacks, std::vector<std::string>{"running"});
}

TEST_F(AsyncTaskPoolTest, RefusalsAndDroppedCallbacksAreLogged)
{
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    std::promise<void> started;
    testing::internal::CaptureStdout();
    pool->enqueue(TaskType::TASK_IO, [](void*) {}, nullptr, std::function<void()>());
    pool->enqueue(static_cast<TaskType>(7), [](void*) {}, nullptr, [] {});
    // Cleared before the last task is queued, so the worker finds no scheduler when that task
    // finishes.
    AsyncTaskPool::setMainLoopScheduler(nullptr);
    pool->enqueue(TaskType::TASK_IO, [](void*) {}, nullptr, [&started] { started.set_value(); });
    // The task must have started, or destroying the pool would drop it as a waiting one and the
    // last log line would be absent.
    started.get_future().wait();
    // Joins the worker, which logs once its task returns.
    AsyncTaskPool::destroyInstance();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AsyncTaskPool::enqueue: empty task is not queued\n"
              "AsyncTaskPool::enqueue: no worker for task type 7\n"
              "AsyncTaskPool: no main loop scheduler, a finished task's callback is dropped\n");
}
