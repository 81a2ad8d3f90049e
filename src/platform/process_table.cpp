#include "platform/process_table.h"

#include "platform/directory_listing.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

namespace {

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string readLink(const std::string& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// argv[0]: the command line up to its first NUL.
std::string firstWordOfCommandLine(pid_t pid)
{
    UniqueFd fd = openFile(procPath(pid, "cmdline"), O_RDONLY);
    if (!fd)
        return {};
    std::string word;
    char buffer[4096];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            return word;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const std::size_t end = chunk.find('\0');
        word.append(chunk.substr(0, end));
        if (end != std::string_view::npos)
            return word;
    }
}

std::string executableOf(pid_t pid)
{
    std::string exe = readLink(procPath(pid, "exe"));
    // The kernel marks a program whose file was replaced or removed; the
    // process still is that program.
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe.empty() ? firstWordOfCommandLine(pid) : exe;
}

bool parsePid(const char* name, pid_t& pid)
{
    const char* end = name;
    while (*end != '\0')
        ++end;
    const auto [rest, error] = std::from_chars(name, end, pid);
    return error == std::errc() && rest == end && pid > 0;
}

} // namespace

ProcessInfo readProcess(pid_t pid)
{
    return ProcessInfo { pid, executableOf(pid) };
}

std::vector<ProcessInfo> listProcesses()
{
    std::vector<ProcessInfo> processes;
    DirectoryListing proc("/proc");
    DirectoryEntry entry;
    while (proc.next(entry)) {
        pid_t pid = 0;
        if (entry.kind == EntryKind::Directory && parsePid(entry.name.c_str(), pid))
            processes.push_back(readProcess(pid));
    }
    std::sort(
        processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return processes;
}

std::string ownCommandLine()
{
    UniqueFd fd;
    do
        fd.reset(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    while (!fd && errno == EINTR);
    if (!fd)
        return {};
    std::string line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // The words end in NUL each; between words it becomes a blank.
    if (!line.empty() && line.back() == '\0')
        line.pop_back();
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}
