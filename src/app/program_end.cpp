/*
 * Ends the program: stops monitoring, flushes output, then returns the status, or leaves at once
 * while the action list still runs.
 */
#include "app/program_end.h"

#include "core/watch/monitor.h"

#include <cstdio>
#include <unistd.h>

int leaveProgram(Monitor& monitor, EndLine line, int status, const std::function<void()>& flush, int waitMs,
    void (*leaveNow)(int status))
{
    const bool idle
        = monitor.end(line == EndLine::Stopped ? Monitor::StopLine::Logged : Monitor::StopLine::None, waitMs);
    if (flush)
        flush();
    // Writes out every open C stream before a possible _exit, which skips stdio's own flushing.
    std::fflush(nullptr);
    if (!idle)
        (leaveNow != nullptr ? leaveNow : ::_exit)(status);
    return status;
}
