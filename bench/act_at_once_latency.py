#!/usr/bin/python3
"""Time from a file's close to its copy being complete, for the real program
in MONITOR mode with one copy row, against an `inotifywait | cp` pipeline,
in the same run. Prints median and 99th percentile of both, with the option
"Act as soon as a file is complete" off and on.

usage: act_at_once_latency.py BUILD_DIR [FILES] [--tiny]
BUILD_DIR holds src/app/kirvo2 (for example build/release); --tiny times a
few files only, to see that the script works."""

import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from monitoring_program import monitoring


def watch(folder, events):
    """inotifywait printing the names of files done in `folder`."""
    return subprocess.Popen(
        ["inotifywait", "-m", "-q", "-e", events, "--format", "%f", folder],
        stdout=subprocess.PIPE, text=True, bufsize=1)


def wait_ready(proc):
    time.sleep(0.3)  # inotifywait sets its watch right after starting


def measure(source_dir, done_watch, count, tag):
    """Writes `count` files into source_dir one by one and returns the delays
    between each close and its name appearing on done_watch's output."""
    delays = []
    for i in range(count):
        name = "%s-%04d.dat" % (tag, i)
        with open(os.path.join(source_dir, name), "wb") as f:
            f.write(b"x" * 4096)
        closed = time.monotonic()
        deadline = closed + 5.0
        while True:
            ready, _, _ = select.select([done_watch.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                delays.append(float("inf"))
                break
            line = done_watch.stdout.readline().strip()
            if line == name:
                delays.append(time.monotonic() - closed)
                break
        time.sleep(0.02)
    return delays


def report(label, delays):
    ms = sorted(d * 1000 for d in delays)
    p99 = ms[min(len(ms) - 1, int(round(0.99 * (len(ms) - 1))))]
    print("%-34s median %8.2f ms   p99 %8.2f ms   (%d files)" % (label, statistics.median(ms), p99, len(ms)))


def run_program(build, count, act_at_once):
    with monitoring(build, {"ActAtOnce": 1 if act_at_once else 0}, "kirvo-latency-") as (inbox, out, _):
        done = watch(out, "moved_to")
        wait_ready(done)
        delays = measure(inbox, done, count, "k")
        done.terminate()
        return delays


def run_pipeline(count):
    work = tempfile.mkdtemp(prefix="kirvo-latency-cp-")
    try:
        inbox, out = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(inbox)
        os.makedirs(out)
        pipeline = subprocess.Popen(
            "inotifywait -m -q -e close_write --format %%f %s | while read -r f; do cp \"%s/$f\" %s/; done"
            % (inbox, inbox, out), shell=True, start_new_session=True)
        done = watch(out, "close_write")
        wait_ready(done)
        delays = measure(inbox, done, count, "p")
        done.terminate()
        os.killpg(pipeline.pid, 15)
        pipeline.wait()
        return delays
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    tiny = "--tiny" in sys.argv
    argv = [a for a in sys.argv if a != "--tiny"]
    build = argv[1] if len(argv) > 1 else "build/release"
    count = 5 if tiny else int(argv[2]) if len(argv) > 2 else 200
    report("inotifywait | cp", run_pipeline(count))
    report("kirvo2, acting on the tick", run_program(build, min(count, 40), False))
    report("kirvo2, act as soon as complete", run_program(build, count, True))


if __name__ == "__main__":
    main()
