#!/usr/bin/python3
"""Start of kirvo2d: the time from starting the program to its first log line
"Kirvo2 Monitor started" on standard error, and its resident set size (RSS)
once it idles, against `inotifywait -m` on the same folder (start to
"Watches established."), in turns in the same run. Goals: at most 50 ms to
the first line, at most 20 MB idle.

usage: start_time.py BUILD_DIR [--tiny] [--runs N]
BUILD_DIR holds src/app/kirvo2d (for example build/release)."""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from monitoring_program import copy_row, rss_kb


def time_to_line(command, text, env=None):
    """Seconds from starting `command` to a line holding `text` on its
    standard error, and the process, still running."""
    start = time.monotonic()
    process = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, env=env)
    for line in process.stderr:
        if text in line:
            return time.monotonic() - start, process
    process.wait()
    raise SystemExit("start_time: %s ended before \"%s\"" % (command[0], text))


def stop(process):
    process.terminate()
    process.wait()
    process.stderr.close()


def prepare(work):
    inbox, out, config = (os.path.join(work, n) for n in ("in", "out", "Config"))
    for folder in (inbox, out, config):
        os.makedirs(folder)
    with open(os.path.join(config, "KirvoDiff.lst"), "w", newline="") as f:
        f.write("-1\r\n-1\r\n-1\r\n%s\r\n" % inbox)
    with open(os.path.join(config, "KirvoTask.lst"), "w", newline="") as f:
        f.write(copy_row(out) + "\r\n")
    return inbox


def summary(values):
    ordered = sorted(values)
    return "median %7.1f   min %7.1f   max %7.1f" % (statistics.median(ordered), ordered[0], ordered[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--tiny", action="store_true", help="two runs, to see that the script works")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    runs = 2 if args.tiny else args.runs
    work = tempfile.mkdtemp(prefix="kirvo-start-")
    try:
        shutil.copy(os.path.join(args.build, "src", "app", "kirvo2d"), work)
        inbox = prepare(work)
        program = os.path.join(work, "kirvo2d")
        ours, peers, ours_rss, peer_rss = [], [], [], []
        for _ in range(runs):
            seconds, process = time_to_line([program], "Kirvo2 Monitor started")
            time.sleep(1.0)
            ours_rss.append(rss_kb(process.pid) / 1024.0)
            stop(process)
            ours.append(seconds * 1000)
            seconds, process = time_to_line(["inotifywait", "-m", inbox], "Watches established")
            time.sleep(1.0)
            peer_rss.append(rss_kb(process.pid) / 1024.0)
            stop(process)
            peers.append(seconds * 1000)
        print("%d starts each, in turns" % runs)
        print("kirvo2d      start to \"Kirvo2 Monitor started\" ms  %s   (goal: at most 50)" % summary(ours))
        print("inotifywait  start to \"Watches established.\" ms    %s" % summary(peers))
        print("kirvo2d      idle RSS MB                          %s   (goal: at most 20)" % summary(ours_rss))
        print("inotifywait  idle RSS MB                          %s" % summary(peer_rss))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
