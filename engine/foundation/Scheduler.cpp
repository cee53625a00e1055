/*
 * Drives per-frame updates and timers: update scales the time step, calls the entries of negative,
 * zero and then positive priority, advances the timers of unpaused targets and last runs functions
 * queued from other threads. Two hash tables keyed by target lead to its timers and to its single
 * per-frame entry. Callbacks may unschedule anything while the walks are under way, so removed
 * entries wait in a delete vector, a running timer is held by an extra reference, and the current
 * target's record stays until the walk has moved on. Only the function queue is guarded by a lock.
 */
#include "foundation/Scheduler.h"

#include "foundation/Array.h"
#include "foundation/Log.h"

#include <uthash.h>

#include <climits>
#include <new>
#include <utility>

namespace kite {

// Doubly linked per-frame update; head->prev is the tail.
struct Scheduler::ListEntry {
    ListEntry* prev = nullptr;
    ListEntry* next = nullptr;
    SchedulerFunc callback;
    void* target = nullptr;
    int priority = 0;
    bool paused = false;
    // Set when the entry is unlinked during a frame, so a walk that already holds it as its next
    // one skips the callback.
    bool markedForDeletion = false;
};

// Leads from a target to its per-frame entry without walking the lists; list tells which of the
// three heads has to change when the entry goes.
struct Scheduler::UpdateEntry {
    ListEntry** list = nullptr;
    ListEntry* entry = nullptr;
    void* target = nullptr;
    UT_hash_handle hh;
};

// The timers of one target, plus the state of the walk over them, which removals from inside a
// callback must adjust.
struct Scheduler::TimerEntry {
    RefArray* timers = nullptr;
    void* target = nullptr;
    ssize_t timerIndex = 0;
    Timer* currentTimer = nullptr;
    bool paused = false;
    UT_hash_handle hh;
};

namespace {

constexpr ssize_t kTimersPerTarget = 10;
constexpr size_t kReservedFunctions = 30;

// The head's prev is the tail, so appending needs no walk, while the tail's next stays null, so
// forward walks end there. A lone entry is its own prev.
template <class Entry>
void listAppend(Entry*& head, Entry* entry)
{
    entry->next = nullptr;
    if (head) {
        entry->prev = head->prev;
        head->prev->next = entry;
        head->prev = entry;
    } else {
        entry->prev = entry;
        head = entry;
    }
}

// Inserts before `before`, which is in the list.
template <class Entry>
void listInsertBefore(Entry*& head, Entry* before, Entry* entry)
{
    entry->next = before;
    entry->prev = before->prev;
    before->prev = entry;
    // The head's prev was the tail, which the new head has just inherited. The tail's next must
    // stay null, so no forward link is set in this case.
    if (before == head) {
        head = entry;
    } else {
        entry->prev->next = entry;
    }
}

// Leaves the removed entry's own links alone, so a walk holding it can still step past it.
template <class Entry>
void listRemove(Entry*& head, Entry* entry)
{
    if (entry->prev == entry) {
        head = nullptr;
    } else if (entry == head) {
        entry->next->prev = entry->prev;
        head = entry->next;
    } else {
        entry->prev->next = entry->next;
        if (entry->next) {
            entry->next->prev = entry->prev;
        } else {
            // The tail was removed, so the head must point back to the new one: taking C from A,
            // B, C leaves A's prev at B.
            head->prev = entry->prev;
        }
    }
}

template <class Entry>
Entry* findByTarget(Entry* hash, void* target)
{
    Entry* element = nullptr;
    // The key is the pointer value itself, so its address is passed. An empty table or an unknown
    // target leaves element null.
    HASH_FIND_PTR(hash, &target, element);
    return element;
}

// The first timer of the given kind that `matches`, with its index; null when there is none.
template <class TimerKind, class Match>
TimerKind* findTimer(const RefArray* timers, const Match& matches, ssize_t* index = nullptr)
{
    for (ssize_t i = 0; i < timers->count; ++i) {
        // One array holds both kinds of timer; the cast gives null for the other kind, which is
        // skipped.
        auto* timer = dynamic_cast<TimerKind*>(timers->items[i]);
        if (timer && matches(timer)) {
            if (index) {
                *index = i;
            }
            return timer;
        }
    }
    return nullptr;
}

template <class TimerHash, class UpdateHash>
void setTargetPaused(TimerHash* timerHash, UpdateHash* updateHash, void* target, bool paused)
{
    if (TimerHash* timers = findByTarget(timerHash, target)) {
        timers->paused = paused;
    }
    if (UpdateHash* update = findByTarget(updateHash, target)) {
        update->entry->paused = paused;
    }
}

} // namespace

// ---- Timer ----

Timer::Timer() = default;

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    // The -1 marks a clock that has not started. It also lets update() notice that a callback has
    // set its own timer up again.
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == kRepeatForever;
    _timesExecuted = 0;
}

