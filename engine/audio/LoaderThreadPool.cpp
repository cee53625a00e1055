/*
 * Runs queued tasks on a fixed set of threads: queueTask pushes under the mutex and wakes one
 * worker, which pops from the front and runs the task with the mutex released. The destructor
 * raises the stop flag and empties the queue in one locked step, then joins the workers.
 */
#include "audio/LoaderThreadPool.h"

#include <utility>

namespace kite::experimental {

LoaderThreadPool::LoaderThreadPool(int threadCount)
{
    _workers.reserve(static_cast<size_t>(threadCount > 0 ? threadCount : 0));
    for (int index = 0; index < threadCount; ++index) {
        _workers.emplace_back(&LoaderThreadPool::workerLoop, this);
    }
}

LoaderThreadPool::~LoaderThreadPool()
{
    std::queue<std::function<void()>> discarded;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stop = true;
        discarded.swap(_taskQueue);
    }
    _taskCondition.notify_all();
    for (std::thread& worker : _workers) {
        worker.join();
    }
    // Dropped outside the lock: a dropped task may tell its owner that it will never run.
}

void LoaderThreadPool::queueTask(const std::function<void()>& task)
{
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _taskQueue.push(task);
    }
    _taskCondition.notify_one();
}

void LoaderThreadPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            // Tested before the queue and under the lock that wait releases, so a stop cannot slip
            // in between the test and the sleep.
            if (_stop) {
                return;
            }
            if (_taskQueue.empty()) {
                _taskCondition.wait(lock);
                continue;
            }
            task = std::move(_taskQueue.front());
            _taskQueue.pop();
        }
        task();
    }
}

} // namespace kite::experimental
