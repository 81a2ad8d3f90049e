#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Arguments are
# passed on (for example MONITOR). With no display the window program runs
# on Qt's offscreen platform; build/release/src/app/kirvo2d is the monitor
# without a window, for machines that have settings to monitor already.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRVO_BUILD_TESTS=OFF -DKIRVO_BUILD_BENCHMARKS=OFF
cmake --build build/release
exec build/release/src/app/kirvo2 "$@"
