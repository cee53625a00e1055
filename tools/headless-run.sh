#!/usr/bin/env bash
# Runs the game headless through its first screens and writes a picture of each:
#   bash tools/headless-run.sh KITE OUT [ARGS...]
# KITE is the built program (its bundle beside it as Resources), OUT the folder for splash.png,
# home.png and play.png (the first puzzle, after a tap on play). The run is on the virtual clock
# and timed from its first frame, so a slow start changes nothing; a fresh player (OUT/home)
# outside the consent region, whatever HOST_REGION the caller has. Exit status 0 when all three
# pictures are there and the tap reached the puzzle; otherwise it says why.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 KITE OUT [ARGS...]" >&2
  exit 2
fi
kite=$1
out=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)
pictures=(splash home play)
for p in "${pictures[@]}"; do
  rm -f "$out/$p.png"
done
rm -rf "$out/home"
script="$out/headless.script"
record="$out/headless.record"
log="$out/headless.log"
rm -f "$record"

# A 540 x 1080 screen at scale 1.5: device class 4, design 640 x 1280, so the play button at
# (320, 0.53 x 1280) is at pixel (270, 508). The splash hands over to the home screen after 4 s
# and a 0.25 s slide; the puzzle's pictures load within a second and a half of the tap.
# The paths are quoted: they may have spaces.
cat > "$script" << EOF
after "gl.firstPresent" +1 screenshot "$out/splash.png"
after 4 screenshot "$out/home.png"
after 0.5 tap 270 508
after 2.5 screenshot "$out/play.png"
after "^frame\\.capture .*/play\\.png" quit
EOF

# The script quits the game; real time bounds only a hang. In the foreground, so a Ctrl-C reaches
# the game too.
bound=${KITE_HEADLESS_TIMEOUT:-300}
env -u HOST_QUIT_AFTER -u HOST_QUIT_AFTER_FRAMES SDL_VIDEODRIVER=offscreen HOST_TIME=virtual HOST_SCREEN=540x1080@1.5 \
  HOST_REGION=US HOST_HOME="$out/home" HOST_SCRIPT="$script" HOST_RECORD="$record" \
  timeout --foreground --kill-after=10 "$bound" "$kite" "$@" > "$log" 2>&1
status=$?

missing=()
for p in "${pictures[@]}"; do
  [ -s "$out/$p.png" ] || missing+=("$p.png")
done
# The gameplay screen asks for its banner; the splash, home and the privacy pages do not.
puzzle=0
grep -q "^[0-9.]* ads\.loadBanner" "$record" 2> /dev/null && puzzle=1
if [ "$status" -eq 0 ] && [ ${#missing[@]} -eq 0 ] && [ "$puzzle" -eq 1 ]; then
  for p in "${pictures[@]}"; do
    echo "Wrote $out/$p.png"
  done
  exit 0
fi

if [ "$status" -eq 124 ]; then
  echo "The headless run did not end within $bound s of real time (KITE_HEADLESS_TIMEOUT)."
elif [ "$status" -eq 137 ]; then
  echo "The game was killed (SIGKILL): it did not end within $bound s of real time after all, or the system killed it."
elif [ "$status" -ne 0 ]; then
  echo "The game exited with status $status."
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Not written: ${missing[*]} (in $out)."
fi
script_error=$(grep -m1 -E "^host: (script line [0-9]+ not understood|cannot read the script)" "$log" 2> /dev/null)
if [ -n "$script_error" ]; then
  echo "The game did not take its script ($script): $script_error"
elif [ -s "$record" ] && ! grep -q "gl.firstPresent" "$record"; then
  echo "The game never presented a frame."
elif [ -s "$record" ] && [ "$puzzle" -eq 0 ]; then
  echo "The tap on play did not reach the puzzle: the record has no banner request from the gameplay screen."
fi
if [ -s "$log" ]; then
  echo "The game's last log lines ($log):"
  tail -n 15 "$log" | sed 's/^/  /'
fi
if [ -s "$record" ]; then
  echo "The last lines of its record ($record):"
  tail -n 10 "$record" | sed 's/^/  /'
fi
exit 1
