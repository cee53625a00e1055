#!/usr/bin/env bash
# Sets up, builds and starts the program: in a window when there is a display, else headless
# through the splash, the home screen and the first puzzle, writing a picture of each to
# build/run (splash.png, home.png, play.png; tools/headless-run.sh).
#
# In a window, the development content server runs beside the game on 127.0.0.1 (it brings the
# seven level packs up to date first, which takes minutes the first time; its log is
# build/run/content-server.log) and the game's two content-server base addresses point at it.
# KITE_CONTENT_SERVER=0 leaves it out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
# The game and its bundled resources (linked in beside the executable as Resources).
ninja -C build/run --quiet kite

port=${KITE_CONTENT_PORT:-8731}
tls="$root/build/run/resources/tls"
export HOST_CONTENT_SERVER_1="${HOST_CONTENT_SERVER_1:-https://127.0.0.1:$port}"
export HOST_CONTENT_SERVER_2="${HOST_CONTENT_SERVER_2:-https://127.0.0.1:$port/Plovix}"
# The server's certificate comes from the development CA, trusted beside the system store.
export HOST_TLS_CA_FILE="${HOST_TLS_CA_FILE:-$tls/ca.pem}"
export HOST_PACK_DIGESTS="${HOST_PACK_DIGESTS:-$root/build/run/resources/packs/packs.sha256}"
export HOST_REACHABILITY="${HOST_REACHABILITY:-wifi}"
/usr/bin/python3 -B tools/kite-resources tls "$tls" > /dev/null
# No outside address is built in; opening the developer page only records the address.
export HOST_DEVELOPER_PAGE="${HOST_DEVELOPER_PAGE:-https://127.0.0.1:$port/developer}"
# The privacy pages (/license, /ad_consent) and the data-request page come from it too.
export HOST_PRIVACY_HOST="${HOST_PRIVACY_HOST:-https://127.0.0.1:$port}"
export HOST_DATA_REQUEST_BASE="${HOST_DATA_REQUEST_BASE:-https://127.0.0.1:$port/data-request}"

server_pid=
start_content_server() {
  [ "${KITE_CONTENT_SERVER:-1}" != 0 ] || return 0
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
    echo "A content server already answers on 127.0.0.1:$port"
    return 0
  fi
  # Its own process group, so the pack workers go with it.
  setsid /usr/bin/python3 -B tools/content-server --dir build/run/resources/packs \
    --work build/run/resources/pack-work --tls-dir "$tls" --port "$port" \
    > build/run/content-server.log 2>&1 &
  server_pid=$!
  trap 'kill -- -"$server_pid" 2> /dev/null || true' EXIT
  echo "Content server starting on 127.0.0.1:$port (log: build/run/content-server.log)"
}

if [ -n "${DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-x11}" = "x11" ]; then
  start_content_server
  build/run/app/kite "$@"
  exit
fi
echo "No display: running headless through the splash, the home screen and the first puzzle"
exec bash tools/headless-run.sh build/run/app/kite build/run "$@"
