#!/usr/bin/env bash
# run-fuzzer.sh [--runs=N] [--only=GLOB] FUZZER CORPUS_DIR SEED_DIR SECONDS [SEED_GENERATOR]
# Fresh working corpus each run: committed text seeds plus generated ones. --only keeps the seeds
# whose names match; --runs stops after N inputs and fails the run unless all N were made within
# SECONDS, so a run cut short by the clock does not pass for a full one. Seeds stay in the corpus
# though they add no coverage: the libraries are not instrumented, so a seed that takes its own
# path through one (an Ogg whose headers span pages) looks like one already there.
set -eu -o pipefail
runs="" only=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs=*) runs=${1#--runs=} ;;
    --only=*) only=${1#--only=} ;;
    *) break ;;
  esac
  shift
done
fuzzer=$1 corpus=$2 seeds=$3 seconds=$4 seeder=${5:-}
rm -rf "$corpus" && mkdir -p "$corpus"
if [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
if [ -n "$seeder" ]; then "$seeder" "$corpus"; fi
if [ -n "$only" ]; then find "$corpus" -type f ! -name "$only" -delete; fi
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -keep_seed=1
  -artifact_prefix="$corpus/../$(basename "$corpus")-")
if [ -z "$runs" ]; then exec "$fuzzer" "${args[@]}" "$corpus"; fi
log=$corpus/../$(basename "$corpus").log
"$fuzzer" "${args[@]}" -runs="$runs" "$corpus" 2>&1 | tee "$log"
made=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "${made:-0}" -lt "$runs" ]; then
  echo "run-fuzzer.sh: ${made:-no} of $runs runs made in ${seconds} s" >&2
  exit 1
fi
