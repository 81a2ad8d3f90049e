#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EntryKind {
    RegularFile, // also a symbolic link to one
    Directory, // also a symbolic link to one
    Other, // FIFO, socket, device: not a file that actions can read
};

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    // Last write, local time, as a DOS date-time; 0 for directories, whose
    // time nobody asks for and which are recognised without a stat.
    std::int32_t stamp = 0;
    // The same moment in full: nanoseconds since 1970 UTC; 0 where `stamp`
    // is 0 for a directory.
    std::int64_t modifiedNs = 0;
    // The entry is a symbolic link; `kind` and `stamp` are those of what it
    // points to. Walkers of a tree do not descend through links, so a link
    // back up never makes a loop.
    bool symlink = false;
    // The entry's kind or stamp can change through a path outside this
    // folder, unseen by a watch of the folder: it is a link, or a file with
    // other hard links.
    bool changesElsewhere = false;
};

// Reads one directory entry by entry, "." and ".." left out, in the order the
// file system returns them. It runs every second over large folders, so it
// stats relative to the open directory and stats only what it must.
// A directory that cannot be opened lists as empty; entries that vanish
// before they are looked at, and dangling links, are left out. This is the
// program's one directory reader, so every caller sees links the same way:
// as what they point to.
class DirectoryListing {
public:
    explicit DirectoryListing(const std::string& path);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // Fills `entry` with the next entry, reusing its name's storage; false at
    // the end of the listing or when it cannot be read further.
    bool next(DirectoryEntry& entry);

    // 0, or the errno value of a failed open or read, for callers that must
    // tell an unreadable directory from an empty one.
    int error() const { return error_; }

    // Entries left out so far: they vanished before they were looked at, or
    // are links to nothing (which start to count once their target appears).
    std::size_t leftOut() const { return leftOut_; }

private:
    DIR* dir_ = nullptr;
    int error_ = 0;
    std::size_t leftOut_ = 0;
};

// The whole listing of `path` at once.
std::vector<DirectoryEntry> ListDirectory(const std::string& path);
