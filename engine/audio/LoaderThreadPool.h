#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace kite::experimental {

// Worker threads sharing one FIFO queue of tasks. Destruction lets the running tasks finish and
// discards the ones still queued (each is destroyed without being run).
class LoaderThreadPool {
public:
    explicit LoaderThreadPool(int threadCount);
    ~LoaderThreadPool();
    LoaderThreadPool(const LoaderThreadPool&) = delete;
    LoaderThreadPool& operator=(const LoaderThreadPool&) = delete;

    // Any thread.
    void queueTask(const std::function<void()>& task);

private:
    void workerLoop();

    std::vector<std::thread> _workers;
    std::queue<std::function<void()>> _taskQueue;
    std::mutex _queueMutex;
    std::condition_variable _taskCondition;
    bool _stop = false;
};

} // namespace kite::experimental
