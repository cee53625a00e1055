#include "foundation/Scheduler.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

constexpr int kEntries = 10000;

// Distinct target addresses; the scheduler never dereferences them.
std::vector<char> g_targets(2 * kEntries);

void addUpdates(kite::Scheduler* scheduler, long* calls)
{
    for (int i = 0; i < kEntries; ++i) {
        scheduler->schedulePerFrame([calls](float) { ++*calls; }, &g_targets[i], 0, false);
    }
}

void addTimers(kite::Scheduler* scheduler, long* calls)
{
    for (int i = 0; i < kEntries; ++i) {
        scheduler->schedule([calls](float) { ++*calls; }, &g_targets[kEntries + i], 0.f, kite::kRepeatForever, 0.f,
                            false, "bench");
    }
}

// Seconds per entry, printed with an SI prefix (e.g. "3n" = 3 ns).
benchmark::Counter perEntry(int entries)
{
    return benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// One frame of 10,000 per-frame updates at priority 0.
static void BM_SchedulerFrameUpdates(benchmark::State& state)
{
    auto* scheduler = new kite::Scheduler();
    long calls = 0;
    addUpdates(scheduler, &calls);
    for (auto _ : state) {
        scheduler->update(0.016f);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["per_update"] = perEntry(kEntries);
    scheduler->release();
}
BENCHMARK(BM_SchedulerFrameUpdates)->Unit(benchmark::kMicrosecond);

// One frame of 10,000 timers, one per target, each firing every frame.
static void BM_SchedulerFrameTimers(benchmark::State& state)
{
    auto* scheduler = new kite::Scheduler();
    long calls = 0;
    addTimers(scheduler, &calls);
    scheduler->update(0.f);
    for (auto _ : state) {
        scheduler->update(0.016f);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["per_timer"] = perEntry(kEntries);
    scheduler->release();
}
BENCHMARK(BM_SchedulerFrameTimers)->Unit(benchmark::kMicrosecond);

// The frame the target is about: 10,000 updates and 10,000 timers together.
static void BM_SchedulerFrame(benchmark::State& state)
{
    auto* scheduler = new kite::Scheduler();
    long calls = 0;
    addUpdates(scheduler, &calls);
    addTimers(scheduler, &calls);
    scheduler->update(0.f);
    for (auto _ : state) {
        scheduler->update(0.016f);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["per_entry"] = perEntry(2 * kEntries);
    scheduler->release();
}
BENCHMARK(BM_SchedulerFrame)->Unit(benchmark::kMicrosecond);

// Peer: the same 10,000 callbacks called straight from a vector, the floor for per-frame updates.
static void BM_PlainCallbackLoop(benchmark::State& state)
{
    long calls = 0;
    std::vector<std::function<void(float)>> callbacks;
    for (int i = 0; i < kEntries; ++i) {
        callbacks.emplace_back([&calls](float) { ++calls; });
    }
    for (auto _ : state) {
        for (auto& callback : callbacks) {
            callback(0.016f);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(calls);
    state.counters["per_update"] = perEntry(kEntries);
}
BENCHMARK(BM_PlainCallbackLoop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
