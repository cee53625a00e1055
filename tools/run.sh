#!/usr/bin/env bash
# Sets up, builds and starts the program: in a window when there is a display, else headless,
# writing its first frames' picture to build/run/frame.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C build/run --quiet kite
if [ -n "${DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-x11}" = "x11" ]; then
  exec build/run/app/kite "$@"
fi
frame="$root/build/run/frame.png"
script="$root/build/run/headless.script"
printf 'at 0.5 screenshot %s\n' "$frame" > "$script"
echo "No display: running headless for ${HOST_QUIT_AFTER:-1} s; the frame goes to $frame"
SDL_VIDEODRIVER=offscreen HOST_SCRIPT="$script" HOST_QUIT_AFTER="${HOST_QUIT_AFTER:-1}" build/run/app/kite "$@"
test -s "$frame" && echo "Wrote $frame"
