#include "platform/atomic_file.h"

#include "common/errors.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

[[noreturn]] void fail(const std::string& path, int error)
{
    throw EFCreateError(fileCreateMessage(path, error));
}

mode_t modeForNewFile(const std::string& path)
{
    struct stat existing { };
    if (::stat(path.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a path finally names: a settings file that is a symbolic link
// is written where the link points, and the link stays.
std::string resolveLinks(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st { };
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0)
            return current;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    return current;
}

// A file without any write permission bit is read-only, also for root,
// who could replace it otherwise: it is reported, not silently replaced.
int writableOrMissing(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
        return EACCES;
    return 0;
}

} // namespace

void writeFileAtomically(const std::string& requested, const std::string& content)
{
    const std::string path = resolveLinks(requested);
    if (const int error = writableOrMissing(path))
        fail(requested, error);
    std::string temp = path + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        fail(requested, errno);
    const mode_t mode = modeForNewFile(path);
    if (const int error = writeAll(fd.get(), content)) {
        ::unlink(temp.c_str());
        fail(requested, error);
    }
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(requested, error);
    }
    fd.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(requested, error);
    }
}
