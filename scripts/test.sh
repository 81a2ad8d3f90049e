#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every
# test; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test a second time; then runs the tests below the window
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# Formatting first: a file that differs from the project's clang-format
# settings fails the run before anything is built.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# CI runs as root, and root sees every writer of every file: its read lease
# is always granted and /proc shows every process's files. The program
# normally runs as an ordinary user, who sees neither for another user's
# files, so the platform and file tests run once more as nobody. Tests that
# need root skip themselves there.
run_unprivileged() {
  local tests=$1/tests
  if [ "$(id -u)" != 0 ]; then
    echo "Running as an ordinary user already: no second run as nobody"
    return
  fi
  local home
  home=$(mktemp -d)
  chmod 0777 "$home"
  for name in kirvo_platform_tests kirvo_core_actions_tests kirvo_core_watch_tests; do
    if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$tests/$name"; then
      echo "nobody cannot run $tests/$name: the checkout must be readable by other users" >&2
      rm -rf "$home"
      return 1
    fi
    echo "== $name as nobody"
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" "$tests/$name"
  done
  rm -rf "$home"
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVO_WARNINGS_AS_ERRORS=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 300)
run_unprivileged build/test

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRVO_WARNINGS_AS_ERRORS=ON \
  -DKIRVO_SANITIZE=ON -DKIRVO_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
# Caches that a library keeps until exit may be suppressed by the name of
# the function that makes them (tests/support/lsan.supp), never by library,
# so that leaks of our own still fail the run.
export ASAN_OPTIONS=abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 600)
run_unprivileged build/sanitize
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The Debian package of the tested build: lintian, then installed and run in
# a clean Debian 12.
bash packaging/test-package.sh build/test
