#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Arguments are
# passed on (for example MONITOR). With no display it runs on Qt's offscreen
# platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRVO_BUILD_TESTS=OFF -DKIRVO_BUILD_BENCHMARKS=OFF
cmake --build build/release
exec build/release/src/kirvo2 "$@"
