#pragma once

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File-system functions behind the action list's file operations. Functions
// that return an int give 0 on success or the errno value of the failure.

// Attribute bits as the action list tests them, derived from stat().
namespace FileAttr {
inline constexpr std::uint32_t readOnly = 0x01; // no write permission bit at all
inline constexpr std::uint32_t hidden = 0x02; // name starts with "."
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t archive = 0x20; // every entry that is not a directory
inline constexpr std::uint32_t invalid = 0xFFFFFFFF;
} // namespace FileAttr

// Attributes of `path` (symbolic links followed); FileAttr::invalid when it
// cannot be read, e.g. because it does not exist.
std::uint32_t fileAttributes(const std::string& path);

// The folder of the running executable, ending in "/" (from
// /proc/self/exe); empty when it cannot be read.
std::string ApplicationDirectory();

// Where the settings folder and the log files live: the executable's folder,
// as designed, for a program run from where it was built or unpacked. An
// installed program (under /usr) or one whose folder cannot be written uses
// the user's own folder instead: XDG_CONFIG_HOME (default ~/.config) +
// "/kirvo2/", made when missing. Ends in "/".
std::string DataDirectory();

// Whether `path` (links followed) is a regular file / a directory.
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// Whether `path` itself is a symbolic link.
bool isSymbolicLink(const std::string& path);

// Creates the folder; an existing one is no failure.
int makeDirectory(const std::string& path);

// Reads the whole file into `content`.
int readWholeFile(const std::string& path, std::string& content);

// What tells a file's version apart: the same inode with the same size and
// modification time is taken as unchanged since it was last looked at.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of `path` (links followed); nullopt when it cannot be read.
std::optional<FileIdentity> fileIdentity(const std::string& path);
// The identity of the file open at `fd`; nullopt with errno set when it
// cannot be read.
std::optional<FileIdentity> identityOfOpenFile(int fd);

// Appends `bytes` to the existing file `path` and reports the file's
// identity afterwards in `after`. A failed write cuts the file back to what
// it held before, and `after` is then its identity as it is. `path` is a
// state file of the program (see openStateFile): never written through a
// link, never anything but a regular file.
int appendToExistingFile(const std::string& path, const std::string& bytes, FileIdentity& after);

// The current directory; empty when it cannot be read (e.g. it was removed).
std::string currentDirectory();

// `path` made absolute against the current directory, "." and ".." resolved
// by text (symbolic links are not followed); a trailing "/" stays. Empty for
// an empty path.
std::string expandPath(const std::string& path);

// rename() that neither replaces an existing entry (EEXIST) nor crosses file
// systems (EXDEV).
int renameNoReplace(const std::string& from, const std::string& to);

// Removes a file; a directory is refused.
int removeFile(const std::string& path);

struct FoundEntry {
    std::string path;
    std::int64_t size = 0; // 0 for a directory
};

// The entry named by `pattern`: the path itself when it exists, otherwise,
// when it holds "*" or "?", the first match in byte order. "[", "]" and
// "\" are plain characters, and "*" also matches a leading ".".
std::optional<FoundEntry> findFirstEntry(const std::string& pattern);

// An error number of our own beside the errno values: the path names a
// FIFO, socket or device, which must never be opened for a blocking read.
inline constexpr int ENotRegularFile = 100000;

// Another: the path names a symbolic link where the program's own state
// file (journal, outbox, log) must be, which is never followed.
inline constexpr int ESymbolicLink = 100001;

// strerror() that also knows ENotRegularFile and ESymbolicLink.
std::string errorText(int error);

// Opens a state file of the program (its journal, a mail of its outbox, its
// log) with `flags` (O_CREAT and `mode` allowed) without ever going through
// a symbolic link at `path` (ESymbolicLink) and without blocking: anything
// but a regular file is refused (EISDIR, ENotRegularFile) and not opened
// where it can be seen first, so a device or FIFO put there is never
// written. The descriptor is blocking again once the kind is known. Returns
// 0 or the error.
int openStateFile(const std::string& path, int flags, UniqueFd& fd, mode_t mode = 0);