bool Timer::isExhausted() const
{
    // The first run is not a repeat: with _repeat 2 the timer is exhausted once _timesExecuted
    // reaches 3, and with 0 after a single run.
    return !_runForever && _timesExecuted > _repeat;
}

void Timer::update(float dt)
{
    // The first update only starts the clock and its dt is not counted, so even a timer with
    // interval 0 fires at the second update at the earliest.
    if (_elapsed == -1.0f) {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }
    _elapsed += dt;

    // After each trigger: a timer unscheduled by its own callback must not cancel again
    // (that would remove a successor scheduled under the same key), and one set up again
    // by its callback starts its clock afresh at the next update.
    if (_useDelay) {
        if (_elapsed < _delay) {
            return;
        }
        _timesExecuted += 1;
        trigger(_delay);
        if (_aborted || _elapsed == -1.0f) {
            return;
        }
        // Time beyond the delay carries over: with delay 1, interval 0.5 and 1.6 elapsed, the
        // delayed run leaves 0.6, and the loop below fires once more and leaves 0.1.
        _elapsed -= _delay;
        _useDelay = false;
        if (isExhausted()) {
            cancel();
            return;
        }
    }

    // An interval of 0 or less means one run per update: the whole elapsed time is taken as the
    // interval and passed to the callback.
    const float interval = (_interval > 0.0f) ? _interval : _elapsed;
    // A long frame is caught up in equal steps: with interval 0.1 and 0.35 elapsed, three calls of
    // 0.1 leave 0.05 for the next update.
    while (_elapsed >= interval && !_aborted) {
        // Counted before the call, so during its last run the timer already reads as exhausted and
        // schedule() can tell it from a live one.
        _timesExecuted += 1;
        trigger(interval);
        if (_aborted || _elapsed == -1.0f) {
            return;
        }
        _elapsed -= interval;
        if (isExhausted()) {
            cancel();
            break;
        }
        // With interval 0 and a dt of 0 the loop condition would be 0 >= 0 and keep holding; this
        // stops it after one run.
        if (_elapsed <= 0.0f) {
            break;
        }
    }
}

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger(float dt)
{
    if (_target && _selector) {
        (_target->*_selector)(dt);
    }
}

void TimerTargetSelector::cancel()
{
    // The timer is found again through its target and selector. Called from within update(), this
    // object outlives the removal thanks to the reference removeTimerAt takes for the running
    // timer.
    _scheduler->unschedule(_selector, _target);
}

