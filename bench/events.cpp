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

    // Mean seconds of one dispatch that nothing changed before.
    double unchangedDispatchSeconds(int rounds)
    {
        auto start = std::chrono::steady_clock::now();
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

void reportAgainstUnchanged(benchmark::State& state, TouchBench& bench)
{
    state.counters["us_per_dispatch"] =
        benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_unchanged"] = benchmark::Counter(0);
    (void)bench;
}

} // namespace

// The set was sorted once; every dispatch finds the dirty flag clear and sorts nothing.
static void BM_TouchThrough1000FixedListeners_Unchanged(benchmark::State& state)
{
    TouchBench bench;
    for (auto _ : state) {
        bench.dispatch();
    }
    benchmark::DoNotOptimize(bench.began);
    state.counters["us_per_dispatch"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_Unchanged)->Unit(benchmark::kMicrosecond);

// A listener of another id comes and goes before each dispatch: the touch ids stay clean.
static void BM_TouchThrough1000FixedListeners_OtherIdChanged(benchmark::State& state)
{
    TouchBench bench;
    const double unchanged = bench.unchangedDispatchSeconds(2000);
    EventListenerCustom* other = EventListenerCustom::create("other", [](EventCustom*) {});
    other->retain();
    for (auto _ : state) {
        bench.dispatcher.addEventListenerWithFixedPriority(other, 5);
        bench.dispatch();
        bench.dispatcher.removeEventListener(other);
    }
    other->release();
    state.counters["us_per_dispatch"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_unchanged"] = benchmark::Counter(
        1.0 / unchanged, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_OtherIdChanged)->Unit(benchmark::kMicrosecond);

// One touch listener is removed and filed again at a new priority before each
// dispatch: the set changed, so the dispatch sorts all 1,000 first.
static void BM_TouchThrough1000FixedListeners_SetChanged(benchmark::State& state)
{
    TouchBench bench;
    const double unchanged = bench.unchangedDispatchSeconds(2000);
    EventListenerTouchOneByOne* moved = bench.listeners[kListeners / 2];
    moved->retain();
    int priority = 1;
    for (auto _ : state) {
        bench.dispatcher.removeEventListener(moved);
        bench.dispatcher.addEventListenerWithFixedPriority(moved, priority);
        priority = priority % kListeners + 1;
        bench.dispatch();
    }
    moved->release();
    state.counters["us_per_dispatch"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_unchanged"] = benchmark::Counter(
        1.0 / unchanged, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TouchThrough1000FixedListeners_SetChanged)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
