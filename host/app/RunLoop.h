#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

class DisplayLink;

// ---- The host clock --------------------------------------------------------------------
// Nanoseconds, timebase 1/1. Either the monotonic clock or, under HOST_TIME=virtual (the
// default when headless), a counter that the run loop moves from one due event to the next,
// so that runs repeat exactly. Display links, delayed blocks and script times share it.
uint64_t machAbsoluteTime();
void machTimebase(uint32_t* numerator, uint32_t* denominator);
// The host clock's value when the program was loaded.
uint64_t launchTime();
double secondsSinceLaunch();
bool usesVirtualClock();
// Switches the clock; the virtual clock carries on from the current time.
void setVirtualClock(bool on);

bool isMainThread();

// ---- The main dispatch queue -----------------------------------------------------------
// Blocks run on the main thread in the order posted (per posting thread), between display-link
// ticks; a block posted during a tick runs after it. [any thread]
void dispatchMain(std::function<void()> block);
// Runs the block on the main thread once the host clock reaches now + seconds, never earlier.
// Returns an id for cancelTimer. [any thread]
int dispatchMainAfter(double seconds, std::function<void()> block);
void cancelTimer(int id);

// ---- The hold on the virtual clock ---------------------------------------------------------
// Under the virtual clock the run loop moves time from one due event to the next. Work done on
// other threads (a service thread, the web engine, the video pipeline) takes a hold while it
// has an event to handle: the clock moves up to the hold's time and no further until the hold
// is released, so headless runs repeat to the millisecond. While a hold keeps the clock, the
// loop goes on running passes (blocks, input pumps) on the real clock, at most HOST_ENGINE_WAIT
// seconds (default 10) for one hold, or `limitSeconds` for a holder whose work has a longer
// bound of its own; then time moves on with a log line naming the holder.
// Holds change nothing on the real clock. [any thread]
// `until` is a host-clock time in nanoseconds; 0 (or a time passed) holds the clock where it is.
int holdClock(const char* holder, uint64_t until = 0, double limitSeconds = 0);
void releaseClock(int hold);
// Called on the main thread each time the virtual clock has moved, so that a thread waiting for
// a time on it can look again. [any thread]
int addClockListener(std::function<void()> listener);
void removeClockListener(int id);

// ---- The main run loop -----------------------------------------------------------------
// One pass: input pumps, the queued blocks posted before the pass, the due timers, the due
// display links, then the end-of-pass hooks (layout). Main thread only, except wake().
class RunLoop {
public:
    static RunLoop& main();

    // Where the loop waits for input; SDL's once a window exists. Otherwise a condition
    // variable that posts from other threads wake.
    struct EventSource {
        virtual ~EventSource() = default;
        virtual void waitFor(double seconds) = 0;
        virtual void wake() = 0;
    };
    void setEventSource(EventSource* source);
    EventSource* eventSource() const;

    void addInputPump(std::function<void()> pump);
    void addEndOfPass(std::function<void()> hook);

    void runOnce();
    // Passes until stop(); waits between them on the real clock, jumps on the virtual one.
    void run();
    void stop();
    bool isStopping() const;
    // Passes until the host clock has moved by `seconds` (virtual: no sleeping).
    void runFor(double seconds);

    void addDisplayLink(const std::shared_ptr<DisplayLink>& link);

    // Nanoseconds on the host clock of the next due timer or tick; UINT64_MAX for none.
    uint64_t nextDueTime() const;

    struct State;

private:
    friend void dispatchMain(std::function<void()> block);
    friend int dispatchMainAfter(double seconds, std::function<void()> block);
    friend void cancelTimer(int id);
    friend int holdClock(const char* holder, uint64_t until, double limitSeconds);
    friend void releaseClock(int hold);
    friend int addClockListener(std::function<void()> listener);
    friend void removeClockListener(int id);

    RunLoop();
    State* _state;
};

} // namespace host

namespace host {

// ---- Run loops of other threads ----------------------------------------------------------
// The calling thread's run loop as a queue of blocks. On the main thread it is the main loop
// (blocks go through dispatchMain); elsewhere a queue of the thread's own, which that thread
// turns while it waits for work it started (a URL connection's reports).
class ThreadRunLoop {
public:
    static std::shared_ptr<ThreadRunLoop> current();

    // Queues a block for the loop's thread. [any thread]
    void perform(std::function<void()> block);
    // One turn: waits up to `seconds` of real time for a block, then runs every queued one.
    // [the loop's thread]
    void runOnce(double seconds);
    bool isMain() const { return _main; }

    struct Queue;
    ThreadRunLoop(bool main, std::shared_ptr<Queue> queue) : _main(main), _queue(std::move(queue)) {}

private:
    bool _main;
    std::shared_ptr<Queue> _queue;
};

} // namespace host