bool TimerTargetCallback::initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback, void* target,
                                           const std::string& key, float seconds, unsigned int repeat,
                                           float delay)
{
    _scheduler = scheduler;
    _target = target;
    _callback = callback;
    _key = key;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetCallback::trigger(float dt)
{
    if (_callback) {
        _callback(dt);
    }
}

void TimerTargetCallback::cancel()
{
    _scheduler->unschedule(_key, _target);
}

// ---- Scheduler: set-up ----

Scheduler::Scheduler()
{
    _functionsToPerform.reserve(kReservedFunctions);
}

Scheduler::~Scheduler()
{
    // Entries are deleted at once unless a frame is running; the next call frees those that were
    // deferred.
    unscheduleAll();
    destroyDeferredEntries();
}

// ---- Timers ----

Scheduler::TimerEntry* Scheduler::findOrAddTimerEntry(void* target, bool paused)
{
    TimerEntry* element = findByTarget(_hashForTimers, target);
    if (!element) {
        element = new (std::nothrow) TimerEntry();
        if (!element) {
            log("Scheduler: out of memory for the timers of %p", target);
            return nullptr;
        }
        element->target = target;
        // The paused argument counts only when the target's element is created. Adding a timer to
        // a target that already has an element keeps that element's state.
        element->paused = paused;
        HASH_ADD_PTR(_hashForTimers, target, element);
    }
    if (!element->timers) {
        element->timers = refArrayNew(kTimersPerTarget);
        if (!element->timers) {
            log("Scheduler: out of memory for the timers of %p", target);
            removeHashElement(element);
            return nullptr;
        }
    }
    return element;
}

// Takes over the caller's reference. After the append the array holds its own, so the release
// leaves the timer owned by the array alone; if the array cannot grow, the same release frees the
// timer.
void Scheduler::addTimer(TimerEntry* element, Timer* timer)
{
    if (element->timers->count == element->timers->capacity && !refArrayDoubleCapacity(element->timers)) {
        log("Scheduler: out of memory for the timers of %p", element->target);
        timer->release();
        return;
    }
    refArrayAppend(element->timers, timer);
    timer->release();
}

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key)
{
    if (!callback) {
        log("Scheduler::schedule: empty callback for key \"%s\" is not scheduled", key.c_str());
        return;
    }
    TimerEntry* element = findOrAddTimerEntry(target, paused);
    if (!element) {
        return;
    }
    // A timer in its last run is still in the array until cancel() removes it. Skipping it lets
    // its callback schedule the same key again as a new timer instead of re-arming one that is
    // about to go.
    auto sameKey = [&key](TimerTargetCallback* timer) { return !timer->isExhausted() && timer->getKey() == key; };
    if (auto* scheduled = findTimer<TimerTargetCallback>(element->timers, sameKey)) {
        // A live timer is re-armed in place: its clock and run count start over, and it keeps the
        // callback it already has rather than the one passed in.
        scheduled->setupTimerWithInterval(interval, repeat, delay);
        return;
    }
    auto* timer = new (std::nothrow) TimerTargetCallback();
    if (!timer) {
        log("Scheduler: out of memory for the timers of %p", target);
        return;
    }
    timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
    addTimer(element, timer);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    TimerEntry* element = findOrAddTimerEntry(target, paused);
    if (!element) {
        return;
    }
    auto sameSelector = [selector](TimerTargetSelector* timer) {
        return !timer->isExhausted() && timer->getSelector() == selector;
    };
    // Same rule as for keys: a live timer is re-armed, an exhausted one gets a successor.
    if (auto* scheduled = findTimer<TimerTargetSelector>(element->timers, sameSelector)) {
        scheduled->setupTimerWithInterval(interval, repeat, delay);
        return;
    }
    auto* timer = new (std::nothrow) TimerTargetSelector();
    if (!timer) {
        log("Scheduler: out of memory for the timers of %p", static_cast<void*>(target));
        return;
    }
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    addTimer(element, timer);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::removeTimerAt(TimerEntry* element, ssize_t index)
{
    Timer* timer = static_cast<Timer*>(element->timers->items[index]);
    // The timer being run survives until update() is done with it.
    if (timer == element->currentTimer && !timer->isAborted()) {
        timer->retain();
        timer->setAborted();
    }
    // The false leaves the array's reference untouched; the release at the end gives it back.
    refArrayRemoveAtIndex(element->timers, index, false);
    // Keeps a running walk in step. If it stands at index 2 and the timer at 1 goes, the current
    // one moves to 1, so timerIndex becomes 1 and the loop's increment reaches the next timer at
    // 2.
    if (element->timerIndex >= index) {
        element->timerIndex--;
    }
    if (element->timers->count == 0) {
        // updateTimers still reads the current element after the callback returns, so it is only
        // flagged here and removed by that loop.
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            removeHashElement(element);
        }
    }
    // Released last: its callback's destructor may call back into the scheduler.
    timer->release();
}

void Scheduler::unschedule(const std::string& key, void* target)
{
    if (!target || key.empty()) {
        return;
    }
    TimerEntry* element = findByTarget(_hashForTimers, target);
    ssize_t index = 0;
    // Unlike in schedule(), exhausted timers match too: cancel() relies on this to remove a timer
    // that has just finished.
    auto sameKey = [&key](TimerTargetCallback* timer) { return timer->getKey() == key; };
    if (element && element->timers && findTimer<TimerTargetCallback>(element->timers, sameKey, &index)) {
        removeTimerAt(element, index);
    }
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector) {
        return;
    }
    TimerEntry* element = findByTarget(_hashForTimers, static_cast<void*>(target));
    ssize_t index = 0;
    auto sameSelector = [selector](TimerTargetSelector* timer) { return timer->getSelector() == selector; };
    if (element && element->timers && findTimer<TimerTargetSelector>(element->timers, sameSelector, &index)) {
        removeTimerAt(element, index);
    }
}

void Scheduler::removeHashElement(TimerEntry* element)
{
    // Unlinked before its timers go, so nothing their destructors do can find it.
    HASH_DEL(_hashForTimers, element);
    refArrayFree(element->timers);
    delete element;
}

