/*
 * Supplies the host clock and the main loop that runs blocks, timers and display links against it,
 * plus small block queues for other threads. Work enters from any thread under the state's mutex
 * and is taken out before it is called, so callbacks run unlocked and may post again. Between
 * passes the loop sleeps on the real clock; on the virtual one it jumps to the next due time,
 * unless queued blocks or a hold keep it where it is. Display links, pumps and end-of-pass hooks
 * have no lock and belong to the main thread.
 */
#include "host/app/RunLoop.h"

#include "host/app/AppSettings.h"
#include "host/app/DisplayLink.h"
#include "host/app/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

uint64_t monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The atomics let readers take the time without a lock; the mutex covers only the first choice of
// mode and later switches.
struct Clock {
    std::atomic<int> mode{-1}; // -1 not chosen yet, 0 real, 1 virtual
    std::atomic<uint64_t> virtualNow{0};
    std::atomic<uint64_t> realOffset{0}; // keeps the clock monotonic after leaving virtual time
    std::mutex switching;
    const uint64_t origin = monotonicNow();
};

Clock& theClock()
{
    static Clock* shared = new Clock; // immortal
    return *shared;
}

// The thread that loads the program is the main thread.
const std::thread::id s_mainThread = std::this_thread::get_id();
const uint64_t s_launch = theClock().origin;

// Only the exact words "virtual" and "real" decide; any other value falls back to whether the host
// is headless.
bool chooseVirtual()
{
    const std::string mode = setting("HOST_TIME");
    if (mode == "virtual") {
        return true;
    }
    if (mode == "real") {
        return false;
    }
    return isHeadless();
}

// The mode is chosen on first use and tested again under the lock, so two threads arriving
// together make one choice. The counter is set before the mode is stored, so a thread that reads
// mode 1 without the lock finds a started clock.
int clockMode()
{
    Clock& c = theClock();
    int mode = c.mode.load();
    if (mode < 0) {
        std::lock_guard<std::mutex> lock(c.switching);
        mode = c.mode.load();
        if (mode < 0) {
            mode = chooseVirtual() ? 1 : 0;
            c.virtualNow = monotonicNow();
            c.mode = mode;
        }
    }
    return mode;
}

void advanceVirtualClockTo(uint64_t time)
{
    Clock& c = theClock();
    uint64_t current = c.virtualNow.load();
    // A failed exchange reloads the current value, so the loop ends as soon as another thread has
    // moved the clock as far or further. A time already passed changes nothing: the clock does not
    // go back here.
    while (time > current && !c.virtualNow.compare_exchange_weak(current, time)) {
    }
}

} // namespace

uint64_t machAbsoluteTime()
{
    Clock& c = theClock();
    return clockMode() == 1 ? c.virtualNow.load() : monotonicNow() + c.realOffset.load();
}

void machTimebase(uint32_t* numerator, uint32_t* denominator)
{
    if (numerator) {
        *numerator = 1;
    }
    if (denominator) {
        *denominator = 1;
    }
}

uint64_t launchTime()
{
    return s_launch;
}

double secondsSinceLaunch()
{
    return static_cast<double>(machAbsoluteTime() - s_launch) / 1e9;
}

bool usesVirtualClock()
{
    return clockMode() == 1;
}

void setVirtualClock(bool on)
{
    // Read before taking the lock: machAbsoluteTime may choose the mode under this same mutex,
    // which is not recursive.
    const uint64_t current = machAbsoluteTime();
    Clock& c = theClock();
    std::lock_guard<std::mutex> lock(c.switching);
    if (on) {
        c.virtualNow = current;
    } else {
        const uint64_t real = monotonicNow();
        // With the virtual clock at 12 s and the real one at 10 s the offset is 2 s, and time goes
        // on from 12 s. If the virtual clock is behind, at 8 s, the offset is 0 and time jumps
        // forward to 10 s.
        c.realOffset = current > real ? current - real : 0;
    }
    // Stored last, so a reader that sees the new mode also sees the counter or offset that goes
    // with it.
    c.mode = on ? 1 : 0;
}

