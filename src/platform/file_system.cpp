/*
 * Wraps the POSIX and Linux calls that the program's file operations need, each giving 0 or an
 * errno value, a flag, or an empty optional instead of a result. Most functions stand alone. The
 * shared pieces are identityOf, from which every identity query builds its FileIdentity, and
 * openStateFile's lstat, open and fstat checks, which appendToExistingFile reuses.
 * createTemporaryFile and removeStaleTemporaryFiles agree through a fixed name prefix and an flock
 * on the file. The writer checks try a read lease first and fall back to a search of /proc.
 */
#include "platform/file_system.h"

#include "common/text_helpers.h"
#include "platform/directory_listing.h"
#include "platform/fd_io.h"
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

int errorOf(int result)
{
    // Only for calls that return 0 on success and -1 with errno set; errno is read at once, before
    // another call can change it.
    return result == 0 ? 0 : errno;
}

std::string fileNamePart(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes go first, so "/a/b/" gives "b"; the size check keeps "/" itself, which then
    // yields an empty name after its only slash.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<FoundEntry> entryAt(const std::string& path)
{
    struct stat st { };
    // stat follows a link; when the target is missing, lstat still finds the link itself, so a
    // dangling link is reported with the link's own size.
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
        // Each of the three characters gets a backslash before it: "a[1].txt" becomes
        // "a\[1\].txt", which glob() then matches literally.
        if (c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Frees both the lists glob() filled and the glob_t itself, so no return path in findFirstEntry
// leaks either.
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
    // Every entry that is not a directory, FIFOs and devices included, is marked archive.
    std::uint32_t attributes = S_ISDIR(st.st_mode) ? FileAttr::directory : FileAttr::archive;
    // Read-only only when none of owner, group or other has a write bit; a file writable by its
    // group alone is not read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= FileAttr::readOnly;
    const std::string name = fileNamePart(path);
    // ".bashrc" is hidden; "." fails the size test and ".." is excluded by name, so neither is.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FileAttr::hidden;
    return attributes;
}

std::string ApplicationDirectory()
{
    std::string exe;
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0)
        exe.assign(buffer.data(), static_cast<std::size_t>(n));
    // Remove at least one character, then up to the last separator.
    if (!exe.empty())
        exe.pop_back();
    // Example: "/opt/tool/bin/app" loses "app" and keeps "/opt/tool/bin/"; an unreadable link
    // leaves exe empty, and so the result.
    while (!exe.empty() && exe.back() != '/')
        exe.pop_back();
    return exe;
}

std::string DataDirectory()
{
    const std::string beside = ApplicationDirectory();
    // The executable's folder is used only when it is known, does not start with "/usr/" (rfind at
    // 0 tests the prefix) and is writable by this process.
    if (!beside.empty() && beside.rfind("/usr/", 0) != 0 && ::access(beside.c_str(), W_OK) == 0)
        return beside;
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over; HOME only has to be non-empty.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.config";
    else
        return beside;
    const std::string folder = base + "/kirvo2";
    ::mkdir(base.c_str(), 0700);
    // The base is made first, with 0700, so a missing ~/.config does not stop the folder; an
    // existing base is no failure, and any other failure shows as makeDirectory's error.
    if (makeDirectory(folder) != 0)
        return beside;
    return folder + "/";
}

bool isRegularFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSymbolicLink(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int makeDirectory(const std::string& path)
{
    // A file already at the path gives mkdir's EEXIST back; mode 0777 is narrowed by the umask.
    if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isDirectory(path)))
        return 0;
    return errno;
}

