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


@contextlib.contextmanager
def monitoring(build, options, prefix="kirvo-bench-", folders=1, scanner=False, program_name="kirvo2"):
    """Yields (inbox, out, command) once the program has logged its start;
    `command` is the command line it was started with. `options` maps
    option names to values. With `folders` above 1 the program monitors
    extra_inbox(inbox, 2) and on as well; `scanner` switches the scanner on.
    `program_name` is kirvo2 (the window, started with MONITOR) or kirvo2d
    (the monitor without a window). With KIRVO_BENCH_PROFILE=FILE the
    program runs under `perf record -g -o FILE`."""
    work = tempfile.mkdtemp(prefix=prefix)
    program = None
    try:
        shutil.copy(os.path.join(build, "src", "app", program_name), work)
        inbox, out, config = (os.path.join(work, n) for n in ("in", "out", "Config"))
        inboxes = [inbox] + [extra_inbox(inbox, n) for n in range(2, folders + 1)]
        for folder in inboxes + [out, config]:
            os.makedirs(folder)
        with open(os.path.join(config, "KirvoDiff.lst"), "w", newline="") as f:
            f.write("-1\r\n%s\r\n-1\r\n" % ("-1" if scanner else "0"))
            f.write("".join("%s\r\n" % folder for folder in inboxes))
        with open(os.path.join(config, "KirvoTask.lst"), "w", newline="") as f:
            f.write("FILE  /  FileCopy  /  %s / 0=copy\r\n" % escape_key(out))
        with open(os.path.join(config, "KirvoOptions.lst"), "w", newline="") as f:
            f.write("".join("%s=%s\r\n" % item for item in options.items()))
        command = [os.path.join(work, program_name)]
        if program_name == "kirvo2":
            command.append("MONITOR")
        if os.environ.get("KIRVO_BENCH_PROFILE"):
            command = ["perf", "record", "-g", "-o", os.environ["KIRVO_BENCH_PROFILE"]] + command
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log = os.path.join(work, "Kirvo2.log")
        for _ in range(100):
            if os.path.exists(log) and "Monitor started" in open(log, errors="replace").read():
                break
            time.sleep(0.1)
        yield inbox, out, command
    finally:
        if program is not None:
            program.terminate()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)
