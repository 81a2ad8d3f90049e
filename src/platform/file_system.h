#pragma once

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Whether `path` (links followed) is a regular file / a directory.
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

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

// Appends `bytes` to the existing file `path` and reports the file's
// identity afterwards in `after`. A failed write may leave part of the bytes
// in the file.
int appendToExistingFile(const std::string& path, const std::string& bytes, FileIdentity& after);

// The current directory; empty when it cannot be read (e.g. it was removed).
std::string currentDirectory();

// `path` made absolute against the current directory, "." and ".." resolved
// by text (symbolic links are not followed); a trailing "/" stays. Empty for
// an empty path.
std::string expandPath(const std::string& path);

int changeDirectory(const std::string& folder);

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

// Opens a file for reading, for a front-to-back pass. A directory is
// refused (EISDIR). Invalid with errno set on failure.
UniqueFd openForReading(const std::string& path);

// Creates `path` or truncates the existing file, for writing. Invalid with
// errno set on failure.
UniqueFd createForWriting(const std::string& path);

// Whether `path` names the file open at `fd` (same device and inode).
bool isSameFile(int fd, const std::string& path);
