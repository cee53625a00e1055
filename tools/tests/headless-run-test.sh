#!/usr/bin/env bash
# The headless run writes a picture of the splash, the home screen and the first puzzle, says
# where, and reached the puzzle through the tap on play, even when the game takes long to start
# (a cold start on a busy machine: here SDL's start is held back 1.5 s), when the game's and the
# pictures' paths have spaces, and when the caller is in the consent region; a game that fails
# says why.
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

# A run that worked: it says where each picture is, each is 540 x 1080 and shows its own screen,
# and the tap on play reached the puzzle.
#   good_run NAME KITE OUT [VAR=VALUE...]
good_run() {
  local name=$1 game=$2 out=$3
  shift 3
  local said status
  said=$(env "$@" bash "$run" "$game" "$out")
  status=$?
  echo "$said"
  [ "$status" -eq 0 ] || fail "$name: the run ended with status $status"
  for p in splash home play; do
    echo "$said" | grep -qxF "Wrote $out/$p.png" || fail "$name: it does not say where $p.png is"
    if [ -s "$out/$p.png" ]; then
      [ "$(png_size "$out/$p.png")" = 540x1080 ] || fail "$name: $p.png is $(png_size "$out/$p.png"), not 540x1080"
    else
      fail "$name: no $p.png"
    fi
  done
  for pair in "splash home" "home play"; do
    set -- $pair
    if [ -s "$out/$1.png" ] && [ -s "$out/$2.png" ] && cmp -s "$out/$1.png" "$out/$2.png"; then
      fail "$name: $1.png and $2.png are the same picture"
    fi
  done
  # The gameplay screen asks for its banner; home and the splash do not.
  grep -q "^[0-9.]* ads.loadBanner" "$out/headless.record" 2> /dev/null || fail "$name: the tap on play led to no puzzle"
}

# The game in a folder whose path has a space, its bundle beside it as in the build.
spaced="$scratch/check out/app"
mkdir -p "$spaced"
ln "$kite" "$spaced/kite" 2> /dev/null || cp "$kite" "$spaced/kite"
ln -s "$(cd "$(dirname "$kite")" && pwd)/Resources" "$spaced/Resources"

good_run "slow start" "$kite" "$scratch/ok" LD_PRELOAD="$scratch/slow-start.so"
good_run "paths with a space" "$spaced/kite" "$scratch/out put"
good_run "a caller in the consent region" "$kite" "$scratch/region" HOST_REGION=DE

said=$(bash "$run" /bin/false "$scratch/failing")
status=$?
echo "$said"
[ "$status" -ne 0 ] || fail "a failed game's run ends with status 0"
echo "$said" | grep -q "The game exited with status 1" || fail "it does not say how the game ended"
echo "$said" | grep -q "Not written: splash.png home.png play.png" || fail "it does not say what is missing"

# Stand-ins for games that fail in ways the run must name: one that does not take its script, and
# one that writes the three pictures without the tap on play reaching the puzzle.
cat > "$scratch/script-error-game" << 'EOF'
#!/bin/sh
echo "0.010 window.makeKeyAndVisible thread=main" > "$HOST_RECORD"
echo "host: script line 1 not understood: at x" >&2
exit 1
EOF
cat > "$scratch/no-puzzle-game" << 'EOF'
#!/bin/sh
echo "0.500 gl.firstPresent thread=main" > "$HOST_RECORD"
for p in splash home play; do echo picture > "$(dirname "$HOST_RECORD")/$p.png"; done
EOF
chmod +x "$scratch/script-error-game" "$scratch/no-puzzle-game"

said=$(bash "$run" "$scratch/script-error-game" "$scratch/script-error")
status=$?
echo "$said"
[ "$status" -ne 0 ] || fail "a game that did not take its script ends with status 0"
echo "$said" | grep -q "did not take its script" || fail "it does not name the script as the reason"
echo "$said" | grep -q "never presented a frame" && fail "it blames the frames for a script error"

said=$(bash "$run" "$scratch/no-puzzle-game" "$scratch/no-puzzle")
status=$?
echo "$said"
[ "$status" -ne 0 ] || fail "a run that never reached the puzzle ends with status 0"
echo "$said" | grep -q "did not reach the puzzle" || fail "it does not say the puzzle was not reached"
echo "$said" | grep -q "^Wrote " && fail "it reports pictures of a run that never reached the puzzle"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "headless run: all checks passed"
