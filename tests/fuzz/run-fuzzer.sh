#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS_DIR SEED_DIR SECONDS [SEED_GENERATOR]
# Fresh working corpus each run: committed text seeds plus generated ones.
set -eu
fuzzer=$1 corpus=$2 seeds=$3 seconds=$4 seeder=${5:-}
rm -rf "$corpus" && mkdir -p "$corpus"
if [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
if [ -n "$seeder" ]; then "$seeder" "$corpus"; fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$corpus/../$(basename "$corpus")-" "$corpus"
