#pragma once

// Timing our code against a peer doing the same work in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <time.h>
#include <vector>

namespace peertiming {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Totals {
    double ours = 0;
    double peer = 0;
    bool completed = true;
};

// Runs `ours()` and `peer()` once each per iteration, alternating which goes first so that
// neither always finds the caches warm; the iteration time is ours. Either returns false to
// end the run early (after state.SkipWithError), which leaves `completed` false.
template <class Ours, class Peer>
Totals alternateWithPeer(benchmark::State& state, Ours ours, Peer peer)
{
    Totals totals;
    bool oursFirst = false;
    for (auto _ : state) {
        double oursThis = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const Clock::time_point start = Clock::now();
            if ((pass == 0) == oursFirst) {
                totals.completed = ours();
                oursThis = secondsSince(start);
            } else {
                totals.completed = peer();
                totals.peer += secondsSince(start);
            }
            if (!totals.completed) {
                return totals;
            }
        }
        oursFirst = !oursFirst;
        totals.ours += oursThis;
        state.SetIterationTime(oursThis);
    }
    return totals;
}

// The middle value of a set of timings (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The q-quantile (q from 0 to 1) of a set of timings, between the two nearest values as the
// median is; 0 for none.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

// The mean of a set of timings; 0 for none.
inline double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Frame milliseconds as mean, median and 95th percentile, beside the 8 ms a frame may take.
inline void reportFrames(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty()) {
        return;
    }
    state.counters["mean_ms"] = mean(ms);
    state.counters["median_ms"] = median(ms);
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["target_ms"] = 8;
}

// The CPU time of every thread of the process: on llvmpipe its rasteriser threads do a frame's
// drawing, which the main thread's time leaves out.
inline double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One side's milliseconds a frame, by the wall and by every thread's CPU time.
struct FrameTimes {
    std::vector<double> wall;
    std::vector<double> cpu;

    // `frame()` returns its wall milliseconds.
    template <class Frame>
    void add(Frame frame)
    {
        const double before = processCpuMs();
        wall.push_back(frame());
        cpu.push_back(processCpuMs() - before);
    }
};

// Ours over a floor as `x_<name>`: by wall and CPU time, the ratio of means and beside it the
// ratio of medians, which one slow frame of a loaded machine does not move.
inline void reportRatios(benchmark::State& state, const std::string& name, const FrameTimes& ours,
                         const FrameTimes& floor)
{
    state.counters["x_" + name] = mean(ours.wall) / mean(floor.wall);
    state.counters["x_" + name + "_median"] = median(ours.wall) / median(floor.wall);
    state.counters["x_" + name + "_cpu"] = mean(ours.cpu) / mean(floor.cpu);
    state.counters["x_" + name + "_cpu_median"] = median(ours.cpu) / median(floor.cpu);
}

} // namespace peertiming
