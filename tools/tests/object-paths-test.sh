#!/usr/bin/env bash
# Objects compiled through ccache may be handed to another clone, so none may name the checkout
# that compiled it: its debug info and __FILE__ say "." for the checkout's top.
#   object-paths-test.sh SOURCE_DIR OBJECT_DIR
set -uo pipefail
src=$1
objects=$2
count=$(find "$objects" -name '*.o' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "FAILED: no objects under $objects"
  exit 1
fi
named=$(find "$objects" -name '*.o' -print0 | xargs -0 grep -F -l -- "$src/")
if [ -n "$named" ]; then
  echo "FAILED: these objects name $src:"
  echo "$named" | head -n 10
  exit 1
fi
echo "$count objects, none names $src"
