#!/usr/bin/env bash
# The headless run writes a picture of the splash, the home screen and the first puzzle, says
# where, and reached the puzzle through the tap on play, even when the game takes long to start
# (a cold start on a busy machine: here SDL's start is held back 1.5 s); a game that fails says
# why.
#   headless-run-test.sh HEADLESS_RUN KITE SCRATCH
set -uo pipefail
run=$1
kite=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Width and height from a PNG's header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

cat > "$scratch/slow-start.c" << 'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>
int SDL_Init(unsigned flags)
{
    usleep(1500000);
    int (*next)(unsigned) = (int (*)(unsigned))dlsym(RTLD_NEXT, "SDL_Init");
    return next(flags);
}
EOF
${CC:-cc} -shared -fPIC -o "$scratch/slow-start.so" "$scratch/slow-start.c" -ldl || fail "cannot build the slow start"

out="$scratch/ok"
said=$(LD_PRELOAD="$scratch/slow-start.so" bash "$run" "$kite" "$out")
status=$?
echo "$said"
[ "$status" -eq 0 ] || fail "the run ended with status $status"
for p in splash home play; do
  echo "$said" | grep -qx "Wrote $out/$p.png" || fail "it does not say where $p.png is"
  if [ -s "$out/$p.png" ]; then
    [ "$(png_size "$out/$p.png")" = 540x1080 ] || fail "$p.png is $(png_size "$out/$p.png"), not 540x1080"
  else
    fail "no $p.png"
  fi
done
for pair in "splash home" "home play"; do
  set -- $pair
  if [ -s "$out/$1.png" ] && [ -s "$out/$2.png" ] && cmp -s "$out/$1.png" "$out/$2.png"; then
    fail "$1.png and $2.png are the same picture"
  fi
done
# The gameplay screen asks for its banner; home and the splash do not.
grep -q "^[0-9.]* ads.loadBanner" "$out/headless.record" 2> /dev/null || fail "the tap on play led to no puzzle"

said=$(bash "$run" /bin/false "$scratch/failing")
status=$?
echo "$said"
[ "$status" -ne 0 ] || fail "a failed game's run ends with status 0"
echo "$said" | grep -q "The game exited with status 1" || fail "it does not say how the game ended"
echo "$said" | grep -q "Not written: splash.png home.png play.png" || fail "it does not say what is missing"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "headless run: all checks passed"
