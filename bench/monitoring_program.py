"""The real program in MONITOR mode for the benchmark scripts: a copy of the
executable in a temporary folder, with its Config folder beside it set up to
watch an "in" folder with shell notifications and copy every new file into
"out", and our own options as given."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time


def escape_key(text):
    return text.replace("%", "%25").replace("/", "%2F").replace("=", "%3D")


def extra_inbox(inbox, n):
    """The n-th monitored folder (2, 3, ...) beside `inbox`."""
    return os.path.join(os.path.dirname(inbox), "in%d" % n)


def copy_row(out):
    return "FILE  /  FileCopy  /  %s / 0=copy" % escape_key(out)


def pause_row(seconds):
    return "PAUSE/%d/PauseAdd/0=Pause %d Secs " % (seconds, seconds)


def rss_kb(pid):
    """Resident set size of a process in kB, from /proc."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Run:
    """A started program: its folders, process and log file."""

    def __init__(self, work, program):
        self.work = work
        self.inbox, self.out, self.config = (os.path.join(work, n) for n in ("in", "out", "Config"))
        self.log = os.path.join(work, "Kirvo2.log")
        self.program = program
        self.process = None
        self.command = None

    def logged(self, text):
        return os.path.exists(self.log) and text in open(self.log, errors="replace").read()


@contextlib.contextmanager
def running(build, options, prefix="kirvo-bench-", program="kirvo2", rows=None, scanner=False, wait_for_start=True,
            folders=1):
    """Yields a Run of `program` (kirvo2 headless in MONITOR mode, or kirvo2d)
    once it has logged its start. `options` maps option names to values;
    `rows` are the action rows (default: one copy row into "out"); `scanner`
    switches the Advanced Checker on beside the shell notifications; with
    `folders` above 1 the program monitors extra_inbox(inbox, 2) and on as
    well. With
    KIRVO_BENCH_PROFILE=FILE the program runs under `perf record -g -o FILE`,
    with KIRVO_BENCH_HEAPTRACK=FILE under `heaptrack -o FILE` (the RSS
    figures are then those of heaptrack's shell, not of the program)."""
    work = tempfile.mkdtemp(prefix=prefix)
    run = Run(work, program)
    try:
        shutil.copy(os.path.join(build, "src", "app", program), work)
        inboxes = [run.inbox] + [extra_inbox(run.inbox, n) for n in range(2, folders + 1)]
        for folder in inboxes + [run.out, run.config]:
            os.makedirs(folder)
        with open(os.path.join(run.config, "KirvoDiff.lst"), "w", newline="") as f:
            f.write("-1\r\n%s\r\n-1\r\n" % ("-1" if scanner else "0"))
            f.write("".join("%s\r\n" % folder for folder in inboxes))
        with open(os.path.join(run.config, "KirvoTask.lst"), "w", newline="") as f:
            f.write("".join(row + "\r\n" for row in (rows if rows is not None else [copy_row(run.out)])))
        with open(os.path.join(run.config, "KirvoOptions.lst"), "w", newline="") as f:
            f.write("".join("%s=%s\r\n" % item for item in options.items()))
        run.command = [os.path.join(work, program)] + (["MONITOR"] if program == "kirvo2" else [])
        if os.environ.get("KIRVO_BENCH_PROFILE"):
            run.command = ["perf", "record", "-g", "-o", os.environ["KIRVO_BENCH_PROFILE"]] + run.command
        elif os.environ.get("KIRVO_BENCH_HEAPTRACK"):
            run.command = ["heaptrack", "-o", os.environ["KIRVO_BENCH_HEAPTRACK"]] + run.command
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        run.process = subprocess.Popen(run.command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100 if wait_for_start else 0):
            if run.logged("Monitor started"):
                break
            time.sleep(0.1)
        yield run
    finally:
        if run.process is not None:
            run.process.terminate()
            run.process.wait()
        shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def monitoring(build, options, prefix="kirvo-bench-", folders=1, scanner=False, program_name="kirvo2"):
    """Yields (inbox, out, command) of `program_name` with one copy row once
    it has logged its start; `command` is the command line it was started
    with."""
    with running(build, options, prefix, program_name, scanner=scanner, folders=folders) as run:
        yield run.inbox, run.out, run.command
