#include "platform/append_file.h"

#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int AppendFile::open(const std::string& path)
{
    fd_ = openFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    return fd_ ? 0 : errno;
}

int AppendFile::openEmptied(const std::string& path)
{
    fd_ = openFile(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
    if (!fd_)
        return errno;
    struct stat info { };
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd_.reset();
        return EINVAL;
    }
    if (::ftruncate(fd_.get(), 0) != 0) {
        const int error = errno;
        fd_.reset();
        return error;
    }
    return 0;
}

int AppendFile::append(const std::string& bytes)
{
    if (!fd_)
        return EBADF;
    return writeAll(fd_.get(), bytes);
}
