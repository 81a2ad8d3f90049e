#include "platform/folder_lock.h"

#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// A holder that has just taken the lock may not have written its name yet,
// or the file may still name the holder before it: the name is read again
// for this long until it names a running process.
constexpr auto HolderWriteWait = std::chrono::milliseconds(500);
constexpr auto HolderReadPause = std::chrono::milliseconds(10);

// The record is one line, "<pid> <program>\n".
std::string recordOf(const std::string& program)
{
    return std::to_string(::getpid()) + ' ' + program + '\n';
}

FolderLock::Holder readHolder(int fd)
{
    FolderLock::Holder holder;
    char buffer[256];
    ssize_t size = 0;
    do
        size = ::pread(fd, buffer, sizeof buffer - 1, 0);
    while (size < 0 && errno == EINTR);
    if (size <= 0)
        return holder;
    const std::string record(buffer, static_cast<std::size_t>(size));
    const std::size_t space = record.find(' ');
    const std::size_t end = record.find('\n');
    if (space == std::string::npos || end == std::string::npos || space > end)
        return holder;
    char* digitsEnd = nullptr;
    const long pid = std::strtol(record.c_str(), &digitsEnd, 10);
    if (digitsEnd != record.c_str() + space || pid <= 0 || pid > 0x3FFFFFFF)
        return holder;
    holder.pid = static_cast<pid_t>(pid);
    holder.program = record.substr(space + 1, end - space - 1);
    // /proc's name of a process is cut to 15 characters.
    std::string running = readSmallFile("/proc/" + std::to_string(pid) + "/comm", 64);
    if (!running.empty() && running.back() == '\n')
        running.pop_back();
    holder.confirmed = !running.empty() && running == holder.program.substr(0, 15);
    return holder;
}

} // namespace

std::string FolderLock::Holder::describe() const
{
    if (pid == 0 || program.empty())
        return "another program";
    return program + " (process " + std::to_string(pid) + ")";
}

FolderLock::Result FolderLock::take(const std::string& lockFile, const std::string& program)
{
    fd_.reset();
    error_ = 0;
    holder_ = {};
    // O_NONBLOCK: a FIFO put there must not hold the start up.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK;
    UniqueFd fd = openFile(lockFile, O_RDWR | O_CREAT | flags, 0600);
    if (!fd && (errno == EACCES || errno == EROFS)) {
        // A folder that cannot be written may still hold the file, which
        // can be locked for reading; the holder's name is then not written.
        fd = openFile(lockFile, O_RDONLY | flags);
    }
    if (!fd) {
        error_ = errno;
        return Result::Failed;
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0) {
        error_ = errno;
        return Result::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = EINVAL;
        return Result::Failed;
    }
    int locked = 0;
    do
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno != EWOULDBLOCK) {
            error_ = errno;
            return Result::Failed;
        }
        const auto deadline = std::chrono::steady_clock::now() + HolderWriteWait;
        holder_ = readHolder(fd.get());
        while (!holder_.confirmed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(HolderReadPause);
            holder_ = readHolder(fd.get());
        }
        return Result::Held;
    }
    // The name of who holds the folder; a failure to write it costs only
    // the name in a second program's message.
    const std::string record = recordOf(program);
    if (::ftruncate(fd.get(), 0) == 0) {
        ssize_t written = 0;
        do
            written = ::pwrite(fd.get(), record.data(), record.size(), 0);
        while (written < 0 && errno == EINTR);
    }
    fd_ = std::move(fd);
    return Result::Taken;
}
