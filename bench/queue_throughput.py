#!/usr/bin/python3
"""Time until the last of N small files dropped together into a monitored
folder has been copied by the real programs (kirvo2d, and kirvo2 in MONITOR
mode) with one copy row and "Work through the whole queue on each tick" on,
against one `cp -t` process over the same files (the floor), in the same
run. One file per tick (the default) is measured on a
smaller batch and given per file.

usage: queue_throughput.py BUILD_DIR [FILES] [--tiny]
--tiny copies a few files only, to see that the script works."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from monitoring_program import monitoring


def drop_files(folder, count):
    staging = folder + ".staging"
    os.makedirs(staging)
    for i in range(count):
        with open(os.path.join(staging, "f%05d.dat" % i), "wb") as f:
            f.write(b"x" * 8192)
    start = time.monotonic()
    for name in sorted(os.listdir(staging)):
        os.rename(os.path.join(staging, name), os.path.join(folder, name))
    return start


def wait_for(folder, count, timeout):
    """When all `count` copies are in `folder`. Files are handled in the order
    they were dropped, so this looks for the last one with a cheap stat every
    5 ms and lists the folder only then: listing 10,000 names every 5 ms
    would take a good part of a core from the program being measured, which
    the peer's run does not pay."""
    last = os.path.join(folder, "f%05d.dat" % (count - 1))
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(last):
            end = time.monotonic()
            if len([n for n in os.listdir(folder) if not n.startswith(".")]) >= count:
                return end
        time.sleep(0.005)
    return float("inf")


def run_program(build, program, count, whole_queue):
    options = {"WorkThroughQueue": 1 if whole_queue else 0}
    with monitoring(build, options, "kirvo-queue-", program_name=program) as (inbox, out, _):
        start = drop_files(inbox, count)
        end = wait_for(out, count, 600 if whole_queue else count * 1.5 + 10)
        return end - start


def run_peer(count, command):
    work = tempfile.mkdtemp(prefix="kirvo-queue-cp-")
    try:
        inbox, out = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(inbox)
        os.makedirs(out)
        start = drop_files(inbox, count)
        subprocess.run(command % {"in": inbox, "out": out}, shell=True, check=True)
        return time.monotonic() - start
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    tiny = "--tiny" in sys.argv
    argv = [a for a in sys.argv if a != "--tiny"]
    build = argv[1] if len(argv) > 1 else "build/release"
    count = 10 if tiny else int(argv[2]) if len(argv) > 2 else 10000
    floor = run_peer(count, 'cp -t "%(out)s" "%(in)s"/*')
    print("%d files: one cp -t process (the floor) %.2f s" % (count, floor))
    for program in ("kirvo2d", "kirvo2"):
        whole = run_program(build, program, count, True)
        print("%d files: %s, whole queue on each tick %.2f s (%.1fx the floor)" % (count, program, whole, whole / floor))
    small = 2 if tiny else 10
    design = run_program(build, "kirvo2d", small, False)
    print("%d files: kirvo2d, one file per tick %.2f s, %.2f s per file" % (small, design, design / small))


if __name__ == "__main__":
    main()
