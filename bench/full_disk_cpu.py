#!/usr/bin/python3
"""CPU of kirvo2d with N files queued (one copy row, one file per tick),
while the disk that holds Kirvo2.log is full, against the same run with room
on that disk, measured in turns in the same run. Then room comes back, and
the script times how long the lines kept meanwhile take to reach the file
without any new file arriving.

The full disk is a small tmpfs mounted over the program's folder inside a
mount namespace of its own (unshare -m), so this needs root; Config/ gets a
tmpfs with room of its own, so only the log (and the mail log) meet the full
disk. The monitored and the output folders are elsewhere.

usage: full_disk_cpu.py BUILD_DIR [FILES] [--seconds S] [--tiny] [--config-too]
--tiny queues a few files for a second, to see that the script works;
--config-too leaves Config/ on the full disk as well, so that the queue's
journal meets it too; without root it measures the run with room only."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from monitoring_program import copy_row, pause_row

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def mount_tmpfs(folder, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", folder], check=True)


def fill(folder):
    """Fills the file system of `folder` to the last byte."""
    chunk = b"\0" * 4096
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(chunk)
        except OSError:
            pass
    try:
        with open(os.path.join(folder, "filler-tail"), "wb", buffering=0) as f:
            while True:
                f.write(b"\0")
    except OSError:
        pass


def lines_in(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\r\n")
    except OSError:
        return 0


def run(build, files, seconds, full, quiet=False, config_too=False):
    """CPU share of kirvo2d over `seconds` with `files` queued; with `full`,
    also the seconds the kept lines took to reach the log once room was
    back. With `quiet`, the list copies the first file and then pauses for
    an hour, so that no line comes after the burst of arrivals."""
    base = tempfile.mkdtemp(prefix="kirvo-full-disk-")
    app, inbox, out = (os.path.join(base, n) for n in ("app", "in", "out"))
    process = None
    try:
        for folder in (app, inbox, out):
            os.makedirs(folder)
        program = os.path.join(build, "src", "app", "kirvo2d")
        if full:
            mount_tmpfs(app, os.path.getsize(program) + (4 << 20))
        shutil.copy(program, app)
        config = os.path.join(app, "Config")
        os.makedirs(config)
        if full and not config_too:
            mount_tmpfs(config, 64 << 20)
        with open(os.path.join(config, "KirvoDiff.lst"), "w", newline="") as f:
            f.write("-1\r\n0\r\n-1\r\n%s\r\n" % inbox)
        with open(os.path.join(config, "KirvoTask.lst"), "w", newline="") as f:
            f.write(copy_row(out) + "\r\n" + (pause_row(3600) + "\r\n" if quiet else ""))
        with open(os.path.join(config, "KirvoOptions.lst"), "w", newline="") as f:
            f.write("WorkThroughQueue=0\r\n")
        log = os.path.join(app, "Kirvo2.log")
        process = subprocess.Popen([os.path.join(app, "kirvo2d")], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(log) and b"Monitor started" in open(log, "rb").read():
                break
            time.sleep(0.1)
        if full:
            fill(app)
        staging = inbox + ".staging"
        os.makedirs(staging)
        for i in range(files):
            with open(os.path.join(staging, "f%05d.dat" % i), "wb") as f:
                f.write(b"x" * 512)
        arrivals = cpu_seconds(process.pid)
        for name in sorted(os.listdir(staging)):
            os.rename(os.path.join(staging, name), os.path.join(inbox, name))
        # The burst of arrivals (two log lines each) settles before the
        # measure.
        time.sleep(min(5.0, 1.0 + files / 2000))
        before, start = cpu_seconds(process.pid), time.monotonic()
        arrivals = before - arrivals
        time.sleep(seconds)
        share = (cpu_seconds(process.pid) - before) / (time.monotonic() - start)
        handled = len(os.listdir(out))
        catch_up = None
        if full:
            kept_from = lines_in(log)
            os.remove(os.path.join(app, "filler"))
            os.remove(os.path.join(app, "filler-tail"))
            room = time.monotonic()
            deadline = room + 30
            while time.monotonic() < deadline and lines_in(log) <= kept_from:
                time.sleep(0.05)
            catch_up = time.monotonic() - room if lines_in(log) > kept_from else float("inf")
        return share, handled, catch_up, arrivals
    finally:
        if process is not None:
            process.terminate()
            process.wait()
        for folder in (os.path.join(app, "Config"), app):
            subprocess.run(["umount", folder], stderr=subprocess.DEVNULL)
        shutil.rmtree(base, ignore_errors=True)


def main():
    tiny = "--tiny" in sys.argv
    config_too = "--config-too" in sys.argv
    argv = [a for a in sys.argv[1:] if a not in ("--tiny", "--config-too")]
    seconds = 1.0 if tiny else 30.0
    if "--seconds" in argv:
        at = argv.index("--seconds")
        seconds = float(argv[at + 1])
        del argv[at:at + 2]
    build = os.path.abspath(argv[0] if argv else "build/release")
    files = 20 if tiny else int(argv[1]) if len(argv) > 1 else 5000
    # Mounts need root and a mount namespace of our own (a container may
    # refuse one).
    root = os.geteuid() == 0 and (os.environ.get("KIRVO_BENCH_NAMESPACE") == "1" or subprocess.run(
        ["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0)
    if root and os.environ.get("KIRVO_BENCH_NAMESPACE") != "1":
        # Mounts only in a mount namespace of our own, never in the shared one.
        env = dict(os.environ, KIRVO_BENCH_NAMESPACE="1")
        sys.exit(subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv,
                                env=env).returncode)
    share, handled, _, arrivals = run(build, files, seconds, False)
    print("%d files queued, room on the log's disk: kirvo2d %.2f %% of a core over %.0f s (%d handled); "
          "the arrivals took %.2f s of CPU" % (files, share * 100, seconds, handled, arrivals))
    if not root:
        print("no full-disk run: it needs root and a mount namespace of its own (unshare -m)")
        return
    share, handled, catch_up, arrivals = run(build, files, seconds, True, config_too=config_too)
    print("%d files queued, log's " % files + ("and journal's " if config_too else "") + "disk full: kirvo2d %.2f %% of a core over %.0f s (%d handled); "
          "the arrivals took %.2f s of CPU" % (share * 100, seconds, handled, arrivals))
    _, _, catch_up, _ = run(build, files, 1.0, True, quiet=True)
    print("room back, no new line (the list pauses): the kept lines reached Kirvo2.log after %.2f s" % catch_up)


if __name__ == "__main__":
    main()
