#!/usr/bin/env bash
# Sets up, builds and runs every test: fuzzers (clang), threaded tests under ThreadSanitizer,
# everything without GL under AddressSanitizer + UndefinedBehaviorSanitizer, and last the
# optimised build with assertions on, whose ctest summary ends the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

jobs=$(nproc)
# build DIR TARGET CMAKE-ARGS...
build() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "build/$dir" -G Ninja "$@" > "build-$dir.log" 2>&1 || { cat "build-$dir.log"; exit 1; }
  ninja -C "build/$dir" --quiet $target > "build-$dir.log" 2>&1 || { tail -n 200 "build-$dir.log"; exit 1; }
  rm -f "build-$dir.log"
}
mkdir -p build

# The sanitizer builds keep line tables only (-g1): reports still name file and line, and the
# compiles and links cost much less.
echo "== fuzz (clang, libFuzzer + ASan/UBSan)"
CC=clang CXX=clang++ build fuzz all_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITE_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure --no-tests=ignore

echo "== threaded tests under ThreadSanitizer"
# Assertions stay on (no NDEBUG), so the debug console's transport is in this build too. -Og, as
# in the AddressSanitizer build: it compiles in two thirds of the time of -O2.
build tsan all_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1" -DKITE_TSAN=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir build/tsan -L threaded -j "$jobs" --output-on-failure --no-tests=ignore

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (code without GL)"
# -Og optimises less than -O1 (so the sanitizers see no fewer accesses) and compiles in about
# half the time.
build asan all_tests -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DKITE_SANITIZE=ON
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== optimised build, assertions on"
build release "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DKITE_WERROR=ON
ctest --test-dir build/release -j "$jobs" --output-on-failure
