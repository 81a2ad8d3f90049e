#!/usr/bin/python3
"""Time from a file's close to its copy being complete, for the real program
in MONITOR mode with one copy row, against an `inotifywait | cp` pipeline,
in the same run. Prints median and 99th percentile of both, with the option
"Act as soon as a file is complete" off and on.

With --folders N the program monitors N folders (scanner and shell
notifications on, acting at once) and the files are written into the first
and into the last of them; the pipeline watches the same N folders.

usage: act_at_once_latency.py BUILD_DIR [FILES] [--folders N] [--tiny]
BUILD_DIR holds src/app/kirvo2 (for example build/release). --tiny runs a
few files through 3 folders, to see that the benchmark still works."""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from monitoring_program import extra_inbox, monitoring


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


def run_program_folders(build, count, folders):
    """Delays in the first and in the last of `folders` monitored folders."""
    # Each file once: a scan pass would otherwise queue every copied file
    # again, as the program is meant to, and the copies of old files would
    # be timed instead of the new one's.
    options = {"ActAtOnce": 1, "EachFileOnce": 1}
    with monitoring(build, options, "kirvo-latency-", folders=folders, scanner=True) as (inbox, out, _):
        done = watch(out, "moved_to")
        wait_ready(done)
        first = measure(inbox, done, count, "k1")
        last = measure(extra_inbox(inbox, folders), done, count, "k%d" % folders)
        done.terminate()
        return first, last


def run_pipeline_folders(count, folders):
    """The same for `inotifywait -m` over the same number of folders, each
    closed file copied by `cp` in a shell loop."""
    work = tempfile.mkdtemp(prefix="kirvo-latency-cp-")
    try:
        inbox, out = os.path.join(work, "in"), os.path.join(work, "out")
        inboxes = [inbox] + [extra_inbox(inbox, n) for n in range(2, folders + 1)]
        for folder in inboxes + [out]:
            os.makedirs(folder)
        pipeline = subprocess.Popen(
            "inotifywait -m -q -e close_write --format %%w%%f %s | while read -r f; do cp \"$f\" %s/; done"
            % (" ".join(inboxes), out), shell=True, start_new_session=True)
        done = watch(out, "close_write")
        wait_ready(done)
        first = measure(inbox, done, count, "p1")
        last = measure(inboxes[-1], done, count, "p%d" % folders)
        done.terminate()
        os.killpg(pipeline.pid, 15)
        pipeline.wait()
        return first, last
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("files", nargs="?", type=int, default=200)
    parser.add_argument("--folders", type=int, default=0)
    parser.add_argument("--tiny", action="store_true")
    args = parser.parse_args()
    count = 3 if args.tiny else args.files
    folders = 3 if args.tiny else args.folders
    if folders > 1:
        peer_first, peer_last = run_pipeline_folders(count, folders)
        report("inotifywait | cp, folder 1 of %d" % folders, peer_first)
        report("inotifywait | cp, folder %d of %d" % (folders, folders), peer_last)
        first, last = run_program_folders(args.build, count, folders)
        report("kirvo2 at once, folder 1 of %d" % folders, first)
        report("kirvo2 at once, folder %d of %d" % (folders, folders), last)
        return
    report("inotifywait | cp", run_pipeline(count))
    report("kirvo2, acting on the tick", run_program(args.build, min(count, 40), False))
    report("kirvo2, act as soon as complete", run_program(args.build, count, True))


if __name__ == "__main__":
    main()
