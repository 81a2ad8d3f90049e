#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every
# test; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test a second time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVO_WARNINGS_AS_ERRORS=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRVO_WARNINGS_AS_ERRORS=ON \
  -DKIRVO_SANITIZE=ON -DKIRVO_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
# Qt and fontconfig keep caches alive until exit, which the leak checker
# reports; memory errors and undefined behaviour still fail the run.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 600)
