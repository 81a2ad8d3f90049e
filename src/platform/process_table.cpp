/*
 * Reads the process table from a /proc-style folder: process ids come from its numeric
 * subdirectories, and for each pid the exe link, cmdline, comm and stat entries are read one by
 * one through the helpers in the anonymous namespace. readProcess and listProcesses always use
 * "/proc", while listProcessIds and readProcessStatus take the folder as an argument.
 * readProcessStatus fills each part on its own and parses stat into a copy, so a process that ends
 * half-way still gives what was read. ownCommandLine reads the caller's own cmdline entry.
 */
#include "platform/process_table.h"

#include "platform/directory_listing.h"
#include "platform/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace {

std::string procPath(const std::string& procFolder, pid_t pid, const char* entry)
{
    // For example ("/proc", 1234, "stat") gives "/proc/1234/stat".
    return procFolder + "/" + std::to_string(pid) + "/" + entry;
}

// readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be cut
// short; the buffer then doubles and the read repeats. Any error gives an empty string.
std::string readLink(const std::string& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        // A 256-byte target in a 256-byte buffer counts as possibly truncated and is read again
        // with 512 bytes.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// argv[0]: the command line up to its first NUL. A program name is short, so
// the first pages of a long command line are enough.
std::string firstWordOfCommandLine(const std::string& procFolder, pid_t pid)
{
    const std::string line = readSmallFile(procPath(procFolder, pid, "cmdline"), 16384);
    // With no NUL, find gives npos and substr keeps the whole text.
    return line.substr(0, line.find('\0'));
}

std::string exeLinkOf(const std::string& procFolder, pid_t pid)
{
    std::string exe = readLink(procPath(procFolder, pid, "exe"));
    // The kernel marks a program whose file was replaced or removed; the
    // process still is that program.
    constexpr std::string_view deleted = " (deleted)";
    // The size check keeps a link that is exactly " (deleted)"; "/usr/bin/foo (deleted)" becomes
    // "/usr/bin/foo".
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

// Only a whole positive decimal number passes: "sys" and "12a" fail on rest != end, "-3" and "0"
// on pid > 0, and a number too large for pid_t on the error code.
bool parsePid(const std::string& name, pid_t& pid)
{
    const char* end = name.data() + name.size();
    const auto [rest, error] = std::from_chars(name.data(), end, pid);
    return error == std::errc() && rest == end && pid > 0;
}

// Like parsePid but without the sign check; the whole text must be consumed.
template <typename Number> bool parseNumber(std::string_view text, Number& value)
{
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && rest == text.data() + text.size();
}

// The stat file is "pid (comm) state ppid ...": comm may hold blanks and
// parentheses, so the fields are counted from the last ")". Field numbers
// below are those of proc(5).
bool parseStat(const std::string& stat, ProcessStatus& status)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::vector<std::string_view> fields;
    std::string_view rest(stat);
    rest.remove_prefix(close + 1);
    // Fields are separated by runs of blanks and the trailing line break.
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // fields[0] is field 3 (state).
    const auto field = [&fields](std::size_t number) { return fields[number - 3]; };
    // field(41) is fields[38], so at least 39 fields are needed before any is indexed.
    if (fields.size() < 41 - 2)
        return false;
    // A failing field leaves the earlier ones already written into status; readProcessStatus
    // passes a copy for this reason.
    return parseNumber(field(14), status.userTicks) && parseNumber(field(15), status.kernelTicks)
        && parseNumber(field(18), status.priority) && parseNumber(field(19), status.nice)
        && parseNumber(field(41), status.policy);
}

std::string commOf(const std::string& procFolder, pid_t pid)
{
    std::string comm = readSmallFile(procPath(procFolder, pid, "comm"), 256);
    // The comm file ends in a line break.
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

} // namespace

ProcessInfo readProcess(pid_t pid)
{
    // An unreadable exe link (no rights, kernel thread, gone) falls back to argv[0].
    std::string exe = exeLinkOf("/proc", pid);
    return ProcessInfo { pid, exe.empty() ? firstWordOfCommandLine("/proc", pid) : std::move(exe) };
}

std::vector<ProcessInfo> listProcesses()
{
    std::vector<pid_t> pids;
    // The error code of listProcessIds is not looked at; whatever ids were collected are used.
    listProcessIds(pids);
    std::vector<ProcessInfo> processes;
    processes.reserve(pids.size());
    for (const pid_t pid : pids)
        processes.push_back(readProcess(pid));
    return processes;
}

long clockTicksPerSecond()
{
    // Computed once, on first call; sysconf returning -1 or 0 falls back to 100.
    static const long ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100;
    }();
    return ticks;
}

int listProcessIds(std::vector<pid_t>& pids, const std::string& procFolder)
{
    // Cleared first, so the vector holds only this listing's ids even on error.
    pids.clear();
    DirectoryListing proc(procFolder);
    DirectoryEntry entry;
    while (proc.next(entry)) {
        pid_t pid = 0;
        if (entry.kind == EntryKind::Directory && parsePid(entry.name, pid))
            pids.push_back(pid);
    }
    // On a read error the ids found so far stay in pids.
    if (proc.error() != 0)
        return proc.error();
    // Directory order is unspecified, so the ascending order comes from this sort.
    std::sort(pids.begin(), pids.end());
    return 0;
}

ProcessStatus readProcessStatus(pid_t pid, const std::string& procFolder)
{
    ProcessStatus status;
    status.pid = pid;
    status.exeLink = exeLinkOf(procFolder, pid);
    status.commandWord = firstWordOfCommandLine(procFolder, pid);
    status.comm = commOf(procFolder, pid);
    // Parsing into a copy means a stat file that fails half-way leaves all numeric fields at 0 and
    // statRead false.
    ProcessStatus parsed = status;
    if (parseStat(readSmallFile(procPath(procFolder, pid, "stat")), parsed)) {
        status = parsed;
        status.statRead = true;
    }
    return status;
}

std::string ownCommandLine()
{
    // At most 64 KiB of the command line is read.
    std::string line = readSmallFile("/proc/self/cmdline", 1 << 16);
    // The words end in NUL each; between words it becomes a blank.
    if (!line.empty() && line.back() == '\0')
        line.pop_back();
    // For example "prog\0-v\0" becomes "prog -v".
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}
