#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, as root,
# and the packages named as arguments. Does nothing when everything is
# there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libcurl4-openssl-dev
  inotify-tools rsync clang-format git libglib2.0-bin
  samba python3-aiosmtpd
  # the test relay's certificates are made at test time
  openssl
  # fuser, a benchmark's peer
  psmisc
  dbus python3-dbus python3-gi
  xvfb xauth openbox trayer xdotool imagemagick
  # the font the test of the window's captions measures with
  fonts-dejavu-core
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
