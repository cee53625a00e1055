#!/usr/bin/env bash
# Builds the benchmarks optimised and prints one table per area.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKITE_BENCH=ON > /dev/null
ninja -C build/bench --quiet
for exe in build/bench/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe" | sed 's/^bench_//')"
  "$exe" --benchmark_min_time="${KITE_BENCH_MIN_TIME:-0.2}" "$@"
done
