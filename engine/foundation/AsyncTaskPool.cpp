/*
 * Runs queued functions on worker threads and returns their callbacks to the main loop. The pool
 * picks a worker queue by task type. Each queue has one thread that sleeps on a condition
 * variable, takes a task and its callback under the mutex, and runs the task with the mutex
 * released. The callback is then posted to whichever scheduler is installed at that moment.
 */
#include "foundation/AsyncTaskPool.h"

#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <atomic>
#include <new>
#include <utility>

namespace kite {

namespace {
AsyncTaskPool* s_asyncTaskPool = nullptr;
// Read by the workers, set by the main thread.
std::atomic<Scheduler*> s_mainLoopScheduler{nullptr};
} // namespace

AsyncTaskPool* AsyncTaskPool::getInstance()
{
    if (!s_asyncTaskPool) {
        s_asyncTaskPool = new (std::nothrow) AsyncTaskPool();
    }
    return s_asyncTaskPool;
}

// Blocks until each worker has been joined, so a long task that is still running delays the
// return.
void AsyncTaskPool::destroyInstance()
{
    delete s_asyncTaskPool;
    s_asyncTaskPool = nullptr;
}

void AsyncTaskPool::setMainLoopScheduler(Scheduler* scheduler)
{
    s_mainLoopScheduler.store(scheduler);
}

Scheduler* AsyncTaskPool::getMainLoopScheduler()
{
    return s_mainLoopScheduler.load();
}

AsyncTaskPool::AsyncTaskPool() = default;
AsyncTaskPool::~AsyncTaskPool() = default;

void AsyncTaskPool::enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam,
                            const std::function<void()>& task)
{
    const int index = static_cast<int>(type);
    // The enum value is the array index, so TASK_MAX_TYPE, which is 3, is refused like any other
    // value outside 0 to 2.
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE)) {
        log("AsyncTaskPool::enqueue: no worker for task type %d", index);
        return;
    }
    if (!task) {
        log("AsyncTaskPool::enqueue: empty task is not queued");
        return;
    }
    _threadTasks[index].enqueue(callback, callbackParam, task);
}

AsyncTaskPool::WorkerQueue::WorkerQueue()
{
    // Started only once every other member exists.
    _thread = std::thread([this] { run(); });
}

AsyncTaskPool::WorkerQueue::~WorkerQueue()
{
    std::queue<std::function<void()>> discardedTasks;
    std::queue<TaskCallbackEntry> discardedCallbacks;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stop = true;
        // Tasks swapped out here never run. They are destroyed when the locals go out of scope,
        // after the join and outside the mutex.
        discardedTasks.swap(_tasks);
        discardedCallbacks.swap(_taskCallbacks);
    }
    _condition.notify_all();
    // A task already running finishes and still hands its callback over.
    _thread.join();
}

void AsyncTaskPool::WorkerQueue::enqueue(const TaskCallBack& callback, void* callbackParam,
                                         const std::function<void()>& task)
{
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        if (_stop) {
            return;
        }
        // Both queues are pushed under one lock and popped under one lock in run(), so their
        // fronts belong to the same task. An empty callback is pushed too, to keep that pairing.
        _tasks.push(task);
        _taskCallbacks.push(TaskCallbackEntry{callback, callbackParam});
    }
    _condition.notify_one();
}

void AsyncTaskPool::WorkerQueue::run()
{
    for (;;) {
        std::function<void()> task;
        TaskCallbackEntry callback;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            // The predicate is tested before sleeping, so an earlier notify is not missed. Leaving
            // the wait with no task means _stop is set.
            _condition.wait(lock, [this] { return _stop || !_tasks.empty(); });
            if (_tasks.empty()) {
                return;
            }
            task = std::move(_tasks.front());
            _tasks.pop();
            callback = std::move(_taskCallbacks.front());
            _taskCallbacks.pop();
        }

        task();

        if (!callback.callback) {
            continue;
        }
        Scheduler* scheduler = s_mainLoopScheduler.load();
        if (!scheduler) {
            log("AsyncTaskPool: no main loop scheduler, a finished task's callback is dropped");
            continue;
        }
        scheduler->performFunctionInMainLoop(
            [callback = std::move(callback)]() { callback.callback(callback.callbackParam); });
    }
}

} // namespace kite
