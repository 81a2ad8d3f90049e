#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <cerrno>

namespace {

// A test installs faults while threads of the program (an outbox, a
// worker) do their I/O: the faults and the count of bytes read are taken
// under a lock, and only while faults are installed.
std::mutex faultsMutex;
std::atomic<bool> faultsInstalled { false };
IoFaults faults;
long long bytesRead = 0;

// The faults installed now; the default value when none are.
IoFaults currentFaults()
{
    if (!faultsInstalled.load(std::memory_order_acquire))
        return {};
    const std::lock_guard lock(faultsMutex);
    return faults;
}

void countRead(ssize_t n)
{
    if (n <= 0 || !faultsInstalled.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(faultsMutex);
    bytesRead += n;
}

// With read limits installed: how much of `size` may still be read, 0 for
// the end of the file; -1 with errno set once reads fail.
ssize_t allowedRead(std::size_t size)
{
    if (!faultsInstalled.load(std::memory_order_acquire))
        return static_cast<ssize_t>(size);
    const std::lock_guard lock(faultsMutex);
    auto allowed = static_cast<long long>(size);
    if (faults.readFailsAfter >= 0) {
        const long long left = faults.readFailsAfter - bytesRead;
        if (left <= 0) {
            errno = faults.readError != 0 ? faults.readError : EIO;
            return -1;
        }
        allowed = std::min(allowed, left);
    }
    if (faults.endOfFileAfter >= 0)
        allowed = std::min(allowed, std::max(faults.endOfFileAfter - bytesRead, 0LL));
    return static_cast<ssize_t>(allowed);
}

} // namespace

void setIoFaults(const IoFaults& value)
{
    const std::lock_guard lock(faultsMutex);
    faults = value;
    bytesRead = 0;
    faultsInstalled.store(value != IoFaults {}, std::memory_order_release);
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
    countRead(n);
    return n;
}

ssize_t copyRange(int in, int out, std::size_t size)
{
    const IoFaults now = currentFaults();
    if (now.writeError != 0) {
        errno = now.writeError;
        return -1;
    }
    if (now.rangeCopyEndsAtOnce)
        return 0;
    const ssize_t allowed = allowedRead(size);
    if (allowed <= 0)
        return allowed;
    ssize_t n;
    do
        n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(allowed), 0);
    while (n < 0 && errno == EINTR);
    countRead(n);
    return n;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    if (const int error = currentFaults().writeError)
        return error;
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
    if (const int error = currentFaults().syncError)
        return error;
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
    if (const int error = currentFaults().closeError)
        return error;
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