void Scheduler::unscheduleTimersForTarget(void* target)
{
    TimerEntry* element = findByTarget(_hashForTimers, target);
    if (!element) {
        return;
    }
    if (_currentTarget == element) {
        Timer* current = element->currentTimer;
        // A running timer that was already removed has its extra reference; a second one would
        // never be given back, since updateTimers releases just one.
        if (current && !current->isAborted() && refArrayContains(element->timers, current)) {
            current->retain();
            current->setAborted();
        }
        refArrayRemoveAll(element->timers);
        _currentTargetSalvaged = true;
    } else {
        removeHashElement(element);
    }
}

// ---- Per-frame updates ----

void Scheduler::priorityIn(ListEntry** list, const SchedulerFunc& callback, void* target, int priority,
                           bool paused)
{
    auto* entry = new (std::nothrow) ListEntry();
    auto* hashElement = new (std::nothrow) UpdateEntry();
    if (!entry || !hashElement) {
        log("Scheduler: out of memory for the update of %p", target);
        delete entry;
        delete hashElement;
        return;
    }
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    // Before the first larger priority, so equal priorities keep their order of scheduling.
    // The tail is looked at first: appending (always so in the zero list) needs no walk.
    ListEntry* before = (*list && (*list)->prev->priority > priority) ? *list : nullptr;
    // Among priorities 1, 3, 3, 5 a new 3 walks past both equals and stops at the 5, to be
    // inserted before it.
    while (before && before->priority <= priority) {
        before = before->next;
    }
    if (before) {
        listInsertBefore(*list, before, entry);
    } else {
        listAppend(*list, entry);
    }

    hashElement->list = list;
    hashElement->entry = entry;
    hashElement->target = target;
    HASH_ADD_PTR(_hashForUpdates, target, hashElement);
}

void Scheduler::appendIn(ListEntry** list, const SchedulerFunc& callback, void* target, bool paused)
{
    priorityIn(list, callback, target, 0, paused);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused)
{
    if (!callback) {
        log("Scheduler::schedulePerFrame: empty callback is not scheduled");
        return;
    }
    if (UpdateEntry* hashElement = findByTarget(_hashForUpdates, target)) {
        // The same priority keeps the existing entry with its callback and pause state. A
        // different one may belong to another list, so the entry is removed and added anew.
        if (hashElement->entry->priority == priority) {
            return;
        }
        unscheduleUpdate(target);
    }
    if (priority == 0) {
        appendIn(&_updates0List, callback, target, paused);
    } else if (priority < 0) {
        priorityIn(&_updatesNegList, callback, target, priority, paused);
    } else {
        priorityIn(&_updatesPosList, callback, target, priority, paused);
    }
}

void Scheduler::removeUpdateFromHash(ListEntry* entry)
{
    UpdateEntry* element = findByTarget(_hashForUpdates, entry->target);
    if (!element) {
        return;
    }
    ListEntry* listEntry = element->entry;
    // element->list is the address of the scheduler's own head pointer, so removing the first
    // entry updates the head itself.
    listRemove(*element->list, listEntry);
    HASH_DEL(_hashForUpdates, element);
    delete element;
    if (_updateHashLocked) {
        // A walk may hold this entry as its next one: it stays readable until the walk is over.
        listEntry->markedForDeletion = true;
        _updateDeleteVector.push_back(listEntry);
    } else {
        // Deleted only after list and table have let go of it, because destroying the callback may
        // run code that calls back in.
        delete listEntry;
    }
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (!target) {
        return;
    }
    if (UpdateEntry* element = findByTarget(_hashForUpdates, target)) {
        removeUpdateFromHash(element->entry);
    }
}

// ---- Whole targets ----

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target) {
        return;
    }
    unscheduleTimersForTarget(target);
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    // Targets are gathered first and looked up again one by one: releasing a timer or a
    // callback may run code that unschedules other targets.
    std::vector<void*> targets;
    for (TimerEntry* element = _hashForTimers; element; element = static_cast<TimerEntry*>(element->hh.next)) {
        targets.push_back(element->target);
    }
    // Timers go whatever the minimum; updates below it are kept, also for targets that had timers.
    for (void* target : targets) {
        unscheduleTimersForTarget(target);
    }

    targets.clear();
    auto gather = [&targets, minPriority](ListEntry* list) {
        for (ListEntry* entry = list; entry; entry = entry->next) {
            if (entry->priority >= minPriority) {
                targets.push_back(entry->target);
            }
        }
    };
    // Lists whose sign rules them out are not searched: a minimum of 1 reads only the positive
    // list, while -5 reads all three.
    if (minPriority < 0) {
        gather(_updatesNegList);
    }
    if (minPriority <= 0) {
        gather(_updates0List);
    }
    gather(_updatesPosList);
    for (void* target : targets) {
        unscheduleUpdate(target);
    }
}