bool isMainThread()
{
    return std::this_thread::get_id() == s_mainThread;
}

// ---- run loop state ----------------------------------------------------------------------

namespace {

// A hold counts once the clock has reached its time; before that it only limits how far the clock
// may jump.
struct Hold {
    std::string holder;
    uint64_t until = 0;
    double limit = 0; // real seconds it may keep the clock; 0 for HOST_ENGINE_WAIT
    bool blocking = false; // has kept the clock from moving on
    std::chrono::steady_clock::time_point since;
    bool expired = false; // waited for too long: ignored from then on
};

} // namespace

struct RunLoop::State {
    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    // Remembers a wake that comes while nobody waits, so the next wait on the condition variable
    // returns at once.
    bool woken = false;
    std::deque<std::function<void()>> queue;
    std::map<std::pair<uint64_t, int>, std::function<void()>> timers; // by (due, id)
    // Gives the due time for an id, which cancelTimer needs to build the key into timers. The two
    // maps must change together.
    std::unordered_map<int, uint64_t> timerDue;
    int nextTimerId = 1;
    std::atomic<EventSource*> source{nullptr};
    std::atomic<bool> stopping{false};

    std::map<int, Hold> holds; // under mutex
    int nextHoldId = 1;
    std::mutex listenersMutex;
    std::map<int, std::function<void()>> clockListeners;
    int nextListenerId = 1;

    // Main thread only.
    std::vector<std::shared_ptr<DisplayLink>> links;
    std::vector<std::function<void()>> pumps;
    std::vector<std::function<void()>> endOfPass;

    // Wakes both places where the loop may be sleeping. The flag is set under the mutex, so a
    // waiter cannot test it, miss the change and then sleep through the notification.
    void wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
        }
        wakeUp.notify_all();
        if (EventSource* s = source.load()) {
            s->wake();
        }
    }

    void waitFor(double seconds)
    {
        if (seconds <= 0) {
            return;
        }
        // An installed event source replaces the condition variable here; its own wake() has to
        // end this wait, and the woken flag is left as it is.
        if (EventSource* s = source.load()) {
            s->waitFor(seconds);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        wakeUp.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return woken; });
        woken = false;
    }

    bool hasQueuedBlocks() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !queue.empty();
    }

    // Under mutex: a hold that keeps the clock at `now`.
    bool anyDueHold(uint64_t now) const
    {
        for (const auto& entry : holds) {
            if (!entry.second.expired && entry.second.until <= now) {
                return true;
            }
        }
        return false;
    }

    // Called under mutex. UINT64_MAX when there is no hold that still counts.
    uint64_t earliestHold() const
    {
        uint64_t earliest = UINT64_MAX;
        for (const auto& entry : holds) {
            if (!entry.second.expired) {
                earliest = std::min(earliest, entry.second.until);
            }
        }
        return earliest;
    }

    // Virtual clock: true while a hold keeps the clock where it is; waits a little for it first,
    // so the caller's next pass runs what the holder has posted meanwhile. Also true when blocks
    // wait: a holder posts before it lets go, so a hold gone since the caller looked at the queue
    // may have left work that belongs to this time.
    bool waitWhileHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!queue.empty()) {
            return true;
        }
        const uint64_t now = machAbsoluteTime();
        if (!anyDueHold(now)) {
            return false;
        }
        const auto realNow = std::chrono::steady_clock::now();
        const double engineWait = settingNumber("HOST_ENGINE_WAIT", 10);
        // A hold's patience is measured from the first pass that found it blocking, not from when
        // it was taken. With a limit of 0 and HOST_ENGINE_WAIT at 10, a hold taken a minute ahead
        // still gets its full 10 real seconds once the clock reaches it.
        for (auto& entry : holds) {
            Hold& hold = entry.second;
            if (hold.expired || hold.until > now) {
                continue;
            }
            const double limit = hold.limit > 0 ? hold.limit : engineWait;
            if (!hold.blocking) {
                hold.blocking = true;
                hold.since = realNow;
            } else if (std::chrono::duration<double>(realNow - hold.since).count() > limit) {
                hold.expired = true;
                log("host: the virtual clock moves on after waiting %g s for %s", limit, hold.holder.c_str());
            }
        }
        // Short waits: the loop's input pumps may be what the holder waits for.
        wakeUp.wait_for(lock, std::chrono::milliseconds(5),
                        [&] { return woken || !queue.empty() || !anyDueHold(now); });
        woken = false;
        // True even if the last blocking hold has just expired or been released: the caller makes
        // one more pass before time moves.
        return true;
    }

    // Listeners are copied and called without the lock. ServiceQueue's listener takes its queue's
    // mutex, which postAfter holds while it adds a listener; calling under the lock could deadlock
    // the two. A listener removed meanwhile may still be called once from the copy.
    void clockMoved()
    {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard<std::mutex> lock(listenersMutex);
            for (const auto& entry : clockListeners) {
                listeners.push_back(entry.second);
            }
        }
        for (const auto& listener : listeners) {
            listener();
        }
    }

    // The clock moves first, so listeners that read it see the new time.
    void advanceTo(uint64_t time)
    {
        advanceVirtualClockTo(time);
        clockMoved();
    }
};

