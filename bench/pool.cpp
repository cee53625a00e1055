#include "foundation/AutoreleasePool.h"
#include "foundation/Ref.h"

#include <benchmark/benchmark.h>

namespace {
class Plain : public kite::Ref {};
} // namespace

// Draining the frame's pool: 100,000 autoreleased objects that nobody kept.
static void BM_DrainAutoreleasePool(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    kite::AutoreleasePool* pool = kite::PoolManager::getInstance()->getCurrentPool();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) {
            (new Plain())->autorelease();
        }
        state.ResumeTiming();
        pool->clear();
    }
    // Seconds per object released, printed with an SI prefix (e.g. "12n" = 12 ns).
    state.counters["per_object"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrainAutoreleasePool)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
