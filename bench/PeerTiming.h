#pragma once

// Timing our code against a peer doing the same work in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

} // namespace peertiming
