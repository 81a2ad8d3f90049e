#!/bin/sh
# One program per settings folder: while kirvo2d or the window program holds
# a folder, a second one (either program) ends at once with status 3, names
# the holder, and leaves the log and the settings folder as they were; once
# the holder is killed, the next one starts.
# Usage: one_program_test.sh <kirvo2d> <kirvo2>
set -eu
daemon=$1
window=$2
work=$(mktemp -d)
dir=$work/kirvo
pids=""
export QT_QPA_PLATFORM=offscreen
cleanUp() { for p in $pids; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanUp EXIT

fail() { echo "FAIL: $*"; for f in "$work"/*.err "$dir/Kirvo2.log"; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

. "$(dirname "$0")/wait_for.sh"

# Both programs in one folder, so that they share Config/ and Kirvo2.log;
# the scanner only, one copy row.
mkdir -p "$dir/Config" "$dir/in" "$dir/out"
cp "$daemon" "$window" "$dir/"
printf -- '-1\r\n-1\r\n0\r\n%s\r\n' "$dir/in" > "$dir/Config/KirvoDiff.lst"
out=$(printf '%s' "$dir/out" | sed 's|/|%2F|g')
printf 'FILE  /  FileCopy  /  %s / 0=FileCopy --> %s\r\n' "$out" "$dir/out" > "$dir/Config/KirvoTask.lst"

# Starts $@ in the background as the holder; its PID in $holder.
startHolder() {
  "$@" 2>"$work/holder.err" &
  holder=$!
  pids="$pids $holder"
  waitFor 100 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "$*: no start line"
  waitFor 50 grep -q "^$holder " "$dir/Config/Kirvo2.lock" || fail "$*: the lock file does not name it"
}

# What the second program must not change: every file's content and time.
snapshot() { (cd "$dir" && find Kirvo2.log Config -exec stat -c '%n %s %y %i' {} + | sort && md5sum Kirvo2.log Config/*.lst); }

# Runs the second program ($@), which must end with status 3 within 5 s,
# name the holder ($1 of holderName) on standard error and change nothing.
refused() {
  name=$1; shift
  before=$(snapshot)
  start=$(date +%s%N)
  status=0
  "$@" >"$work/second.out" 2>"$work/second.err" || status=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$status" -eq 3 ] || fail "$*: exit status $status, not 3"
  [ "$ms" -lt 5000 ] || fail "$*: took $ms ms to refuse"
  grep -q "is in use by $name (process $holder)" "$work/second.err" || fail "$*: the holder is not named"
  [ "$(snapshot)" = "$before" ] || fail "$*: the log or the settings folder changed"
  kill -0 "$holder" || fail "the holder ended"
}

"$daemon" --help | grep -q "3 another Kirvo 2 program" || fail "--help does not list status 3"

# kirvo2d holds the folder: a second kirvo2d and a window program refuse.
startHolder "$dir/kirvo2d"
refused kirvo2d "$dir/kirvo2d"
refused kirvo2d "$dir/kirvo2" MONITOR
# The holder still works: a dropped file is copied.
sleep 2.2 # files must be newer than the start's two-second stamp
echo one > "$dir/in/a.txt"
waitFor 100 test -f "$dir/out/a.txt" || fail "the holder stopped handling files"
# Killed, it leaves no lock behind.
kill -9 "$holder"
wait "$holder" 2>/dev/null || true
rm -f "$dir/Kirvo2.log"

# The window program holds the folder: kirvo2d refuses. SIGUSR1, what a
# second window program sends to show the first one's window, does not end
# it: sent before SIGTERM (and so handled first), it leaves status 0.
startHolder "$dir/kirvo2" MONITOR
refused kirvo2 "$dir/kirvo2d"
kill -USR1 "$holder"
kill -TERM "$holder"
status=0
wait "$holder" || status=$?
[ "$status" -eq 0 ] || fail "the window program ended with $status after SIGUSR1 and SIGTERM"

# Ended, the next program takes the folder at once.
rm -f "$dir/Kirvo2.log"
startHolder "$dir/kirvo2d"
kill -TERM "$holder"
wait "$holder" || fail "kirvo2d did not end cleanly"
echo "PASS"
