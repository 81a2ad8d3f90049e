#!/bin/sh
# Both programs end to end: kirvo2d copies dropped files and stops on SIGTERM
# with its stopped line and status 0; its command line and exit statuses;
# and the window program, headless, logs the same lines for the same
# settings and files.
# Usage: programs_test.sh <kirvo2d> <kirvo2>
set -eu
daemon=$1
window=$2
work=$(mktemp -d)
trap 'kill -9 $(cat "$work"/pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; for f in "$work"/*/err "$work"/*/Kirvo2.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

. "$(dirname "$0")/wait_for.sh"

# A program folder: the program, Config with the scanner only and a row,
# and the folders "in" and "out".
setUp() {
  dir=$work/$1
  mkdir -p "$dir/Config" "$dir/in" "$dir/out"
  cp "$2" "$dir/"
  printf -- '-1\r\n-1\r\n0\r\n%s\r\n' "$dir/in" > "$dir/Config/KirvoDiff.lst"
  out=$(printf '%s' "$dir/out" | sed 's|/|%2F|g')
  printf 'FILE  /  %s  /  %s / 0=%s --> %s\r\n' "$3" "$out" "$3" "$dir/out" > "$dir/Config/KirvoTask.lst"
}

# Runs the program of folder $1 (arguments after it), drops two files,
# waits for them in "out", sends SIGTERM and checks the status.
runOnce() {
  dir=$work/$1; shift
  "$@" 2>"$dir/err" &
  echo $! > "$work/pid"
  waitFor 100 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "$1: no start line"
  sleep 2.2 # files must be newer than the start's two-second stamp
  echo one > "$dir/in/a.txt"
  echo two > "$dir/in/b.txt"
  waitFor 100 test -f "$dir/out/a.txt" -a -f "$dir/out/b.txt" -a ! -f "$dir/in/a.txt" -a ! -f "$dir/in/b.txt" \
    || fail "$dir: files not handled"
  [ "$(cat "$dir/out/a.txt")" = one ] || fail "$dir: copy differs"
  start=$(date +%s%N)
  kill -TERM "$(cat "$work/pid")"
  status=0
  wait "$(cat "$work/pid")" || status=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$status" -eq 0 ] || fail "$dir: exit status $status after SIGTERM"
  [ "$ms" -lt 2000 ] || fail "$dir: SIGTERM took $ms ms"
  tail -n 1 "$dir/Kirvo2.log" | grep -q " : Kirvo2 Monitor stopped" || fail "$dir: no stopped line at the end"
}

# The log's lines without time stamps and without the folder's own name.
lines() { sed -e 's/^.* : //' -e "s|$work/[a-z]*||g" "$1" | tr -d '\r'; }

# kirvo2d: a move row; the lines also reach standard error.
setUp daemon "$daemon" FileMove
runOnce daemon "$work/daemon/kirvo2d"
grep -q "Kirvo2 Monitor stopped" "$work/daemon/err" || fail "log lines are not on standard error"

# The window program on the same settings and files logs the same lines.
setUp window "$window" FileMove
QT_QPA_PLATFORM=offscreen runOnce window "$work/window/kirvo2" MONITOR
lines "$work/daemon/Kirvo2.log" > "$work/daemon.lines"
lines "$work/window/Kirvo2.log" > "$work/window.lines"
diff "$work/daemon.lines" "$work/window.lines" || fail "the two programs logged different lines"

# A signal during a long pause row ends the program at once through the same
# end: status 0, the stopped line last, the journal's stop marker last (so
# the next start does not take the end for a crash), the file kept.
stopDuringPause() {
  name=$1 signal=$2 program=$3; shift 3
  setUp "$name" "$program" FileCopy
  dir=$work/$name
  printf 'PAUSE/600/PauseAdd/0=Pause 600 Secs \r\n' > "$dir/Config/KirvoTask.lst"
  "$dir/$(basename "$program")" "$@" 2>"$dir/err" &
  echo $! > "$work/pid"
  waitFor 100 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "$name: no start line"
  sleep 2.2 # files must be newer than the start's two-second stamp
  echo one > "$dir/in/a.txt"
  waitFor 100 grep -q "Action --> PAUSE" "$dir/Kirvo2.log" || fail "$name: the pause did not start"
  kill -"$signal" "$(cat "$work/pid")"
  status=0
  wait "$(cat "$work/pid")" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status after SIG$signal"
  tail -n 1 "$dir/Kirvo2.log" | grep -q " : Kirvo2 Monitor stopped" || fail "$name: no stopped line at the end"
  [ "$(tail -n 1 "$dir/Config/KirvoQueue.jnl")" = S ] || fail "$name: no stop marker at the journal's end"
  grep -q "a.txt" "$dir/Config/KirvoQueue.jnl" || fail "$name: the interrupted file is not kept"
}
stopDuringPause daemonint INT "$daemon"
QT_QPA_PLATFORM=offscreen stopDuringPause windowterm TERM "$window" MONITOR

# Command line and exit statuses.
"$daemon" --help | grep -q "Exit status" || fail "--help"
"$daemon" --version | grep -q "^kirvo2d " || fail "--version"
status=0; "$daemon" --bogus 2>/dev/null || status=$?
[ "$status" -eq 64 ] || fail "a wrong argument gives $status"
setUp empty "$daemon" FileCopy
printf -- '-1\r\n-1\r\n0\r\n' > "$work/empty/Config/KirvoDiff.lst"
status=0; "$work/empty/kirvo2d" 2>"$work/empty/err" || status=$?
[ "$status" -eq 1 ] || fail "nothing to monitor gives $status"
grep -q "Nothing to monitor" "$work/empty/err" || fail "nothing to monitor is not said"
setUp broken "$daemon" FileCopy
printf -- '-1\r\nyes\r\n0\r\n%s\r\n' "$work/broken/in" > "$work/broken/Config/KirvoDiff.lst"
status=0; "$work/broken/kirvo2d" 2>"$work/broken/err" || status=$?
[ "$status" -eq 2 ] || fail "an unreadable settings file gives $status"
grep -q "'yes' is not a valid boolean value" "$work/broken/err" || fail "the settings error is not said"
grep -q "kept in" "$work/broken/err" || fail "the backup folder is not named"
echo "PASS"
