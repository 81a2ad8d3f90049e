/*
 * Turns the processes read from /proc into the rows of the process table. readProcessListing lists
 * the process ids, reads each one's status and hands the statuses, with the clock tick rate, to
 * buildProcessListing. That function picks the full or the fallback layout once for the whole
 * list, then formats each row with fullRow or fallbackRow. formatDuration and priorityClassName
 * make the time and priority cells.
 */
#include "core/processes/process_model.h"

#include "common/text_helpers.h"

#include <sched.h>

#include <cstring>

namespace {

const ProcessCells fullHeadings = { "Process", "PID", "CPU time", "Kernel time", "User time", "Priority", "Location" };
// The fallback listing has no times, and no headings over them.
const ProcessCells fallbackHeadings = { "Process", "PID", "", "", "", "Priority", "Location" };

std::string durationOfTicks(std::uint64_t ticks, long ticksPerSecond)
{
    // Integer division drops the fraction, and ticksPerSecond must be above zero: 250 ticks at 100
    // per second gives 2 seconds, shown as "0:00:02".
    return formatDuration(ticks / static_cast<std::uint64_t>(ticksPerSecond));
}

ProcessCells fullRow(const ProcessStatus& p, long ticksPerSecond)
{
    ProcessCells cells;
    cells[pcProcess] = ExtractFileName(p.exeLink);
    cells[pcPID] = std::to_string(p.pid);
    // A process whose stat cannot be read (it ended after its link was
    // read) keeps empty time and priority cells.
    if (p.statRead) {
        // The ticks are summed before rounding, so the CPU time can exceed the sum of the two
        // cells beside it: 150 kernel and 150 user ticks at 100 per second show 0:00:03, but
        // 0:00:01 for each part.
        cells[pcCPUTime] = durationOfTicks(p.kernelTicks + p.userTicks, ticksPerSecond);
        cells[pcKernelTime] = durationOfTicks(p.kernelTicks, ticksPerSecond);
        cells[pcUserTime] = durationOfTicks(p.userTicks, ticksPerSecond);
        cells[pcPriority] = priorityClassName(p.policy, p.nice);
    }
    cells[pcLocation] = ExtractFilePath(p.exeLink);
    return cells;
}

ProcessCells fallbackRow(const ProcessStatus& p)
{
    ProcessCells cells;
    // A kernel thread has no command line; its short name is no path.
    cells[pcProcess] = p.commandWord.empty() ? p.comm : ExtractFileName(p.commandWord);
    cells[pcPID] = std::to_string(static_cast<std::uint32_t>(p.pid));
    if (p.statRead) {
        cells[pcPriority] = priorityClassName(p.policy, p.nice);
        // Where no class applies, for example nice 5, the fallback row shows the raw priority
        // number; the full row leaves the cell empty instead.
        if (cells[pcPriority].empty())
            cells[pcPriority] = std::to_string(p.priority);
    }
    cells[pcLocation] = ExtractFilePath(p.commandWord);
    return cells;
}

} // namespace

std::string formatDuration(std::uint64_t seconds)
{
    // 93784 seconds gives 1563 minutes, which is 3 past the hour, and 4 seconds over, in hour 26:
    // "26:03:04". Both parts are below 60, so two digits always suffice.
    const std::uint64_t minutes = seconds / 60 % 60;
    const std::uint64_t rest = seconds % 60;
    std::string text = std::to_string(seconds / 3600) + ":";
    text += static_cast<char>('0' + minutes / 10);
    text += static_cast<char>('0' + minutes % 10);
    text += ':';
    text += static_cast<char>('0' + rest / 10);
    text += static_cast<char>('0' + rest % 10);
    return text;
}

std::string priorityClassName(unsigned policy, long nice)
{
    // A real-time policy decides the class whatever the nice value is. Nice values from -10 to -1
    // and from 1 to 18 fall through to the empty text.
    if (policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_DEADLINE)
        return "RealTime";
    if (nice == 0)
        return "Normal";
    if (nice == 19)
        return "Idle";
    if (nice >= -20 && nice <= -11)
        return "High";
    return {};
}

ProcessListing buildProcessListing(const std::vector<ProcessStatus>& processes, long ticksPerSecond)
{
    ProcessListing listing;
    // A single readable link anywhere selects the full layout. Every process without a link is
    // then dropped, so the two layouts never mix in one listing.
    listing.full = false;
    for (const ProcessStatus& p : processes)
        if (!p.exeLink.empty()) {
            listing.full = true;
            break;
        }
    listing.headings = listing.full ? fullHeadings : fallbackHeadings;
    for (const ProcessStatus& p : processes) {
        if (listing.full) {
            if (!p.exeLink.empty())
                listing.rows.push_back(fullRow(p, ticksPerSecond));
        } else if (!p.commandWord.empty() || !p.comm.empty() || p.statRead) {
            // A process that ended before anything of it was read is left out.
            listing.rows.push_back(fallbackRow(p));
        }
    }
    return listing;
}

ProcessListing readProcessListing(const std::string& procFolder)
{
    std::vector<pid_t> pids;
    // listProcessIds returns an errno value, which strerror turns into words for the message.
    if (const int error = listProcessIds(pids, procFolder); error != 0)
        throw EProcessListError(
            std::string(ProcListUnreadable) + " (" + procFolder + ": " + std::strerror(error) + ")");
    std::vector<ProcessStatus> processes;
    processes.reserve(pids.size());
    for (const pid_t pid : pids)
        processes.push_back(readProcessStatus(pid, procFolder));
    // Rows keep the order in which listProcessIds gave the ids.
    return buildProcessListing(processes, clockTicksPerSecond());
}