int readWholeFile(const std::string& path, std::string& content)
{
    // Cleared first, so a failed open leaves it empty; a read error partway leaves the bytes read
    // before it.
    content.clear();
    UniqueFd fd = openFile(path, O_RDONLY);
    if (!fd)
        return errno;
    // Read in 64 KiB chunks, each appended, until readSome reports the end.
    char buffer[65536];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

FileIdentity identityOf(const struct stat& st)
{
    // modifiedNs joins seconds and nanoseconds: tv_sec 2 and tv_nsec 500 give 2000000500.
    return { st.st_dev, st.st_ino, st.st_size,
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

} // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> identityOfOpenFile(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

int appendToExistingFile(const std::string& path, const std::string& bytes, FileIdentity& after)
{
    UniqueFd fd;
    // openStateFile refuses links, folders and special files, and without O_CREAT a missing file
    // is an error too.
    if (const int error = openStateFile(path, O_WRONLY | O_APPEND, fd))
        return error;
    struct stat st { };
    // st keeps the size before the write, so a failed write can cut the file back to it.
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (const int error = writeAll(fd.get(), bytes)) {
        // Part of the bytes may be in; the file goes back to what it held.
        if (::ftruncate(fd.get(), st.st_size) == 0 && ::fstat(fd.get(), &st) == 0)
            after = identityOf(st);
        return error;
    }
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    after = identityOf(st);
    return 0;
}

std::string currentDirectory()
{
    // getcwd with a null buffer and size 0 allocates a buffer of the needed size (a glibc
    // extension), which std::free releases.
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
        // Without a current directory a relative path comes back as given, not absolute.
        if (cwd.empty())
            return path;
        full = cwd + "/" + path;
    }
    // Example: cwd "/home/u" and "../x/./y" give "/home/x/y".
    return std::filesystem::path(full).lexically_normal().string();
}

int renameNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the existence check and the rename one step, so no entry made in
    // between is overwritten.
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
    // An existing path wins even when it holds "*" or "?", so a file literally named "a*b" is
    // found as itself.
    if (auto entry = entryAt(pattern))
        return entry;
    if (pattern.find_first_of("*?") == std::string::npos)
        return std::nullopt;
    std::unique_ptr<glob_t, GlobDeleter> matches(new glob_t {});
    // GLOB_PERIOD lets wildcards match a leading dot, which is why "." and ".." can come back and
    // are skipped below; GLOB_NOSORT because the paths are sorted by bytes next. Any glob()
    // failure, no match included, gives nullopt.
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
        // A match that vanished since glob() listed it is passed over for the next one.
        if (auto entry = entryAt(path))
            return entry;
    }
    return std::nullopt;
}

std::string errorText(int error)
{
    if (error == ENotRegularFile)
        return "It is not a regular file";
    if (error == ESymbolicLink)
        return "It is a symbolic link, not used";
    return std::strerror(error);
}

namespace {

int kindError(mode_t mode)
{
    if (S_ISREG(mode))
        return 0;
    // Only a mode from lstat can be a link here; openStateFile calls this with lstat first and
    // fstat after the open.
    if (S_ISLNK(mode))
        return ESymbolicLink;
    return S_ISDIR(mode) ? EISDIR : ENotRegularFile;
}

} // namespace

int openStateFile(const std::string& path, int flags, UniqueFd& fd, mode_t mode)
{
    // Reset first, so every error return leaves fd invalid.
    fd.reset();
    // Looked at first, so that a device or FIFO is not even opened; the
    // open itself is what guards against a swap in between.
    struct stat st { };
    if (::lstat(path.c_str(), &st) == 0) {
        if (const int error = kindError(st.st_mode))
            return error;
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return errno;
    }
    // O_NOFOLLOW makes a link swapped in after the lstat fail with ELOOP; O_NONBLOCK keeps a FIFO
    // swapped in from blocking the open; O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    UniqueFd opened = openFile(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    if (!opened) {
        const int error = errno;
        // ELOOP is also what too many links on the way to the folder give.
        if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return ESymbolicLink;
        return error;
    }
    if (::fstat(opened.get(), &st) != 0)
        return errno;
    // Checked again on the descriptor, since that is what was really opened, whatever the lstat
    // saw.
    if (const int error = kindError(st.st_mode))
        return error;
    // Only O_NONBLOCK is cleared; other status flags such as O_APPEND stay.
    if (::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return errno;
    fd = std::move(opened);
    return 0;
}

PathKind pathKind(const std::string& path)
{
    struct stat st { };
    // An empty path is Missing without a call; stat follows links, so a dangling link is Missing
    // too.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISREG(st.st_mode))
        return PathKind::RegularFile;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    return PathKind::Other;
}

