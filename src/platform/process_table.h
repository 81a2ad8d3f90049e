#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The running processes as /proc shows them. Nothing here raises; a function
// that can fail as a whole returns 0 or the errno value of the failure.

struct ProcessInfo {
    pid_t pid = 0;
    // Full path of the program (/proc/PID/exe, without the " (deleted)" mark
    // of a replaced program file); where that link cannot be read, the first
    // word of the command line. Empty for kernel threads and zombies.
    std::string executable;
};

// Every process, in ascending order of pid. A process that ends while the
// table is read may or may not be in it.
std::vector<ProcessInfo> listProcesses();

// The entry for one process; its executable is empty when the process is gone.
ProcessInfo readProcess(pid_t pid);

// This program's command line as the system reports it: its words joined by
// blanks.
std::string ownCommandLine();
// What the process list shows of one process. Each part is read on its own,
// so a process that ends half-way, or one whose program link we have no
// right to read, still gives what could be read.
struct ProcessStatus {
    pid_t pid = 0;
    // Target of the exe link, without the " (deleted)" mark; empty when the
    // link cannot be read (no rights, kernel thread, zombie, gone).
    std::string exeLink;
    // The first word of the command line; empty for kernel threads and
    // zombies, whose command line is empty, and when the process is gone.
    std::string commandWord;
    // The kernel's short name of the process (comm); a kernel thread's may
    // hold "/", as in "kworker/0:1".
    std::string comm;
    // From the stat file; statRead is false when it could not be read.
    bool statRead = false;
    std::uint64_t userTicks = 0; // clock ticks in user mode
    std::uint64_t kernelTicks = 0; // clock ticks in kernel mode
    long priority = 0; // the kernel's priority number (20 + nice, or -1 - real-time priority)
    long nice = 0; // -20 .. 19
    unsigned policy = 0; // scheduling policy (SCHED_OTHER, SCHED_FIFO, ...)
};

// Clock ticks per second, the unit of the stat file's times.
long clockTicksPerSecond();

// Reads the process identifiers under `procFolder` (normally "/proc"), in
// ascending order. Returns 0, or the errno value when the folder cannot be
// opened or read.
int listProcessIds(std::vector<pid_t>& pids, const std::string& procFolder = "/proc");

// Reads one process from `procFolder`.
ProcessStatus readProcessStatus(pid_t pid, const std::string& procFolder = "/proc");
