#include "app/program_end.h"

#include "core/watch/monitor.h"

#include <cstdio>
#include <unistd.h>

int leaveProgram(Monitor& monitor, EndLine line, int status, const std::function<void()>& flush, int waitMs,
    void (*leaveNow)(int status))
{
    if (monitor.monitoring())
        monitor.stop(line == EndLine::Stopped ? Monitor::StopLine::Logged : Monitor::StopLine::None);
    const bool idle = monitor.waitForActions(waitMs);
    monitor.flushLog();
    if (flush)
        flush();
    std::fflush(nullptr);
    if (!idle)
        (leaveNow != nullptr ? leaveNow : ::_exit)(status);
    return status;
}
