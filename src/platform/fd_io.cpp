#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    ssize_t n;
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int writeAll(int fd, const char* data, std::size_t size)
{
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
