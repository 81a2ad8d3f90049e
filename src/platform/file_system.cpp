#include "platform/file_system.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

int errorOf(int result)
{
    return result == 0 ? 0 : errno;
}

std::string fileNamePart(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<FoundEntry> entryAt(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FoundEntry { path, S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size) };
}

// Only "*" and "?" are wildcards for our callers; glob() would also read
// "[...]" and backslashes, which are ordinary characters in file names.
std::string escapeForGlob(const std::string& pattern)
{
    std::string escaped;
    escaped.reserve(pattern.size());
    for (const char c : pattern) {
        if (c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct GlobDeleter {
    void operator()(glob_t* g) const
    {
        ::globfree(g);
        delete g;
    }
};

} // namespace

std::uint32_t fileAttributes(const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return FileAttr::invalid;
    std::uint32_t attributes = S_ISDIR(st.st_mode) ? FileAttr::directory : FileAttr::archive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= FileAttr::readOnly;
    const std::string name = fileNamePart(path);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FileAttr::hidden;
    return attributes;
}

std::string currentDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

std::string expandPath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string full = path;
    if (path[0] != '/') {
        const std::string cwd = currentDirectory();
        if (cwd.empty())
            return path;
        full = cwd + "/" + path;
    }
    return std::filesystem::path(full).lexically_normal().string();
}

int changeDirectory(const std::string& folder)
{
    return errorOf(::chdir(folder.c_str()));
}

int renameNoReplace(const std::string& from, const std::string& to)
{
    return errorOf(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int removeFile(const std::string& path)
{
    return errorOf(::unlink(path.c_str()));
}

std::optional<FoundEntry> findFirstEntry(const std::string& pattern)
{
    if (pattern.empty())
        return std::nullopt;
    if (auto entry = entryAt(pattern))
        return entry;
    if (pattern.find_first_of("*?") == std::string::npos)
        return std::nullopt;
    std::unique_ptr<glob_t, GlobDeleter> matches(new glob_t {});
    if (::glob(escapeForGlob(pattern).c_str(), GLOB_PERIOD | GLOB_NOSORT, nullptr, matches.get()) != 0)
        return std::nullopt;
    // Byte order, not glob()'s locale collation, so the first match does not
    // depend on the environment.
    std::vector<std::string> paths(matches->gl_pathv, matches->gl_pathv + matches->gl_pathc);
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        const std::string name = fileNamePart(path);
        if (name == "." || name == "..")
            continue;
        if (auto entry = entryAt(path))
            return entry;
    }
    return std::nullopt;
}

UniqueFd openForReading(const std::string& path)
{
    UniqueFd fd;
    do
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    while (!fd && errno == EINTR);
    if (!fd)
        return fd;
    struct stat st { };
    const int error = ::fstat(fd.get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        fd.reset();
        errno = error;
        return fd;
    }
    // Read-ahead pays off for the one front-to-back pass of a copy.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

UniqueFd createForWriting(const std::string& path)
{
    UniqueFd fd;
    do
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    while (!fd && errno == EINTR);
    return fd;
}

bool isSameFile(int fd, const std::string& path)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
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

int syncFile(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return errorOf(result);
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
