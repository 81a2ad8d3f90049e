#!/bin/sh
# Both programs ended by a signal while a scan pass works through a large
# burst, and again while the next start queues the journal's files: the
# stop line is the log's last line, the journal's stop marker its last line,
# and the next start takes the end as clean (no catch-up). kirvo2d's SIGHUP
# in the middle of the burst starts monitoring anew and it still ends
# cleanly afterwards; the window program ends on SIGHUP.
# Usage: signal_scan_test.sh <kirvo2d> <kirvo2> [files]
set -eu
daemon=$1
window=$2
files=${3:-30000}
work=$(mktemp -d)
trap 'kill -9 $(cat "$work"/pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; for f in "$work"/*/err "$work"/*/Kirvo2.log; do [ -f "$f" ] && { echo "== $f"; tail -n 20 "$f"; }; done; exit 1; }

. "$(dirname "$0")/wait_for.sh"

# A program folder with the scanner on, shell notifications off and one row
# that pauses long, so that the files stay queued.
setUp() {
  dir=$work/$1
  mkdir -p "$dir/Config" "$dir/in"
  cp "$2" "$dir/"
  printf -- '-1\r\n-1\r\n0\r\n%s\r\n' "$dir/in" > "$dir/Config/KirvoDiff.lst"
  printf 'PAUSE/600/PauseAdd/0=Pause 600 Secs \r\n' > "$dir/Config/KirvoTask.lst"
}

start() {
  dir=$work/$1; shift
  "$@" 2>>"$dir/err" &
  echo $! > "$work/pid"
  waitFor 100 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "$dir: no start line"
}

# Ends the running program with signal $2 (TERM by default).
stop() {
  dir=$work/$1
  kill -"${2:-TERM}" "$(cat "$work/pid")"
  status=0
  wait "$(cat "$work/pid")" || status=$?
  [ "$status" -eq 0 ] || fail "$dir: exit status $status after SIG${2:-TERM}"
  tail -n 1 "$dir/Kirvo2.log" | grep -q " : Kirvo2 Monitor stopped" || fail "$dir: the stop line is not the last"
  [ "$(tail -c 2 "$dir/Config/KirvoQueue.jnl" | od -An -c | tr -d ' ')" = 'S\n' ] \
    || fail "$dir: the journal does not end with its stop marker"
}

burst() {
  sleep 2.2 # newer than the start's two-second stamp
  (cd "$work/$1/in" && seq 1 "$files" | sed 's/^/f/' | xargs touch)
}

# $1: the folder's name; $2: what SIGHUP does ("reload" or "end"); then the
# program and its arguments.
run() {
  name=$1; hup=$2; shift 2
  setUp "$name" "$1"
  exe=$work/$name/$(basename "$1"); shift
  start "$name" "$exe" "$@"
  burst "$name"
  waitFor 100 grep -q "New file in query" "$work/$name/Kirvo2.log" || fail "$name: nothing queued"
  if [ "$hup" = reload ]; then
    # A reload in the middle of the burst, then the end while the pass
    # after it lists and queues.
    kill -HUP "$(cat "$work/pid")"
    sleep 0.3
    kill -0 "$(cat "$work/pid")" || fail "$name: SIGHUP ended the program"
    stop "$name" TERM
  else
    stop "$name" HUP
  fi
  mv "$work/$name/Kirvo2.log" "$work/$name/Kirvo2.log.first"
  # The next start queues the journal's files again, which takes a while:
  # a SIGINT meanwhile ends it cleanly too.
  start "$name" "$exe" "$@"
  if grep -q "did not end with Stop\|catching up" "$work/$name/Kirvo2.log"; then
    fail "$name: a clean end was taken for a crash"
  fi
  stop "$name" INT
}

run daemon reload "$daemon"
# The window program ends on SIGHUP, as on a logout.
QT_QPA_PLATFORM=offscreen run window end "$window" MONITOR
echo "ok"
