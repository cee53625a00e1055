#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/EventTouch.h"
#include "foundation/events/Touch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace kite;

namespace {

constexpr int kListeners = 1000;

// 1,000 one-by-one listeners at shuffled fixed priorities, none claiming, so the
// touch visits every one of them.
class TouchBench {
public:
    TouchBench()
    {
        dispatcher.setEnabled(true);
        for (int i = 0; i < kListeners; ++i) {
            EventListenerTouchOneByOne* listener = makeListener();
            dispatcher.addEventListenerWithFixedPriority(listener, 1 + (i * 7919) % kListeners);
            listeners.push_back(listener);
        }
        touch.setTouchPoint(0, 100.0f, 200.0f);
        event.setEventCode(EventTouch::EventCode::BEGAN);
        event.setTouches({&touch});
        dispatch(); // sorts once
    }
    ~TouchBench()
    {
        dispatcher.removeAllEventListeners();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    EventListenerTouchOneByOne* makeListener()
    {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this](Touch*, Event*) {
            ++began;
            return false;
        };
        return listener;
    }

    void dispatch() { dispatcher.dispatchEvent(&event); }

    // Mean seconds of one dispatch that nothing changed before: the peer that
    // x_unchanged divides by.
    double unchangedDispatchSeconds(int rounds)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            dispatch();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }

    EventDispatcher dispatcher;
    std::vector<EventListenerTouchOneByOne*> listeners;
    Touch touch;
    EventTouch event;
    long began = 0;
};

// Plain numbers, so they print without a unit suffix.
void report(benchmark::State& state, double elapsedSeconds, double unchangedSeconds)
{
    const double perIteration = elapsedSeconds / static_cast<double>(state.iterations());
    state.counters["us_per_dispatch"] = perIteration * 1e6;
    if (unchangedSeconds > 0.0) {
        state.counters["x_unchanged"] = perIteration / unchangedSeconds;
    }
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The set was sorted once; every dispatch finds the dirty flag clear and sorts nothing.
static void BM_TouchThrough1000FixedListeners_Unchanged(benchmark::State& state)
{
    TouchBench bench;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bench.dispatch();
    }
    report(state, secondsSince(start), 0.0);
    benchmark::DoNotOptimize(bench.began);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_Unchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A listener of another id comes and goes before each dispatch: the touch ids stay clean.
static void BM_TouchThrough1000FixedListeners_OtherIdChanged(benchmark::State& state)
{
    TouchBench bench;
    const double unchanged = bench.unchangedDispatchSeconds(2000);
    EventListenerCustom* other = EventListenerCustom::create("other", [](EventCustom*) {});
    other->retain();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bench.dispatcher.addEventListenerWithFixedPriority(other, 5);
        bench.dispatch();
        bench.dispatcher.removeEventListener(other);
    }
    other->release();
    report(state, secondsSince(start), unchanged);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_OtherIdChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One touch listener is removed and filed again at a new priority before each
// dispatch: the set changed, so the dispatch sorts all 1,000 first.
static void BM_TouchThrough1000FixedListeners_SetChanged(benchmark::State& state)
{
    TouchBench bench;
    const double unchanged = bench.unchangedDispatchSeconds(2000);
    EventListenerTouchOneByOne* moved = bench.listeners[kListeners / 2];
    moved->retain();
    int priority = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bench.dispatcher.removeEventListener(moved);
        bench.dispatcher.addEventListenerWithFixedPriority(moved, priority);
        priority = priority % kListeners + 1;
        bench.dispatch();
    }
    moved->release();
    report(state, secondsSince(start), unchanged);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_SetChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
