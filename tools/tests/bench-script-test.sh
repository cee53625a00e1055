#!/usr/bin/env bash
# tools/bench.sh in a stand-in checkout: set-up, cmake and ninja do nothing (ninja says what it
# was asked to build), and three stand-in benches print a table each, the middle one failing. The
# script builds the benches only, prints the table after the failing bench, names it at the end
# and exits 1.
#   bench-script-test.sh BENCH_SH
set -uo pipefail
script=$1
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kite-bench-script.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
checkout=$scratch/checkout
mkdir -p "$checkout/tools" "$checkout/build/bench/bench" "$scratch/bin"
cp "$script" "$checkout/tools/bench.sh"
: > "$checkout/tools/setup.sh"
printf '#!/bin/sh\n' > "$scratch/bin/cmake"
printf '#!/bin/sh\necho "$@" >> "%s"\n' "$scratch/ninja-args" > "$scratch/bin/ninja"
for area in alpha beta gamma; do
  status=0
  [ "$area" = beta ] && status=3
  printf '#!/bin/sh\necho "table %s $*"\nexit %d\n' "$area" "$status" > "$checkout/build/bench/bench/bench_$area"
done
chmod +x "$scratch/bin/"* "$checkout/build/bench/bench/"*

out=$(cd "$scratch" && PATH="$scratch/bin:$PATH" KITE_BENCH_MIN_TIME=0.01 bash "$checkout/tools/bench.sh" --extra 2>&1)
status=$?
echo "$out"

[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(cat "$scratch/ninja-args" 2> /dev/null)" = "-C build/bench --quiet all_benches" ] ||
  fail "ninja was asked for '$(cat "$scratch/ninja-args" 2> /dev/null)', not the benches alone"
for area in alpha beta gamma; do
  grep -qx "table $area --benchmark_min_time=0.01 --extra" <<< "$out" || fail "no table of $area with the arguments"
done
grep -qx "== beta failed (exit status 3)" <<< "$out" || fail "the failing bench is not named where it fails"
[ "$(tail -n 1 <<< "$out")" = "== failed: beta" ] || fail "the last line does not name the failing bench alone"

[ "$failures" -eq 0 ] && echo "bench script: every table printed, the failure named"
exit $((failures > 0))
