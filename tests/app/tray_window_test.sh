#!/bin/sh
# The window program on a real X display (Xvfb, openbox), first without a
# tray, then with one (trayer). Started with MONITOR, without a tray the
# window starts minimised, and restored it stays shown; with a tray it hides
# to the tray once, a click on the tray icon shows the window, which is
# still shown 10 s later, and the log has one start line. A second window program on the same settings folder
# asks whether to show the first one's window: "Yes" shows it, and the
# second ends with status 3 without touching the log.
# Usage: tray_window_test.sh <kirvo2>
# With KIRVO_SCREENSHOTS set to a folder, screenshots of the display go
# there.
set -eu
window=$1
for tool in Xvfb openbox trayer xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
dir=$work/kirvo
pids=""
cleanUp() { for p in $pids; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanUp EXIT

fail() {
  echo "FAIL: $*"
  xwininfo -root -tree 2>/dev/null | grep -v "has no name" || true
  for f in "$work"/*.err "$dir/Kirvo2.log"; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done
  exit 1
}

. "$(dirname "$0")/wait_for.sh"

background() { "$@" & pids="$pids $!"; }

shot() { if [ -n "${KIRVO_SCREENSHOTS:-}" ]; then import -window root "$KIRVO_SCREENSHOTS/$1.png"; fi; }

# A display of its own, a window manager, and no session bus, so that the
# tray icon is an XEmbed one inside trayer once that runs.
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM WAYLAND_DISPLAY
background Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err"
waitFor 200 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY
background openbox 2>"$work/openbox.err"

mkdir -p "$dir/Config" "$dir/in" "$dir/out"
cp "$window" "$dir/"
printf -- '-1\r\n-1\r\n0\r\n%s\r\n' "$dir/in" > "$dir/Config/KirvoDiff.lst"
out=$(printf '%s' "$dir/out" | sed 's|/|%2F|g')
printf 'FILE  /  FileCopy  /  %s / 0=FileCopy --> %s\r\n' "$out" "$dir/out" > "$dir/Config/KirvoTask.lst"

# The main window's id, and whether it is mapped.
mainWindow() { xwininfo -root -tree | awk '/"Kirvo 2 - Vorlix": \("kirvo2"/ { print $1; exit }'; }
mapped() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
# Hidden, not just minimised (which unmaps the window too): the window
# manager has let go of it.
withdrawn() { ! mapped "$1" && ! xprop -id "$1" WM_STATE | grep -q -E "Normal|Iconic"; }
# Where to click the tray icon: the middle of the program's window inside
# the tray, in root coordinates.
trayIconPoint() {
  xwininfo -root -tree | awk '/"Kirvo2": \("kirvo2" "Kirvo2"\)/ {
    split($(NF - 1), size, "[x+]"); split($NF, at, "+");
    if (size[1] <= 64 && size[2] <= 64) { print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit } }'
}
starts() { grep -c "Kirvo2 Monitor started" "$dir/Kirvo2.log" || true; }

iconic() { ! mapped "$1" && xprop -id "$1" WM_STATE | grep -q Iconic; }

# Without a tray the window starts minimised and stays so; restored, it
# stays shown.
(cd "$dir" && exec ./kirvo2 MONITOR) 2>"$work/notray.err" &
first=$!
pids="$pids $first"
waitFor 200 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "no tray: no start line"
waitFor 100 test -n "$(mainWindow)" || fail "no tray: no window"
win=$(mainWindow)
waitFor 100 iconic "$win" || fail "no tray: the window is not minimised"
sleep 2 # past the first tick, which keeps it minimised
iconic "$win" || fail "no tray: the first tick did more than keep the window minimised"
xdotool windowactivate "$win"
waitFor 100 mapped "$win" || fail "no tray: the window cannot be restored"
sleep 10 # the time the window must stay shown; not a wait for a condition
mapped "$win" || fail "no tray: the window minimised itself again"
[ "$(starts)" -eq 1 ] || fail "no tray: $(starts) start lines, not 1"
kill -TERM "$first"
wait "$first" || fail "no tray: the program did not end cleanly"
rm "$dir/Kirvo2.log"

# With a tray.
background trayer --edge top --align right --widthtype pixel --width 64 --height 32 2>"$work/trayer.err"
waitFor 200 sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"' || fail "no tray"
(cd "$dir" && exec ./kirvo2 MONITOR) 2>"$work/first.err" &
first=$!
pids="$pids $first"
waitFor 200 grep -q "Kirvo2 Monitor started" "$dir/Kirvo2.log" || fail "no start line"
waitFor 100 test -n "$(mainWindow)" || fail "no window"
win=$(mainWindow)
waitFor 100 withdrawn "$win" || fail "the first tick did not hide the window"
waitFor 100 test -n "$(trayIconPoint)" || fail "no tray icon"
shot hidden

# A click on the tray icon shows the window, and it stays.
# shellcheck disable=SC2046
xdotool mousemove $(trayIconPoint) click 1
waitFor 100 mapped "$win" || fail "a tray click did not show the window"
sleep 10 # the time the window must stay shown; not a wait for a condition
mapped "$win" || fail "the window hid itself again"
shot shown
[ "$(starts)" -eq 1 ] || fail "$(starts) start lines, not 1"

# Hidden again by a click, then a second window program.
# shellcheck disable=SC2046
xdotool mousemove $(trayIconPoint) click 1
waitFor 100 withdrawn "$win" || fail "a second tray click did not hide the window"
logBefore=$(md5sum < "$dir/Kirvo2.log")
(cd "$dir" && exec ./kirvo2) 2>"$work/second.err" &
second=$!
pids="$pids $second"
waitFor 200 sh -c "xdotool search --onlyvisible --pid $second >/dev/null" || fail "the second program shows no box"
box=$(xdotool search --onlyvisible --pid "$second" | head -n 1)
shot question
xdotool windowactivate --sync "$box" key --clearmodifiers Return || fail "the box cannot be answered"
status=0
wait "$second" || status=$?
[ "$status" -eq 3 ] || fail "the second program ended with $status, not 3"
waitFor 100 mapped "$win" || fail "\"Yes\" did not show the first one's window"
[ "$(md5sum < "$dir/Kirvo2.log")" = "$logBefore" ] || fail "the second program touched the log"
[ "$(starts)" -eq 1 ] || fail "$(starts) start lines, not 1"
kill -0 "$first" || fail "the first program ended"
kill -TERM "$first"
wait "$first" || fail "the first program did not end cleanly"
echo "PASS"
