#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The running processes as /proc shows them.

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
