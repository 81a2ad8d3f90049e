#pragma once

#include "platform/process_table.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The rows of the process list, built from /proc.
//
// The full listing shows the processes whose program link can be read (the
// others are processes we have no rights on and are left out), with their
// times. Where not a single program link can be read, the fallback listing
// shows every process by its command name, without times.

enum ProcessColumn {
    pcProcess = 0,
    pcPID = 1,
    pcCPUTime = 2,
    pcKernelTime = 3,
    pcUserTime = 4,
    pcPriority = 5,
    pcLocation = 6,
};
inline constexpr int ProcessColumnCount = 7;

using ProcessCells = std::array<std::string, ProcessColumnCount>;

struct ProcessListing {
    bool full = true;
    ProcessCells headings; // empty texts for columns the listing does not fill
    std::vector<ProcessCells> rows;
};

// The process list cannot be read at all.
class EProcessListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error text when the process folder cannot be read.
inline constexpr const char* ProcListUnreadable
    = "/proc cannot be read! Are you sure the proc file system is mounted ?";

// Reads every process under `procFolder`. Raises EProcessListError (its
// text begins with ProcListUnreadable) when the folder cannot be listed.
ProcessListing readProcessListing(const std::string& procFolder = "/proc");

// Builds the listing from processes already read, in the order given.
ProcessListing buildProcessListing(const std::vector<ProcessStatus>& processes, long ticksPerSecond);

// Whole hours (days folded in), ":", two-digit minutes, ":", two-digit
// seconds; fractions of a second dropped: 26:03:04, 0:00:05.
std::string formatDuration(std::uint64_t seconds);

// "RealTime" for real-time scheduling, else by nice value: 0 "Normal",
// 19 "Idle", -20 to -11 "High"; empty when no class applies.
std::string priorityClassName(unsigned policy, long nice);
