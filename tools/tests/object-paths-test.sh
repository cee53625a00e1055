#!/usr/bin/env bash
# Objects compiled through ccache may be handed to another clone or build folder, so none may
# name the checkout or the build folder that compiled it: debug info and __FILE__ say
# "./engine/..." for a source and "." for the compile folder, wherever the build folder is. Checked
# in this build's objects, and in a build folder outside the checkout that the test configures in
# a temporary folder of its own, with a cache of its own.
#   object-paths-test.sh SOURCE_DIR BUILD_DIR OBJECT_DIR C_COMPILER CXX_COMPILER
set -uo pipefail
src=$1
build=$2
objects=$3
cc=$4
cxx=$5
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# names_none DIR PATH...: no object under DIR holds any of the paths.
names_none() {
  local dir=$1 path named
  shift
  for path in "$@"; do
    named=$(find "$dir" -name '*.o' -print0 | xargs -0 -r grep -F -l -- "$path")
    if [ -n "$named" ]; then
      fail "these objects name $path:"
      echo "$named" | head -n 10
    fi
  done
}

count=$(find "$objects" -name '*.o' | wc -l)
if [ "$count" -eq 0 ]; then
  fail "no objects under $objects"
fi
names_none "$objects" "$src/" "$build"
echo "$count objects in $build checked"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kite-object-paths.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
case $scratch/ in
  "$src"/*) fail "the temporary folder $scratch is inside the checkout"; exit 1 ;;
esac
outside=$scratch/build
export CCACHE_DIR=$scratch/ccache
if ! cmake -S "$src" -B "$outside" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1" > "$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  fail "cannot configure a build in $outside"
  exit 1
fi
object=engine/foundation/CMakeFiles/kite_foundation.dir/Log.cpp.o
if ! ninja -C "$outside" "$object"; then
  fail "cannot compile $object in $outside"
  exit 1
fi
# The first unit's attribute, as readelf prints it: "<offset> DW_AT_name : (form): value".
attribute() {
  readelf --debug-dump=info "$outside/$object" | grep -m1 "DW_AT_$1" | awk -F': ' '{ print $NF }'
}
name=$(attribute name)
dir=$(attribute comp_dir)
[ "$name" = ./engine/foundation/Log.cpp ] || fail "$object outside the checkout names its source '$name'"
[ "$dir" = . ] || fail "$object outside the checkout names its compile folder '$dir'"
names_none "$outside/engine/foundation" "$src/" "$outside"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "objects in and outside the checkout name ./engine/... and compile folder ."