void Scheduler::unscheduleAll()
{
    // No int is below INT_MIN, so no update is kept.
    unscheduleAllWithMinPriority(INT_MIN);
}

void Scheduler::pauseTarget(void* target)
{
    // Only flags change, so a paused timer's clock stands still and goes on from the same point
    // after resumeTarget. A target with neither timers nor an update is not remembered as paused.
    setTargetPaused(_hashForTimers, _hashForUpdates, target, true);
}

void Scheduler::resumeTarget(void* target)
{
    setTargetPaused(_hashForTimers, _hashForUpdates, target, false);
}

// ---- Work from other threads ----

void Scheduler::performFunctionInMainLoop(const std::function<void()>& function)
{
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
    // Set while the mutex is held, so it cannot fall between the swap and the clearing in
    // performQueuedFunctions and get lost.
    _functionsPending.store(true, std::memory_order_release);
}

void Scheduler::performQueuedFunctions()
{
    // A frame without pending work skips the lock. A function pushed just after this check waits
    // for the next frame.
    if (!_functionsPending.load(std::memory_order_acquire)) {
        return;
    }
    // Swapped with a buffer reserved outside the lock, so producers wait only for the swap.
    std::vector<std::function<void()>> functions;
    functions.reserve(kReservedFunctions);
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        functions.swap(_functionsToPerform);
        // Cleared under the same lock as the swap; done later, it could wipe the flag of a
        // function pushed in between, which would then sit unnoticed until another push.
        _functionsPending.store(false, std::memory_order_relaxed);
    }
    // Run without the lock, so a function may queue another without deadlock; that one goes into
    // the member vector and runs next frame.
    for (const auto& function : functions) {
        function();
    }
}

// ---- The frame ----

void Scheduler::updateList(ListEntry* list, float dt)
{
    for (ListEntry* entry = list; entry;) {
        // Read before the callback, so an entry that the running tail appends to its own list is
        // first called in the next frame.
        ListEntry* next = entry->next;
        // An earlier callback may have unlinked this entry; it is still readable, with its next
        // pointer intact, because deletion waits for the end of the frame.
        if (!entry->paused && !entry->markedForDeletion) {
            entry->callback(dt);
        }
        entry = next;
    }
}

void Scheduler::updateTimers(float dt)
{
    for (TimerEntry* element = _hashForTimers; element;) {
        // Lets removals made inside callbacks recognise this element and flag it instead of
        // deleting it under the loop.
        _currentTarget = element;
        _currentTargetSalvaged = false;
        // Checked once per target: a timer that pauses its own target still lets the remaining
        // timers of that target run in this frame.
        if (!element->paused) {
            for (element->timerIndex = 0; element->timerIndex < element->timers->count; ++element->timerIndex) {
                element->currentTimer = static_cast<Timer*>(element->timers->items[element->timerIndex]);
                element->currentTimer->update(dt);
                if (element->currentTimer->isAborted()) {
                    // The reference taken when it was removed while running.
                    element->currentTimer->release();
                }
                element->currentTimer = nullptr;
            }
        }
        // Read only now: the timers may have removed the entry that followed.
        element = static_cast<TimerEntry*>(element->hh.next);
        // The flag alone is not enough: a callback may have removed all timers and then scheduled
        // a new one, and the element holding it must stay.
        if (_currentTargetSalvaged && _currentTarget->timers->count == 0) {
            removeHashElement(_currentTarget);
        }
    }
}

void Scheduler::destroyDeferredEntries()
{
    // A callback's destructor may unschedule more; those land in the emptied vector.
    while (!_updateDeleteVector.empty()) {
        std::vector<ListEntry*> entries;
        entries.swap(_updateDeleteVector);
        for (ListEntry* entry : entries) {
            delete entry;
        }
    }
}

void Scheduler::update(float dt)
{
    // From here on removed per-frame entries are parked in the delete vector instead of being
    // freed.
    _updateHashLocked = true;
    // Updates and timers share the scaled step: a scale of 0.5 turns a dt of 0.02 into 0.01, and a
    // scale of 0 stops timer clocks while updates still run.
    if (_timeScale != 1.0f) {
        dt *= _timeScale;
    }

    updateList(_updatesNegList, dt);
    updateList(_updates0List, dt);
    updateList(_updatesPosList, dt);
    updateTimers(dt);
    // Done before unlocking, so entries unscheduled by a dying callback join the vector and are
    // freed by the same loop.
    destroyDeferredEntries();

    _updateHashLocked = false;
    _currentTarget = nullptr;

    // Comes last, when no walk is under way, so what these functions unschedule is removed at
    // once.
    performQueuedFunctions();
}

} // namespace kite
