#pragma once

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

// read() retried on EINTR: bytes read, 0 at the end, -1 with errno set.
ssize_t readSome(int fd, char* buffer, std::size_t size);

// Writes all `size` bytes, continuing after short writes.
int writeAll(int fd, const char* data, std::size_t size);

// Flushes the file's data to the device.
int syncFile(int fd);

// Closes the descriptor and reports what close() reports (a delayed write
// error may only show here).
int closeFile(UniqueFd& fd);
