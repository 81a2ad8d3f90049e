#include "platform/atomic_file.h"

#include "common/errors.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw EFCreateError(fileCreateMessage(path, reason));
}

[[noreturn]] void fail(const std::string& path, int error)
{
    fail(path, errorText(error));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links at `path` ends in; empty with errno set
// when it cannot be read to its end.
std::string linkTarget(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st { };
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    errno = ELOOP;
    return {};
}

// The file the link at `requested` finally names, when it may be replaced:
// a regular file, in a folder this process may write. Whatever else a link
// leads to (a device, a FIFO, a system folder) is reported, not replaced.
std::string followedTarget(const std::string& requested)
{
    const std::string target = linkTarget(requested);
    if (target.empty())
        fail(requested, errno);
    const std::string link = "It is a symbolic link to \"" + target + "\"";
    struct stat st { };
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            fail(requested, link + ", which does not exist");
        fail(requested, link + ": " + errorText(errno));
    }
    if (!S_ISREG(st.st_mode))
        fail(requested, link + ", which is not a regular file");
    if (::faccessat(AT_FDCWD, folderOf(target).c_str(), W_OK, AT_EACCESS) != 0)
        fail(requested, link + ", in a folder that cannot be written");
    return target;
}

// Creates `name` + ".tmp-" + six random characters in the open folder.
UniqueFd createTemporary(int folder, const std::string& name, mode_t mode, std::string& temp)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = name + ".tmp-";
        for (int i = 0; i < 6; ++i)
            temp += letters[pick(random)];
        UniqueFd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST)
            return fd;
    }
    return {};
}

} // namespace

void writeFileAtomically(const std::string& requested, const std::string& content, LinkPolicy links)
{
    std::string path = requested;
    struct stat st { };
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (links == LinkPolicy::Refuse)
            fail(requested, ESymbolicLink);
        path = followedTarget(requested);
    }
    // Everything below goes through the folder opened here, so the
    // temporary file and the rename stay in one folder whatever its path
    // names meanwhile.
    const std::string name = nameOf(path);
    const UniqueFd folder = openFile(folderOf(path), O_RDONLY | O_DIRECTORY);
    if (!folder)
        fail(requested, errno);
    bool replacing = false;
    mode_t mode = 0;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link that appeared since it was looked at is not followed.
        if (S_ISLNK(st.st_mode))
            fail(requested, ESymbolicLink);
        if (S_ISDIR(st.st_mode))
            fail(requested, EISDIR);
        if (!S_ISREG(st.st_mode))
            fail(requested, ENotRegularFile);
        // A file without any write permission bit is read-only, also for
        // root, who could replace it otherwise: it is reported, not
        // silently replaced.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat(folder.get(), name.c_str(), W_OK, 0) != 0)
            fail(requested, EACCES);
        replacing = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        fail(requested, errno);
    }
    // A new file takes the mode the umask gives; a replaced one keeps its
    // own, set once the content is in.
    std::string temp;
    UniqueFd fd = createTemporary(folder.get(), name, replacing ? 0600 : 0666, temp);
    if (!fd)
        fail(requested, errno);
    const auto discard = [&](int error) {
        ::unlinkat(folder.get(), temp.c_str(), 0);
        fail(requested, error);
    };
    if (const int error = writeAll(fd.get(), content))
        discard(error);
    if (replacing && ::fchmod(fd.get(), mode) != 0)
        discard(errno);
    // A full disk may show only here, when the data reaches the device.
    if (const int error = syncFile(fd.get()))
        discard(error);
    fd.reset();
    if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0)
        discard(errno);
}
