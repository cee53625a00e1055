#!/usr/bin/env bash
# Builds the benchmarks optimised, and only them with what they run (the game, the packs), and
# prints one table per area. A bench that fails does not hide the tables after it: the end names
# each one that failed, and the script then exits 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKITE_BENCH=ON > /dev/null
ninja -C build/bench --quiet all_benches
failed=()
for exe in build/bench/bench/bench_*; do
  [ -x "$exe" ] || continue
  area=$(basename "$exe" | sed 's/^bench_//')
  echo "== $area"
  status=0
  "$exe" --benchmark_min_time="${KITE_BENCH_MIN_TIME:-0.2}" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "== $area failed (exit status $status)"
    failed+=("$area")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== failed: ${failed[*]}"
  exit 1
fi
