#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

namespace kite {

class Scheduler;

// One worker thread per task type: tasks of a type run one at a time in queueing order;
// each task's callback is handed back to the main thread through the scheduler.
class AsyncTaskPool {
public:
    using TaskCallBack = std::function<void(void*)>;

    enum class TaskType {
        TASK_IO = 0,
        TASK_NETWORK,
        TASK_OTHER,
        TASK_MAX_TYPE,
    };

    // Main thread only.
    static AsyncTaskPool* getInstance();
    static void destroyInstance();

    // Where finished tasks hand their callbacks: the main loop's scheduler, installed by its
    // owner (not retained). With none installed a finished task's callback is dropped.
    static void setMainLoopScheduler(Scheduler* scheduler);
    static Scheduler* getMainLoopScheduler();

    // Any thread. An empty callback means nothing is handed back for this task.
    void enqueue(TaskType type, const TaskCallBack& callback, void* callbackParam,
                 const std::function<void()>& task);

    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

private:
    struct TaskCallbackEntry {
        TaskCallBack callback;
        void* callbackParam = nullptr;
    };

    class WorkerQueue {
    public:
        WorkerQueue();
        ~WorkerQueue();
        void enqueue(const TaskCallBack& callback, void* callbackParam, const std::function<void()>& task);

    private:
        void run();

        std::thread _thread;
        std::queue<std::function<void()>> _tasks;
        std::queue<TaskCallbackEntry> _taskCallbacks;
        std::mutex _queueMutex;
        std::condition_variable _condition;
        bool _stop = false;
    };

    AsyncTaskPool();
    ~AsyncTaskPool();

    // Built in order 0, 1, 2 and, as an array, destroyed in order 2, 1, 0.
    WorkerQueue _threadTasks[static_cast<int>(TaskType::TASK_MAX_TYPE)];
};

} // namespace kite
