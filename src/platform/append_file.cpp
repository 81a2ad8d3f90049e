/*
 * Keeps one descriptor in fd_, which open and openEmptied set and append writes through; each
 * returns 0 or an errno value.
 */
#include "platform/append_file.h"

#include "platform/fd_io.h"
#include "platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int AppendFile::open(const std::string& path)
{
    fd_.reset();
    return openStateFile(path, O_WRONLY | O_APPEND | O_CREAT, fd_, 0600);
}

int AppendFile::openEmptied(const std::string& path)
{
    if (const int error = openStateFile(path, O_WRONLY | O_APPEND, fd_))
        return error;
    // Truncation comes after opening, and a failed one closes the file again, so append then gives
    // EBADF instead of writing after old content.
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
