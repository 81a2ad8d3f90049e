#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cerrno>

namespace {

IoFaults faults;
// Counted by every thread that reads (the action thread copies while the
// main thread reads the kernel's reports).
std::atomic<long long> bytesRead = 0;

// With read limits installed: how much of `size` may still be read, 0 for
// the end of the file; -1 with errno set once reads fail.
ssize_t allowedRead(std::size_t size)
{
    auto allowed = static_cast<long long>(size);
    if (faults.readFailsAfter >= 0) {
        const long long left = faults.readFailsAfter - bytesRead.load();
        if (left <= 0) {
            errno = faults.readError != 0 ? faults.readError : EIO;
            return -1;
        }
        allowed = std::min(allowed, left);
    }
    if (faults.endOfFileAfter >= 0)
        allowed = std::min(allowed, std::max(faults.endOfFileAfter - bytesRead.load(), 0LL));
    return static_cast<ssize_t>(allowed);
}

} // namespace

void setIoFaults(const IoFaults& value)
{
    faults = value;
    bytesRead = 0;
}

UniqueFd openFile(const std::string& path, int flags, mode_t mode)
{
    UniqueFd fd;
    do
        fd.reset(::open(path.c_str(), flags | O_CLOEXEC, mode));
    while (!fd && errno == EINTR);
    return fd;
}

ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    const ssize_t allowed = allowedRead(size);
    if (allowed <= 0)
        return allowed;
    ssize_t n;
    do
        n = ::read(fd, buffer, static_cast<std::size_t>(allowed));
    while (n < 0 && errno == EINTR);
    if (n > 0)
        bytesRead += n;
    return n;
}

ssize_t copyRange(int in, int out, std::size_t size)
{
    if (faults.writeError != 0) {
        errno = faults.writeError;
        return -1;
    }
    if (faults.rangeCopyEndsAtOnce)
        return 0;
    const ssize_t allowed = allowedRead(size);
    if (allowed <= 0)
        return allowed;
    ssize_t n;
    do
        n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(allowed), 0);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        bytesRead += n;
    return n;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    if (faults.writeError != 0)
        return faults.writeError;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAll(int fd, const std::string& data)
{
    return writeAll(fd, data.data(), data.size());
}

int syncFile(int fd)
{
    if (faults.syncError != 0)
        return faults.syncError;
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int closeFile(UniqueFd& fd)
{
    if (!fd)
        return EBADF;
    // On Linux the descriptor is gone even when close() reports EINTR, so it
    // must not be retried; EINTR is no failure of the data.
    const int result = ::close(fd.release());
    if (faults.closeError != 0)
        return faults.closeError;
    return result == 0 || errno == EINTR ? 0 : errno;
}

std::string readSmallFile(const std::string& path, std::size_t maxBytes)
{
    UniqueFd fd = openFile(path, O_RDONLY);
    if (!fd)
        return {};
    std::string content(maxBytes, '\0');
    std::size_t done = 0;
    while (done < maxBytes) {
        const ssize_t n = readSome(fd.get(), content.data() + done, maxBytes - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    content.resize(done);
    return content;
}