RunLoop::RunLoop() : _state(new State) {}

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop; // immortal: the process may end inside a tick
    return *loop;
}

void RunLoop::setEventSource(EventSource* source)
{
    _state->source = source;
}

RunLoop::EventSource* RunLoop::eventSource() const
{
    return _state->source.load();
}

void RunLoop::addInputPump(std::function<void()> pump)
{
    _state->pumps.push_back(std::move(pump));
}

void RunLoop::addEndOfPass(std::function<void()> hook)
{
    _state->endOfPass.push_back(std::move(hook));
}

// Adding a link twice has no effect. The loop shares ownership until a pass finds the link invalid
// and drops it.
void RunLoop::addDisplayLink(const std::shared_ptr<DisplayLink>& link)
{
    for (const auto& existing : _state->links) {
        if (existing == link) {
            return;
        }
    }
    _state->links.push_back(link);
}

uint64_t RunLoop::nextDueTime() const
{
    uint64_t next = UINT64_MAX;
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        if (!_state->timers.empty()) {
            next = _state->timers.begin()->first.first;
        }
        // On the virtual clock a hold counts as an event, which stops the jump at its time. With a
        // timer at 50 ms and a hold until 20 ms the loop goes to 20 ms and stays there until the
        // hold is released or expires.
        if (usesVirtualClock()) {
            next = std::min(next, _state->earliestHold());
        }
    }
    for (const auto& link : _state->links) {
        if (link->isValid()) {
            next = std::min(next, link->nextDueTime());
        }
    }
    return next;
}

void RunLoop::runOnce()
{
    State& s = *_state;
    for (size_t i = 0; i < s.pumps.size(); ++i) {
        s.pumps[i]();
    }

    std::deque<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Taking the whole queue leaves blocks posted from now on for the next pass, so a block
        // that posts itself again cannot keep this pass from ending.
        blocks.swap(s.queue);
    }
    for (auto& block : blocks) {
        block();
    }

    // Read once for the timers and links of this pass, so on the real clock a slow block does not
    // pull later timers in. On the virtual clock a timer set with no delay by another timer is due
    // at this same time and runs in this loop.
    const uint64_t now = machAbsoluteTime();
    for (;;) {
        std::function<void()> due;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.timers.empty() || s.timers.begin()->first.first > now) {
                break;
            }
            // The timer leaves both maps before it runs, so cancelling it from its own block does
            // nothing. Taking one at a time lets a block cancel another timer that is also due.
            auto first = s.timers.begin();
            due = std::move(first->second);
            s.timerDue.erase(first->first.second);
            s.timers.erase(first);
        }
        due();
    }

    // A tick may add or invalidate links (the frame driver replaces its link): walk a copy.
    const std::vector<std::shared_ptr<DisplayLink>> links = s.links;
    for (const auto& link : links) {
        link->fireIfDue(now);
    }
    auto& kept = s.links;
    for (size_t i = 0; i < kept.size();) {
        if (kept[i]->isValid()) {
            ++i;
        } else {
            kept.erase(kept.begin() + static_cast<long>(i));
        }
    }

    for (size_t i = 0; i < s.endOfPass.size(); ++i) {
        s.endOfPass[i]();
    }
}