int openRegularForReading(const std::string& path, UniqueFd& fd)
{
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not
    // hang the window; a regular file reads the same either way, and the
    // flag is cleared once the kind is known.
    fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return errno;
    struct stat st { };
    int error = 0;
    // The first failing check sets the error; the last step sets the status flags to O_RDONLY,
    // whose value is 0, which clears O_NONBLOCK.
    if (::fstat(fd.get(), &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = ENotRegularFile;
    else if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0)
        error = errno;
    if (error != 0) {
        // The descriptor is closed before returning, so the caller never holds a refused file.
        fd.reset();
        return error;
    }
    // Read-ahead pays off for the one front-to-back pass of a copy.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

int createTemporaryFile(const std::string& folder, UniqueFd& fd, UniqueFd& lock, std::string& path)
{
    // Example: folder "/data" gives "/data/" + prefix + "XXXXXX"; mkostemp replaces the six X's in
    // place, which is why path.data() is passed.
    path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + TemporaryFilePrefix + "XXXXXX";
    // mkostemp creates the file exclusively with mode 0600; O_CLOEXEC is added here.
    fd = UniqueFd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd)
        return errno;
    // The lock belongs to the open file, which the duplicate keeps open.
    // Where the file system has no locks the file goes unlocked; the cleaner
    // then goes by its age.
    lock = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (lock) {
        int rc;
        do
            rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
    }
    return 0;
}

bool isTemporaryFileName(const std::string& name)
{
    static const std::string prefix = TemporaryFilePrefix;
    // Exactly six characters must follow the prefix, the count mkostemp fills, each a letter or
    // digit.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool isTemporaryFileName(const std::string& name, const std::vector<std::string>& patterns)
{
    // Empty patterns are skipped instead of being handed to MatchesWildcard.
    return isTemporaryFileName(name) || std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return !pattern.empty() && MatchesWildcard(name, pattern);
    });
}

