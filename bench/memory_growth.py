#!/usr/bin/python3
"""Memory of the real programs over a long run, in the same run as a peer.

Handled files: files pass through a monitored folder in batches (dropped
into it, copied by one copy row with "Work through the whole queue" on, then
taken away, as a consumer downstream would), and the resident set size (RSS)
is printed after every batch; the goal is that it grows by at most 5 MB from
10,000 to 100,000 handled files. Queued files: with a list that pauses for
an hour on the first file, 100,000 more files are dropped and stay queued;
the goal is at most 30 MB for them. Both for kirvo2d and for kirvo2 (the
window program, headless). The peer is `inotifywait -m` watching the same
folder in the same run, which keeps nothing per file.

usage: memory_growth.py BUILD_DIR [--tiny] [--handled N] [--queued N] [--batch N] [--programs kirvo2d,kirvo2]
BUILD_DIR holds src/app/kirvo2 and src/app/kirvo2d (for example build/release)."""

import argparse
import os
import subprocess
import sys
import time

from monitoring_program import pause_row, rss_kb, running


def make_batch(staging, first, count):
    os.makedirs(staging, exist_ok=True)
    names = []
    for i in range(first, first + count):
        name = "f%07d.dat" % i
        with open(os.path.join(staging, name), "wb") as f:
            f.write(b"x")
        names.append(name)
    return names


def drop(staging, inbox, names):
    for name in names:
        os.rename(os.path.join(staging, name), os.path.join(inbox, name))


def visible_count(folder):
    return sum(1 for n in os.listdir(folder) if not n.startswith("."))


def wait_until(test, timeout, what):
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            sys.exit("memory_growth: timed out waiting for " + what)
        time.sleep(0.02)


class LogCounter:
    """Counts the lines of a log file that hold a text, reading only what was
    added since the last look: a burst's log is tens of MB, and reading it
    whole every few milliseconds would take a core from the program."""

    def __init__(self, path, text):
        self.path, self.text = path, text.encode()
        self.offset, self.count, self.tail = 0, 0, b""

    def __call__(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return 0
        self.offset += len(data)
        # A line cut off at the end is counted once it is whole.
        lines = (self.tail + data).split(b"\n")
        self.tail = lines.pop()
        self.count += sum(1 for line in lines if self.text in line)
        return self.count


def settled_rss_kb(pid, timeout=20.0):
    """RSS once four readings a second apart agree within 0.2 MB: the
    program hands freed memory back on its tick at most every 2 s, so two
    readings alike may still come before its last hand-back."""
    deadline = time.monotonic() + timeout
    readings = [rss_kb(pid)]
    while time.monotonic() < deadline:
        time.sleep(1.0)
        readings = (readings + [rss_kb(pid)])[-4:]
        if len(readings) == 4 and max(readings) - min(readings) <= 200:
            return readings[-1]
    return readings[-1]


def peer(folder):
    watcher = subprocess.Popen(["inotifywait", "-m", "-q", "-e", "close_write,moved_to", folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # it sets its watch right after starting
    return watcher


def mb(kb):
    return kb / 1024.0


def handled_run(build, program, total, batch):
    print("%s: %d files handled in batches of %d (copy row, whole queue on)" % (program, total, batch))
    with running(build, {"WorkThroughQueue": 1}, "kirvo-memory-", program) as run:
        watcher = peer(run.inbox)
        staging = run.inbox + ".staging"
        figures = {}
        done = 0
        print("  %9s  %12s  %14s" % ("handled", "RSS MB", "inotifywait MB"))
        print("  %9d  %12.1f  %14.1f" % (0, mb(rss_kb(run.process.pid)), mb(rss_kb(watcher.pid))))
        while done < total:
            count = min(batch, total - done)
            names = make_batch(staging, done, count)
            drop(staging, run.inbox, names)
            wait_until(lambda: visible_count(run.out) >= count, 60 + count / 50.0, "the copies")
            for name in names:
                os.remove(os.path.join(run.inbox, name))
                os.remove(os.path.join(run.out, name))
            done += count
            time.sleep(0.3)  # the removals are reported and logged
            figures[done] = rss_kb(run.process.pid)
            print("  %9d  %12.1f  %14.1f" % (done, mb(figures[done]), mb(rss_kb(watcher.pid))))
        watcher.terminate()
        watcher.wait()
        first = min(k for k in figures if k >= total // 10)
        growth = mb(figures[total] - figures[first])
        print("  %s: RSS grew by %.1f MB from %d to %d handled files (goal: at most 5 MB)"
              % (program, growth, first, total))
        return growth


def queued_run(build, program, total):
    print("%s: %d files queued behind a list that pauses for an hour" % (program, total))
    with running(build, {}, "kirvo-memory-", program, rows=[pause_row(3600)]) as run:
        watcher = peer(run.inbox)
        staging = run.inbox + ".staging"
        names = make_batch(staging, 0, total + 1)
        time.sleep(1.0)
        before = rss_kb(run.process.pid)
        drop(staging, run.inbox, names)
        # Every file but the first, which pauses, waits in the queue.
        queued = LogCounter(run.log, "New file in query")
        started = time.monotonic()
        wait_until(lambda: queued() >= total + 1, 120 + total / 200.0, "the queue")
        seconds = time.monotonic() - started
        # The program hands a burst's freed memory back on its tick, at most
        # every 2 s: the figure is the size it settles at.
        time.sleep(1.0)
        first = rss_kb(run.process.pid)
        after = settled_rss_kb(run.process.pid)
        peer_kb = rss_kb(watcher.pid)
        watcher.terminate()
        watcher.wait()
        cost = mb(after - before)
        print("  RSS %.1f MB before, %.1f MB with %d files queued (all logged in %.1f s; %.1f MB 1 s after):"
              " %.1f MB for the queue (goal: at most 30 MB); inotifywait %.1f MB"
              % (mb(before), mb(after), total, seconds, mb(first), cost, mb(peer_kb)))
        return cost


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--tiny", action="store_true", help="a few files, to see that the script works")
    parser.add_argument("--handled", type=int, default=100000)
    parser.add_argument("--queued", type=int, default=100000)
    parser.add_argument("--batch", type=int, default=5000)
    parser.add_argument("--programs", default="kirvo2d,kirvo2")
    args = parser.parse_args()
    if args.tiny:
        args.handled, args.queued, args.batch = 40, 30, 20
    for program in args.programs.split(","):
        if args.handled > 0:
            handled_run(args.build, program, args.handled, args.batch)
        if args.queued > 0:
            queued_run(args.build, program, args.queued)


if __name__ == "__main__":
    main()
