#!/bin/sh
# kirvo2d's errors: a settings file that cannot be read (a folder, a binary
# value, the options file as a folder) ends it with status 2 naming the file,
# nothing to monitor with status 1; each error is a line of Kirvo2.log and
# of standard error, the same line the window program logs for the same
# settings. A bad value is quoted short and escaped. A SIGHUP whose settings
# cannot be read logs why and leaves monitoring off until one that can.
# Usage: settings_errors_test.sh <kirvo2d> <kirvo2>
set -eu
daemon=$1
window=$2
work=$(mktemp -d)
export QT_QPA_PLATFORM=offscreen
pids=""
cleanUp() { for p in $pids; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanUp EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*/err "$work"/*/Kirvo2.log; do [ -f "$f" ] && { echo "== $f"; cat -v "$f"; }; done
  exit 1
}

. "$(dirname "$0")/wait_for.sh"

# A program folder $1 with program $2: the scanner only, one copy row, the
# folders "in" and "out".
setUp() {
  dir=$work/$1
  mkdir -p "$dir/Config" "$dir/in" "$dir/out"
  cp "$2" "$dir/"
  printf -- '-1\r\n-1\r\n0\r\n%s\r\n' "$dir/in" > "$dir/Config/KirvoDiff.lst"
  out=$(printf '%s' "$dir/out" | sed 's|/|%2F|g')
  printf 'FILE  /  FileCopy  /  %s / 0=FileCopy --> %s\r\n' "$out" "$dir/out" > "$dir/Config/KirvoTask.lst"
}

# The log's lines without time stamps, the folder's own name and the backup
# folder's time.
lines() {
  tr -d '\r' < "$1" | awk '{ i = index($0, " : "); print (i ? substr($0, i + 3) : $0) }' \
    | sed -e "s|$work/[a-z-]*||g" -e 's/backup-[0-9-]*/backup-TIME/g' -e '/^$/d'
}

# The window program on the settings of folder $1: the lines it logs once
# it has logged as many as kirvo2d did in folder $2.
windowLines() {
  want=$(lines "$work/$2/Kirvo2.log" | wc -l)
  dir=$work/$1
  "$dir/kirvo2" MONITOR 2>"$dir/err" &
  pid=$!
  pids="$pids $pid"
  enough() { [ "$(lines "$dir/Kirvo2.log" 2>/dev/null | wc -l)" -ge "$want" ]; }
  waitFor 100 enough || fail "$1: the window logged too few lines"
  kill -TERM "$pid"
  wait "$pid" || true
  lines "$dir/Kirvo2.log" | head -n "$want"
}

# Runs kirvo2d in folder $1 and expects status $2 and the log line $3 (a
# fixed string) in Kirvo2.log and on standard error; then the window
# program on the same settings (prepared by $4) must log the same lines.
expectError() {
  name=$1 want=$2 line=$3 prepare=$4
  setUp "$name" "$daemon"
  $prepare "$work/$name"
  status=0
  "$work/$name/kirvo2d" 2>"$work/$name/err" || status=$?
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, not $want"
  grep -qF -- "$line" "$work/$name/Kirvo2.log" || fail "$name: the line is not in Kirvo2.log"
  grep -qF -- "$line" "$work/$name/err" || fail "$name: the line is not on standard error"
  setUp "$name-window" "$window"
  $prepare "$work/$name-window"
  lines "$work/$name/Kirvo2.log" > "$work/$name.daemon"
  windowLines "$name-window" "$name" > "$work/$name.window"
  diff "$work/$name.daemon" "$work/$name.window" || fail "$name: the two programs logged different lines"
}

taskFolder() { rm "$1/Config/KirvoTask.lst"; mkdir "$1/Config/KirvoTask.lst"; }
expectError taskfolder 2 'Config/KirvoTask.lst". Is a directory\nThe settings files as they were are kept in' taskFolder

optionsFolder() { mkdir "$1/Config/KirvoOptions.lst"; }
expectError optionsfolder 2 'Config/KirvoOptions.lst". Is a directory' optionsFolder

# 3,000 bytes of every value but CR and LF in place of a boolean.
binaryValue() {
  LC_ALL=C awk 'BEGIN { for (i = 0; i < 3000; i++) { c = (i * 37 + 1) % 256; if (c == 10 || c == 13) c = 120;
                                                    printf "%c", c } }' > "$1/value"
  [ "$(wc -c < "$1/value")" -eq 3000 ] || fail "binary: awk made $(wc -c < "$1/value") bytes"
  { printf -- '-1\r\n'; cat "$1/value"; printf '\r\n0\r\n%s\r\n' "$1/in"; } > "$1/Config/KirvoDiff.lst"
}
expectError binary 2 "...' (3000 bytes) is not a valid boolean value (line 2 of" binaryValue
err=$work/binary/err
[ "$(wc -c < "$err")" -lt 600 ] || fail "binary: $(wc -c < "$err") bytes on standard error"
LC_ALL=C tr -d '\n' < "$err" | LC_ALL=C grep -q '[[:cntrl:]]' && fail "binary: a control character on standard error"
iconv -f UTF-8 -t UTF-8 < "$err" > /dev/null 2>&1 || fail "binary: standard error is no UTF-8"
grep -qF "'\\x01&K" "$err" || fail "binary: the value is not quoted escaped"

noDirectory() { printf -- '-1\r\n-1\r\n0\r\n' > "$1/Config/KirvoDiff.lst"; }
expectError nothing 1 "Nothing to monitor: Choose at least one directory to monitor" noDirectory

# SIGHUP with a task file that cannot be read: the stopped line, why, and
# monitoring stays off; a SIGHUP once it can be read starts again.
setUp hup "$daemon"
dir=$work/hup
"$dir/kirvo2d" 2>"$dir/err" &
pid=$!
pids="$pids $pid"
waitFor 100 grep -qs "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "hup: no start line"
cp "$dir/Config/KirvoTask.lst" "$work/task"
rm "$dir/Config/KirvoTask.lst"
mkdir "$dir/Config/KirvoTask.lst"
kill -HUP "$pid"
waitFor 100 grep -q "monitoring stays off" "$dir/Kirvo2.log" || fail "hup: no line says monitoring stays off"
lines "$dir/Kirvo2.log" | tail -n 3 > "$work/hup.lines"
cat > "$work/hup.expected" <<EOF
Kirvo2 Monitor stopped
Cannot open file "/Config/KirvoTask.lst". Is a directory\nThe settings files as they were are kept in "/Config/backup-TIME/".
Settings could not be read again; monitoring stays off
EOF
diff "$work/hup.expected" "$work/hup.lines" || fail "hup: other lines"
grep -qF "monitoring stays off" "$dir/err" || fail "hup: the line is not on standard error"
kill -0 "$pid" || fail "hup: the program ended"
rmdir "$dir/Config/KirvoTask.lst"
cp "$work/task" "$dir/Config/KirvoTask.lst"
kill -HUP "$pid"
waitFor 100 grep -q "Settings read again" "$dir/Kirvo2.log" || fail "hup: not read again"
startedTwice() { [ "$(grep -c 'Kirvo2 Monitor started' "$dir/Kirvo2.log")" -eq 2 ]; }
waitFor 100 startedTwice || fail "hup: monitoring did not start again"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "hup: exit status $status after SIGTERM"
echo "PASS"