// Time moves only after a pass that left no queued block and no blocking hold, so work belonging
// to the current time is finished first.
void RunLoop::run()
{
    State& s = *_state;
    while (!s.stopping) {
        runOnce();
        if (s.stopping || s.hasQueuedBlocks()) {
            continue;
        }
        if (usesVirtualClock() && s.waitWhileHeld()) {
            continue;
        }
        const uint64_t next = nextDueTime();
        const uint64_t now = machAbsoluteTime();
        if (usesVirtualClock() && next != UINT64_MAX) {
            s.advanceTo(next);
        } else if (next == UINT64_MAX) {
            // Nothing is due, so the loop waits for a wake, for a quarter of a second at most. A
            // virtual clock stands still meanwhile.
            s.waitFor(0.25);
        } else if (next > now) {
            s.waitFor(static_cast<double>(next - now) / 1e9);
        }
    }
    // Cleared on the way out so the loop can be run again. A stop() made before run() is used up
    // here too, without a pass.
    s.stopping = false;
}

void RunLoop::stop()
{
    // Set before the wake, so the loop finds the flag when its wait ends.
    _state->stopping = true;
    _state->wake();
}

bool RunLoop::isStopping() const
{
    return _state->stopping;
}

void RunLoop::runFor(double seconds)
{
    State& s = *_state;
    // A negative time counts as 0, which still makes at least one pass.
    const uint64_t target = machAbsoluteTime() + static_cast<uint64_t>(std::max(0.0, seconds) * 1e9);
    for (;;) {
        runOnce();
        if (s.stopping) {
            return;
        }
        if (s.hasQueuedBlocks()) {
            continue;
        }
        if (usesVirtualClock() && s.waitWhileHeld()) {
            continue;
        }
        const uint64_t now = machAbsoluteTime();
        const uint64_t next = nextDueTime();
        if (usesVirtualClock()) {
            // Events exactly at the target are included. From 5.00 s, runFor(0.1) with timers at
            // 5.04 s and 5.12 s jumps to 5.04 s, then to 5.10 s for a last pass, and leaves the
            // second timer pending.
            if (next <= target) {
                s.advanceTo(next);
                continue;
            }
            if (now < target) {
                s.advanceTo(target);
                continue; // one more pass at the target time
            }
            return;
        }
        if (now >= target) {
            return;
        }
        s.waitFor(static_cast<double>(std::min(next, target) - now) / 1e9);
    }
}

// ---- dispatch -----------------------------------------------------------------------------

void dispatchMain(std::function<void()> block)
{
    RunLoop::State& s = *RunLoop::main()._state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(std::move(block));
    }
    // Outside the block above, because wake() locks the same mutex.
    s.wake();
}

int dispatchMainAfter(double seconds, std::function<void()> block)
{
    RunLoop::State& s = *RunLoop::main()._state;
    const double delay = seconds > 0 ? seconds : 0;
    // The half rounds to the nearest nanosecond instead of cutting off: 0.0015 s gives 1500000.
    const uint64_t due = machAbsoluteTime() + static_cast<uint64_t>(delay * 1e9 + 0.5);
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        id = s.nextTimerId++;
        // The id in the key orders timers with the same due time by creation: of ids 4 and 5 due
        // together, 4 runs first.
        s.timers.emplace(std::make_pair(due, id), std::move(block));
        s.timerDue.emplace(id, due);
    }
    s.wake();
    return id;
}

