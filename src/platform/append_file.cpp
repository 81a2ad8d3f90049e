#include "platform/append_file.h"

#include "platform/fd_io.h"

#include <fcntl.h>

#include <cerrno>

int AppendFile::open(const std::string& path)
{
    fd_ = openFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    return fd_ ? 0 : errno;
}

int AppendFile::append(const std::string& bytes)
{
    if (!fd_)
        return EBADF;
    return writeAll(fd_.get(), bytes);
}
