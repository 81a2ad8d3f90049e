#!/bin/sh
# Saves the kernel's inotify limits before the tests that lower them, and
# puts them back afterwards, also after a test was killed at its time-out.
# Usage: inotify_limits.sh save|restore FILE
set -u
dir=/proc/sys/fs/inotify
case "$1" in
save)
  for name in max_queued_events max_user_watches max_user_instances; do
    [ -r "$dir/$name" ] && echo "$name $(cat "$dir/$name")"
  done >"$2"
  ;;
restore)
  [ -f "$2" ] || exit 0
  while read -r name value; do
    current=$(cat "$dir/$name" 2>/dev/null)
    if [ "$current" != "$value" ]; then
      echo "$value" >"$dir/$name" 2>/dev/null || echo "cannot restore $dir/$name to $value" >&2
    fi
  done <"$2"
  ;;
esac
exit 0