int holdClock(const char* holder, uint64_t until, double limitSeconds)
{
    RunLoop::State& s = *RunLoop::main()._state;
    Hold hold;
    hold.holder = holder ? holder : "?";
    // A time of 0 or one already passed becomes the current time, so the hold blocks at once.
    hold.until = std::max(until, machAbsoluteTime());
    hold.limit = limitSeconds;
    std::lock_guard<std::mutex> lock(s.mutex);
    const int id = s.nextHoldId++;
    s.holds.emplace(id, std::move(hold));
    return id;
}

void releaseClock(int hold)
{
    RunLoop::State& s = *RunLoop::main()._state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Ids start at 1, so releasing 0, an unknown id or the same hold twice does nothing.
        if (s.holds.erase(hold) == 0) {
            return;
        }
        s.woken = true;
    }
    // Only the condition variable is notified: waitWhileHeld sleeps on it even when an event
    // source is installed.
    s.wakeUp.notify_all();
}

int addClockListener(std::function<void()> listener)
{
    RunLoop::State& s = *RunLoop::main()._state;
    std::lock_guard<std::mutex> lock(s.listenersMutex);
    const int id = s.nextListenerId++;
    s.clockListeners.emplace(id, std::move(listener));
    return id;
}

void removeClockListener(int id)
{
    RunLoop::State& s = *RunLoop::main()._state;
    std::lock_guard<std::mutex> lock(s.listenersMutex);
    s.clockListeners.erase(id);
}

void cancelTimer(int id)
{
    RunLoop::State& s = *RunLoop::main()._state;
    std::lock_guard<std::mutex> lock(s.mutex);
    // A timer that has run or was cancelled before is no longer listed, so its id is ignored.
    auto found = s.timerDue.find(id);
    if (found != s.timerDue.end()) {
        s.timers.erase(std::make_pair(found->second, id));
        s.timerDue.erase(found);
    }
}

} // namespace host

namespace host {

struct ThreadRunLoop::Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void()>> blocks;
};

std::shared_ptr<ThreadRunLoop> ThreadRunLoop::current()
{
    if (isMainThread()) {
        // The main loop needs no queue: perform and runOnce branch on _main before they would use
        // it.
        static const std::shared_ptr<ThreadRunLoop> main = std::make_shared<ThreadRunLoop>(true, nullptr);
        return main;
    }
    // Made on the thread's first call. Other threads may keep the pointer after this one ends;
    // blocks they add then stay queued.
    thread_local const std::shared_ptr<ThreadRunLoop> own =
        std::make_shared<ThreadRunLoop>(false, std::make_shared<Queue>());
    return own;
}

void ThreadRunLoop::perform(std::function<void()> block)
{
    if (_main) {
        dispatchMain(std::move(block));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_queue->mutex);
        _queue->blocks.push_back(std::move(block));
    }
    _queue->arrived.notify_all();
}

void ThreadRunLoop::runOnce(double seconds)
{
    if (_main) {
        RunLoop::main().runOnce();
        // The main loop is not blocked for the full time: asked for 0.5 s, it sleeps 2 ms and
        // returns, so a caller that waits in a loop keeps passes coming.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 0.002)));
        return;
    }
    std::deque<std::function<void()>> blocks;
    {
        std::unique_lock<std::mutex> lock(_queue->mutex);
        _queue->arrived.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                 [this] { return !_queue->blocks.empty(); });
        // Swapped out under the lock and run without it, so a block may call perform on its own
        // loop; the new block waits for the next turn.
        blocks.swap(_queue->blocks);
    }
    for (auto& block : blocks) {
        block();
    }
}

} // namespace host
