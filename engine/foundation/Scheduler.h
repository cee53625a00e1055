/*
 * Declares interval timers and the scheduler that holds them, along with per-frame callbacks and
 * functions queued from other threads. Timer keeps the shared timing state and leaves trigger and
 * cancel to two subclasses, one holding a Ref member function and the other a std::function.
 * Scheduler identifies work by a raw target pointer, so a target has to be unscheduled before it
 * is destroyed. Only the queue of handed-over functions is meant for several threads, and it has
 * its own mutex and flag.
 */
#pragma once

#include "foundation/Ref.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kite {

class Scheduler;

using SchedulerFunc = std::function<void(float)>;
using SEL_SCHEDULE = void (Ref::*)(float);
// The cast turns a derived class's member function into a Ref one. Calling it is defined only if
// the target really is an object of the class named in the selector.
#define KITE_SCHEDULE_SELECTOR(_SELECTOR) static_cast<kite::SEL_SCHEDULE>(&_SELECTOR)

// A repeat count that never runs out.
constexpr unsigned int kRepeatForever = 0xFFFFFFFEu;

class Timer : public Ref {
protected:
    Timer();

public:
    // repeat 0 fires once, n fires n + 1 times, kRepeatForever never stops.
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);
    void setAborted() { _aborted = true; }
    bool isAborted() const { return _aborted; }
    bool isExhausted() const;

    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    void update(float dt);

protected:
    Scheduler* _scheduler = nullptr;
    float _elapsed = -1.0f;
    bool _runForever = false;
    bool _useDelay = false;
    unsigned int _timesExecuted = 0;
    // A value of n stands for n + 1 firings, so 2 means three. kRepeatForever is one below the
    // largest unsigned int, so even its n + 1 does not wrap to 0.
    unsigned int _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
    bool _aborted = false;
};

class TimerTargetSelector : public Timer {
public:
    TimerTargetSelector() = default;
    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }

    void trigger(float dt) override;
    void cancel() override;

private:
    Ref* _target = nullptr;
    SEL_SCHEDULE _selector = nullptr;
};

class TimerTargetCallback : public Timer {
public:
    TimerTargetCallback() = default;
    // Two std::function objects cannot be compared for equality, so a callback timer needs a
    // string key beside its target. A selector timer needs none, because member function pointers
    // do compare.
    bool initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback, void* target,
                          const std::string& key, float seconds, unsigned int repeat, float delay);

    const SchedulerFunc& getCallback() const { return _callback; }
    const std::string& getKey() const { return _key; }

    void trigger(float dt) override;
    void cancel() override;

private:
    void* _target = nullptr;
    SchedulerFunc _callback;
    std::string _key;
};

// Per-frame updates by priority, timers by target, and work handed over from other threads.
// Main thread only, except performFunctionInMainLoop. Targets are never retained.
class Scheduler : public Ref {
public:
    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    void update(float dt);

    void schedule(const SchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                  float delay, bool paused, const std::string& key);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                  bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused)
    {
        // The lambda captures a bare pointer, so it dangles if the target dies while still
        // scheduled. The target is also passed on as void*, which loses its type: unscheduleUpdate
        // needs the same address, and under multiple inheritance a pointer to another base of the
        // same object can differ.
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);

    void unschedule(const std::string& key, void* target);
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    void unscheduleUpdate(void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAllWithMinPriority(int minPriority);
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // Any thread. Runs on the main thread in the next update, after the timers, in queueing order.
    void performFunctionInMainLoop(const std::function<void()>& function);

private:
    struct ListEntry;
    struct UpdateEntry;
    struct TimerEntry;

    TimerEntry* findOrAddTimerEntry(void* target, bool paused);
    void addTimer(TimerEntry* element, Timer* timer);
    void removeTimerAt(TimerEntry* element, ssize_t index);
    void unscheduleTimersForTarget(void* target);
    void removeHashElement(TimerEntry* element);
    void removeUpdateFromHash(ListEntry* entry);
    // Takes the address of the head pointer, so that an insertion into an empty list or before the
    // first entry can replace the head itself.
    void priorityIn(ListEntry** list, const SchedulerFunc& callback, void* target, int priority, bool paused);
    void appendIn(ListEntry** list, const SchedulerFunc& callback, void* target, bool paused);
    void updateList(ListEntry* list, float dt);
    void updateTimers(float dt);
    void destroyDeferredEntries();
    void performQueuedFunctions();

    float _timeScale = 1.0f;

    ListEntry* _updatesNegList = nullptr;
    ListEntry* _updates0List = nullptr;
    ListEntry* _updatesPosList = nullptr;
    UpdateEntry* _hashForUpdates = nullptr;
    // Holds raw pointers, so clearing the vector frees no entry; each has to be deleted
    // explicitly.
    std::vector<ListEntry*> _updateDeleteVector;

    TimerEntry* _hashForTimers = nullptr;
    TimerEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    std::vector<std::function<void()>> _functionsToPerform;
    // Set under the mutex whenever the queue gains a function, cleared under it when drained:
    // lets an idle frame skip the lock without reading the vector unlocked.
    std::atomic<bool> _functionsPending{false};
    // Guards _functionsToPerform. It is not recursive, so running a queued function while holding
    // it would deadlock as soon as that function queued another.
    std::mutex _performMutex;
};

} // namespace kite
