#!/usr/bin/env bash
# The leak suppressions (tests/lsan.supp) hide only what the libraries keep for the process: the
# probe's own three leaks inside GLib and fontconfig calls are each reported, with the library on
# their stack, and nothing else is.
#   leaks-reported.sh PROBE SUPPRESSIONS
set -uo pipefail
probe=$1
suppressions=$2
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# leak REPORT TEXT...: one reported leak (a paragraph of the report) holds every text.
leak() {
  local report=$1
  shift
  printf '%s\n' "$report" | awk -v RS= -v texts="$(printf '%s\n' "$@")" '
    BEGIN { n = split(texts, want, "\n") }
    /^(Direct|Indirect) leak/ { all = 1; for (i = 1; i <= n; i++) if (!index($0, want[i])) all = 0; if (all) found = 1 }
    END { exit !found }'
}

# The stacks end where the unwinder meets a library built without frame pointers (the default,
# fast unwinding) or reach main (the slow one); the project's leaks are reported either way.
for unwind in fast_unwind_on_malloc=1 fast_unwind_on_malloc=0; do
  report=$(ASAN_OPTIONS="detect_leaks=1:$unwind" LSAN_OPTIONS="suppressions=$suppressions" "$probe" 2>&1)
  status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 2 ] || fail "$unwind: the probe exited with status $status"
  leak "$report" "Direct leak of 77 byte(s)" leakInIdleCallback libglib-2.0.so ||
    fail "$unwind: the 77 bytes allocated in a GLib idle callback are not reported"
  leak "$report" "Direct leak of 61 byte(s)" g_malloc libglib-2.0.so ||
    fail "$unwind: the string from g_strdup is not reported"
  leak "$report" FcPatternCreate libfontconfig.so LeakProbe.cpp ||
    fail "$unwind: the fontconfig pattern is not reported"
  counted=$(printf '%s\n' "$report" | grep -o "leaked in [0-9]* allocation(s)")
  [ "$counted" = "leaked in 3 allocation(s)" ] ||
    fail "$unwind: the report says '${counted:-no leak}' where the probe made 3 leaks"
  if [ "$failures" -gt 0 ]; then
    printf '%s\n' "$report"
    exit 1
  fi
done
echo "the probe's three leaks are reported, and nothing else"
