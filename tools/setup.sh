#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need. Safe to run again:
# it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev uthash-dev
  libtinyxml2-dev libsqlite3-dev sqlite3
  libminizip-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev imagemagick
  libsdl2-dev libgles-dev libegl-dev
  xvfb xauth libxtst-dev
  python3 python3-cairo python3-pil python3-numpy python3-fonttools
  unicode-data fonts-noto-color-emoji fonts-humor-sans fonts-bwht fonts-quicksand fonts-roboto-unhinted
  libfontconfig-dev libfreetype-dev fonts-dejavu-core fonts-liberation2
  libopenal-dev libsndfile1-dev libogg-dev libmpg123-dev sox libsox-fmt-mp3 lame
  librecast-dev libbullet-dev
  libxxhash-dev ccache libsquish-dev
  love
  libwebkit2gtk-4.1-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  libplist-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates curl unzip zip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