enum class PathKind { Missing, RegularFile, Directory, Other };

// What `path` names, symbolic links followed; Missing also when it cannot
// be looked at.
PathKind pathKind(const std::string& path);

// Opens a regular file for reading, for a front-to-back pass, without ever
// blocking: a directory is refused with EISDIR, a FIFO, socket or device
// with ENotRegularFile. Returns 0 or the error.
int openRegularForReading(const std::string& path, UniqueFd& fd);

// What the names of our temporary files start with; six random characters
// follow. The name never grows with the name of the file it will become, so
// a copy fits wherever that file's name fits, and it is fixed, so that the
// leftovers of a copy that never ended can be told apart from anyone else's
// files.
inline constexpr const char* TemporaryFilePrefix = ".kirvo-copy-";

// Creates a new hidden file in `folder` named TemporaryFilePrefix + six
// random characters, readable and writable by the owner only, and gives its
// path. The file is locked (flock) for as long as `lock` stays open, which
// tells removeStaleTemporaryFiles that it is in use; `fd` may be closed
// first, to learn what its close reports.
int createTemporaryFile(const std::string& folder, UniqueFd& fd, UniqueFd& lock, std::string& path);

// Whether `name` (a name without folder) is one createTemporaryFile makes.
bool isTemporaryFileName(const std::string& name);
// The same, or a name that matches one of `patterns` ("*" and "?" as
// wildcards): the names other programs write a file under before they
// rename it to its final name.
bool isTemporaryFileName(const std::string& name, const std::vector<std::string>& patterns);

// Deletes the temporary files in `folder` that nobody holds any longer (a
// copy ended by a crash, a kill or a power cut) and gives their paths. One
// still locked by a copy in progress, of this or another process, stays;
// so does one on a file system without locks until it has not been written
// for an hour.
std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder);

// rename(), replacing an existing `to`.
int renameReplacing(const std::string& from, const std::string& to);

// Flushes a folder's entries (a rename or a new name in it) to the device.
int syncDirectory(const std::string& folder);

// The permission bits of the open file.
int permissionBits(int fd, mode_t& mode);

// Sets the open file's permission bits to `mode` less the process's umask.
int setPermissionBits(int fd, mode_t mode);

// Whether some process has the regular file `path` open for writing. Takes a
// read lease for a moment where the caller may (the file's owner, or root):
// the kernel refuses it while anyone has the file open for writing.
// Elsewhere it looks through every process's open files under /proc. A path
// that cannot be opened, or is not a regular file, reads false.
bool isOpenForWriting(const std::string& path);
// The same for a file the caller has open for reading at `fd`.
bool isOpenForWriting(int fd);
// The /proc half alone, which is what an ordinary user gets for a file of
// another owner.
bool isOpenForWritingByProc(const std::string& path);

// Whether `path` names the file open at `fd` (same device and inode).
bool isSameFile(int fd, const std::string& path);

// What this process can tell about the writers of a file.
enum class Writers {
    None, // certainly nobody has it open for writing
    Some, // some process has it open for writing
    Unknown, // nothing here can tell: another user's file seen by an
             // ordinary user, or a network file system whose writers on
             // other machines no local check sees
};

// The writers of the regular file `path`, by a read lease where the caller
// may take one and elsewhere by /proc, searched by root or for the caller's
// own file (see isOpenForWriting). None only where the answer covers every
// writer: a lease granted, or a search of /proc by root, on a file system
// that no other machine writes. A missing path or one that is not a regular
// file gives None; a file that cannot be opened gives Unknown.
Writers writersOf(const std::string& path);

// The identity of `path` as opening it shows it (a file that cannot be
// opened as stat() shows it). A network file system checks its cached
// attributes with the server when a file is opened, while a plain stat()
// may be answered from a cache that is seconds old. Nullopt when nothing is
// there.
std::optional<FileIdentity> openedFileIdentity(const std::string& path);

// The current time, in nanoseconds since 1970 UTC, from the clock that the
// kernel stamps file times with (the coarse clock, a few milliseconds
// behind the precise one): a file written after this call never has an
// earlier modification time.
std::int64_t fileTimeNow();
