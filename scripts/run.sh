#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Arguments are
# passed on to the window program (for example MONITOR). With no display the
# monitor without a window, kirvo2d, starts instead and monitors at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRVO_BUILD_TESTS=OFF -DKIRVO_BUILD_BENCHMARKS=OFF
cmake --build build/release
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/release/src/app/kirvo2d
fi
exec build/release/src/app/kirvo2 "$@"