std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder)
{
    // One hour, applied only to files whose lock cannot be taken at all.
    constexpr std::time_t unlockedStaleSeconds = 3600;
    std::vector<std::string> removed;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    DirectoryListing listing(folder);
    DirectoryEntry entry;
    while (listing.next(entry)) {
        // Links are skipped even though their kind is their target's, so nothing is removed
        // through one.
        if (entry.kind != EntryKind::RegularFile || entry.symlink || !isTemporaryFileName(entry.name))
            continue;
        const std::string path = base + entry.name;
        // O_NOFOLLOW: a link put at the name since the listing fails to open; O_NONBLOCK: a FIFO
        // put there does not block.
        UniqueFd fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        if (!fd)
            continue;
        int rc;
        do
            rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        // A granted lock means no process holds the file. EWOULDBLOCK means a copy holds it; any
        // other failure means no locks here, and only age decides.
        if (rc != 0) {
            if (errno == EWOULDBLOCK)
                continue; // a copy in progress
            struct stat st { };
            // Example: last written 3599 seconds ago, it stays; 3600 or more, it goes.
            if (::fstat(fd.get(), &st) != 0 || std::time(nullptr) - st.st_mtim.tv_sec < unlockedStaleSeconds)
                continue;
        }
        // Only the file that was looked at: the name may have been taken
        // anew in between.
        if (isSameFile(fd.get(), path) && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    return removed;
}

int renameReplacing(const std::string& from, const std::string& to)
{
    return errorOf(::rename(from.c_str(), to.c_str()));
}

int syncDirectory(const std::string& folder)
{
    UniqueFd fd = openFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return errno;
    return syncFile(fd.get());
}

int permissionBits(int fd, mode_t& mode)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return errno;
    // 07777 keeps the setuid, setgid and sticky bits with the nine permission bits and drops the
    // file type.
    mode = st.st_mode & 07777;
    return 0;
}

int setPermissionBits(int fd, mode_t mode)
{
    // umask can only be read by setting it, so it is set to 0 and put back at once. Example: mode
    // 0666 with mask 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return errorOf(::fchmod(fd, mode & ~mask & 07777));
}

namespace {

// The writers' check by /proc: every process's descriptors for the same
// inode, and their access mode from fdinfo.
bool openForWritingByProc(dev_t device, ino_t inode)
{
    // Only directories named by digits alone are processes; entries such as "self" are skipped.
    DirectoryListing proc("/proc");
    DirectoryEntry process;
    while (proc.next(process)) {
        if (process.kind != EntryKind::Directory || process.name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string base = "/proc/" + process.name;
        DirectoryListing fds(base + "/fd");
        DirectoryEntry entry;
        // Each fd entry is a link to what the descriptor has open; DirectoryListing follows it, so
        // only descriptors on regular files count.
        while (fds.next(entry)) {
            if (entry.kind != EntryKind::RegularFile)
                continue;
            struct stat st { };
            // Same device and inode means the same file under whatever name it was opened.
            if (::stat((base + "/fd/" + entry.name).c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode)
                continue;
            const std::string info = readSmallFile(base + "/fdinfo/" + entry.name);
            const std::size_t at = info.find("flags:");
            if (at == std::string::npos)
                continue;
            // fdinfo writes the flags in octal after "flags:"; strtoul skips the whitespace before
            // the digits. An access mode of 1 (O_WRONLY) or 2 (O_RDWR) is a writer.
            const unsigned long flags = std::strtoul(info.c_str() + at + 6, nullptr, 8);
            if ((flags & O_ACCMODE) != O_RDONLY)
                return true;
        }
    }
    return false;
}

// A lease broken while it is held is signalled with SIGIO, whose default
// action would end the program; the lease is only held for a moment.
void ignoreSigio()
{
    // A function-local static runs its initializer once, even with several threads, so SIGIO is
    // ignored process-wide from the first check on.
    static const bool sigioIgnored = [] {
        ::signal(SIGIO, SIG_IGN);
        return true;
    }();
    (void)sigioIgnored;
}

} // namespace

bool isOpenForWriting(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    ignoreSigio();
    // The kernel grants a read lease only while no descriptor has the file open for writing; it is
    // given back at once.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    // Not the owner, or a file system without leases.
    return openForWritingByProc(st.st_dev, st.st_ino);
}

bool isOpenForWritingByProc(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && openForWritingByProc(st.st_dev, st.st_ino);
}

bool isOpenForWriting(const std::string& path)
{
    UniqueFd fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    return fd && isOpenForWriting(fd.get());
}

Writers writersOf(const std::string& path)
{
    UniqueFd fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? Writers::None : Writers::Unknown;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return Writers::Unknown;
    if (!S_ISREG(st.st_mode))
        return Writers::None;
    struct statfs fs { };
    // true only when fstatfs works and the file system type passes inotifySeesEveryChange.
    const bool localWritersOnly = ::fstatfs(fd.get(), &fs) == 0 && inotifySeesEveryChange(fs.f_type);
    ignoreSigio();
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        // A granted lease rules out local writers only, so it gives None just where no other
        // machine writes.
        return localWritersOnly ? Writers::None : Writers::Unknown;
    }
    if (errno == EAGAIN)
        return Writers::Some;
    // Root sees every process's descriptors; anyone else only their own,
    // which for another user's file is not worth a search of every process
    // (tens of milliseconds with a few hundred running).
    const bool root = ::geteuid() == 0;
    // Neither root nor the owner: a /proc search would see only the caller's own processes.
    if (!root && st.st_uid != ::geteuid())
        return Writers::Unknown;
    if (openForWritingByProc(st.st_dev, st.st_ino))
        return Writers::Some;
    // After an empty search, None needs both root, who sees every process, and a file system only
    // this machine writes.
    return localWritersOnly && root ? Writers::None : Writers::Unknown;
}

std::optional<FileIdentity> openedFileIdentity(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Only a regular file: opening a device may do something.
    if (!S_ISREG(st.st_mode))
        return identityOf(st);
    UniqueFd fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // If the open fails, st keeps what stat found; if it succeeds but fstat fails, nothing is
    // reported.
    if (fd && ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::int64_t fileTimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Seconds and nanoseconds joined as in identityOf, so the two compare directly.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool isSameFile(int fd, const std::string& path)
{
    struct stat open { };
    struct stat named { };
    // stat follows a link at path, so a link to the open file also counts as the same file.
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}
