/*
 * Runs tasks one after another on a thread per queue, ordered by due time on the host clock.
 * Posting takes a hold on the virtual clock up to the task's due time, and the thread releases it
 * after the task has run, which ties the main loop's jumps to the work here. A clock listener
 * wakes the thread when virtual time moves. Shutting down joins the thread and releases the holds
 * of tasks that did not run, so they cannot stall the clock.
 */
#include "host/app/ServiceQueue.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace host {

bool servicesEnabled()
{
    return setting("HOST_SERVICES") != "none";
}

namespace {

struct Task {
    int hold = 0;
    std::function<void()> run;
};

struct Registry {
    std::mutex mutex;
    // Plain pointers: the destructor must take its entry out before the state goes away.
    std::set<ServiceQueue::State*> queues;
};

Registry& registry()
{
    static Registry* shared = new Registry; // immortal: used from the exit handler
    return *shared;
}

} // namespace

struct ServiceQueue::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::pair<uint64_t, uint64_t>, Task> tasks; // by (due, order of posting)
    uint64_t posted = 0;
    bool stopping = false;
    std::thread thread;
    std::atomic<std::thread::id> threadId{};
    int clockListener = 0;

    void loop()
    {
        setThreadName(name);
        threadId = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (tasks.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto first = tasks.begin();
            // Looked up afresh after each wait, since a task due earlier may have been posted
            // meanwhile.
            const uint64_t due = first->first.first;
            const uint64_t now = machAbsoluteTime();
            if (due > now) {
                // The virtual clock's listener wakes this wait when time moves; the bound only
                // covers a switch between the clocks.
                const uint64_t wait = usesVirtualClock() ? 50000000ull : due - now;
                wake.wait_for(lock, std::chrono::nanoseconds(wait));
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            // Unlocked while the task runs, so it can post to its own queue.
            lock.unlock();
            task.run();
            task.run = nullptr; // what the task held goes before the clock moves on
            releaseClock(task.hold);
            lock.lock();
        }
    }

    void notify()
    {
        {
            // The lock guards no change but is needed: once it is taken, the thread is either
            // already waiting or has yet to read the clock. Without it the notification could fall
            // between that reading and the wait, and be lost.
            std::lock_guard<std::mutex> lock(mutex);
        }
        wake.notify_all();
    }

    // Ends the thread after its current task; the tasks not run are dropped with their holds.
    void shutDown()
    {
        std::thread ending;
        std::map<std::pair<uint64_t, uint64_t>, Task> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!thread.joinable()) {
                return;
            }
            stopping = true;
            // Moved out so the join happens without the mutex, which the thread needs to finish. A
            // second call finds no joinable thread and returns.
            ending = std::move(thread);
            dropped.swap(tasks);
        }
        wake.notify_all();
        ending.join();
        threadId = std::thread::id();
        removeClockListener(clockListener);
        for (auto& entry : dropped) {
            releaseClock(entry.second.hold);
        }
    }
};

ServiceQueue::ServiceQueue(std::string name) : _state(std::make_shared<State>())
{
    _state->name = std::move(name);
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().queues.insert(_state.get());
}

ServiceQueue::~ServiceQueue()
{
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Leaving the registry first keeps stopAll from reaching a state that is being destroyed;
        // if stopAll is already running, this waits for it.
        registry().queues.erase(_state.get());
    }
    _state->shutDown();
}

void ServiceQueue::post(std::function<void()> task)
{
    postAfter(0, std::move(task));
}

void ServiceQueue::postAfter(double seconds, std::function<void()> task)
{
    State& s = *_state;
    const uint64_t due = machAbsoluteTime() + static_cast<uint64_t>(std::max(0.0, seconds) * 1e9 + 0.5);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.thread.joinable()) {
            static const bool registered = std::atexit(&ServiceQueue::stopAll) == 0;
            (void)registered;
            s.stopping = false;
            // The run loop may still call a copied listener after its removal, so the listener
            // must not rely on the state being there.
            std::weak_ptr<State> weak = _state;
            s.clockListener = addClockListener([weak] {
                if (auto state = weak.lock()) {
                    state->notify();
                }
            });
            // The plain reference holds because shutDown joins the thread before the destructor
            // lets the state go. The new thread waits on the mutex until its first task is queued.
            s.thread = std::thread([&s] { s.loop(); });
        }
        // Posted at 3 s with a delay of 0.5 s, the task holds the clock from 3.5 s on. The counter
        // keeps tasks with equal due times in posting order.
        s.tasks.emplace(std::make_pair(due, s.posted++), Task{holdClock(s.name.c_str(), due), std::move(task)});
    }
    s.wake.notify_all();
}

void ServiceQueue::stop()
{
    _state->shutDown();
}

void ServiceQueue::stopAll()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (State* state : registry().queues) {
        state->shutDown();
    }
}

bool ServiceQueue::isCurrent() const
{
    // With no thread running the stored id is the empty one, which matches no running thread.
    return _state->threadId.load() == std::this_thread::get_id();
}

const std::string& ServiceQueue::name() const
{
    return _state->name;
}

} // namespace host
