#include "foundation/math/Mat4.h"

#include <benchmark/benchmark.h>

#include <vector>

using kite::Mat4;

namespace {

// A frame's worth of node transforms: each local matrix is taken into its parent's space.
constexpr int kNodes = 1024;

std::vector<Mat4> makeLocals()
{
    std::vector<Mat4> locals(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        Mat4::createTranslation(static_cast<float>(i), 2.0f, -1.0f, &locals[i]);
        locals[i].m[0] = 1.0f + i * 0.001f;
        locals[i].m[5] = 0.5f;
        locals[i].m[1] = 0.25f;
    }
    return locals;
}

Mat4 makeParent()
{
    Mat4 parent;
    Mat4::createLookAt(0, 0, 10, 1, 2, 0, 0, 1, 0, &parent);
    return parent;
}

} // namespace

static void BM_Mat4Multiply(benchmark::State& state)
{
    const std::vector<Mat4> locals = makeLocals();
    std::vector<Mat4> world(kNodes);
    const Mat4 parent = makeParent();
    for (auto _ : state) {
        for (int i = 0; i < kNodes; ++i) {
            Mat4::multiply(parent, locals[i], &world[i]);
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    // Seconds per multiply, printed with an SI prefix (e.g. "3n" = 3 ns).
    state.counters["per_multiply"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mat4Multiply);

// The in-place member form: the destination is also the first operand.
static void BM_Mat4MultiplyInPlace(benchmark::State& state)
{
    const std::vector<Mat4> locals = makeLocals();
    const Mat4 parent = makeParent();
    std::vector<Mat4> world(kNodes, parent);
    for (auto _ : state) {
        for (int i = 0; i < kNodes; ++i) {
            world[i] = parent;
            world[i].multiply(locals[i]);
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_multiply"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mat4MultiplyInPlace);

BENCHMARK_MAIN();
