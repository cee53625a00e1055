#!/usr/bin/env bash
# Objects compiled through ccache may be handed to another clone or build folder, so none may
# name the checkout or the build folder that compiled it: debug info and __FILE__ say
# "./host/..." for a source and "." for the compile folder, wherever the build folder is, with
# ccache or without (CCACHE_DISABLE=1 hands the compiler absolute paths). Checked in this build's
# objects, and in a copy of the checkout under a folder whose name a regular expression or a glob
# would misread, built in a folder inside it whose name begins that of a folder beside it ("h",
# "host") and in one outside it whose path begins the checkout's (".../k" beside ".../kite"). The
# copy and its builds are in a temporary folder of the test's own, with a cache of its own, and
# compile one object of the host media library.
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
export CCACHE_DIR=$scratch/ccache

# The first unit's attribute, as readelf prints it: "<offset> DW_AT_name : (form): value".
attribute() {
  readelf --debug-dump=info "$1" | grep -m1 "DW_AT_$2" | awk -F': ' '{ print $NF }'
}

# check_layout CHECKOUT BUILD LOG: configures CHECKOUT in BUILD (logs at LOG.*); the host media
# library holds its own sources and none of the web engine module's (webkit/), and its object
# compiled through ccache and without names its source ./host/media/GLibLoop.cpp, its compile
# folder "." and neither folder.
check_layout() {
  local checkout=$1 dir=$2 log=$3 inputs mode run name compile_dir
  local object=host/media/CMakeFiles/kite_host_media.dir/GLibLoop.cpp.o
  if ! cmake -S "$checkout" -B "$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1" > "$log.configure" 2>&1; then
    cat "$log.configure"
    fail "cannot configure $checkout in $dir"
    return 1
  fi
  if ! inputs=$(ninja -C "$dir" -t query host/media/libkite_host_media.a 2>&1); then
    fail "$dir: ninja cannot say what the host media library holds: $inputs"
  elif ! grep -q -F "$object" <<< "$inputs"; then
    echo "$inputs"
    fail "$dir: the host media library does not hold $object"
  fi
  if grep -F "kite_host_media.dir/webkit/" <<< "$inputs"; then
    fail "$dir: the host media library holds the web engine module's sources"
  fi
  for mode in "through ccache" CCACHE_DISABLE=1; do
    run=(env -u CCACHE_DISABLE)
    [ "$mode" = CCACHE_DISABLE=1 ] && run=(env CCACHE_DISABLE=1)
    rm -f "$dir/$object"
    if ! "${run[@]}" ninja -C "$dir" "$object" > "$log.build" 2>&1; then
      cat "$log.build"
      fail "cannot compile $object in $dir ($mode)"
      continue
    fi
    name=$(attribute "$dir/$object" name)
    compile_dir=$(attribute "$dir/$object" comp_dir)
    [ "$name" = ./host/media/GLibLoop.cpp ] || fail "$dir ($mode): $object names its source '$name'"
    [ "$compile_dir" = . ] || fail "$dir ($mode): $object names its compile folder '$compile_dir'"
    names_none "$dir/host/media" "$checkout/" "$dir"
  done
  [ "$failures" -eq 0 ]
}

# A copy of the checkout as it stands (its files, not its build folders).
copy="$scratch/c++(1.2)[x]/kite"
mkdir -p "$copy" || exit 1
if git -C "$src" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null --ignore-failed-read -T - -cf - | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude=./build --exclude="./${build#"$src"/}" -cf - . | tar -C "$copy" -xf -
fi || { fail "cannot copy $src to $copy"; exit 1; }

# The layouts configure side by side (a configure is mostly one process waiting on the next).
layouts=("$copy/h" "${copy%/kite}/k")
pids=()
for ((i = 0; i < ${#layouts[@]}; i++)); do
  check_layout "$copy" "${layouts[i]}" "$scratch/layout-$i" > "$scratch/layout-$i.log" 2>&1 &
  pids+=($!)
done
for ((i = 0; i < ${#pids[@]}; i++)); do
  wait "${pids[i]}" || failures=$((failures + 1))
  cat "$scratch/layout-$i.log"
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "objects in and outside the checkout name ./host/... and compile folder ."
