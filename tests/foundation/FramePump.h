#pragma once

// The main loop of threaded tests: frames of a scheduler of their own until what the other
// threads hand back has arrived.

#include "foundation/AsyncTaskPool.h"
#include "foundation/Scheduler.h"

#include <chrono>
#include <thread>

namespace kite_test {

// Runs frames until `done` holds; false when a generous deadline passes first. Between frames
// the thread yields, or sleeps for `pause` when one is given.
template <class Done>
bool runFramesUntil(kite::Scheduler* scheduler, Done done,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        scheduler->update(0.016f);
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        } else {
            std::this_thread::yield();
        }
    }
    return true;
}

// A scheduler of the test's own as the one the task pool hands its results to.
inline kite::Scheduler* startMainLoop()
{
    auto* scheduler = new kite::Scheduler();
    kite::AsyncTaskPool::setMainLoopScheduler(scheduler);
    return scheduler;
}

// The pool's threads go first, so that none hands a result to the scheduler as it goes.
inline void endMainLoop(kite::Scheduler* scheduler)
{
    kite::AsyncTaskPool::destroyInstance();
    kite::AsyncTaskPool::setMainLoopScheduler(nullptr);
    scheduler->release();
}

} // namespace kite_test
