#pragma once

#include "platform/file_system.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The files that copy and move rows of this run wrote, by device and inode,
// each with the version it was written as, so that the program never takes
// a file it wrote itself into a monitored folder for a new one (a copy row
// from A to B and another from B to A would otherwise run for ever).
//
// Rows record a file on the worker's thread right before it appears under
// its final name; the monitor's thread asks when it sees the name. The
// kernel may report the name before any message the worker sends after the
// rename arrives, so the record is made before the rename and shared under
// a lock instead of being sent.
class WrittenFiles {
public:
    // From now on only files written directly into these folders are
    // recorded (the monitored ones: nothing else is ever asked about); until
    // this is called, every file is.
    void setFolders(const std::vector<std::string>& folders);

    // The file `identity` is about to appear as `path`.
    void add(const std::string& path, const FileIdentity& identity);
    // The rename that was to follow add() failed.
    void remove(const FileIdentity& identity);

    enum class Seen {
        No, // not written by this run, or changed since: new as usual
        First, // written by this run, asked about for the first time
        Again, // written by this run, asked about before
    };
    // Whether the file with `identity` is one this run wrote, unchanged. A
    // file that changed since it was written is forgotten: it counts as new
    // from now on.
    Seen seen(const FileIdentity& identity);

    // Cheap: true while nothing is recorded, so that files need no look
    // when no row has written any.
    bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
    void clear();

private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            return std::hash<std::uint64_t>()(
                static_cast<std::uint64_t>(key.inode) * 1000003u ^ static_cast<std::uint64_t>(key.device));
        }
    };
    struct Version {
        off_t size;
        std::int64_t modifiedNs;
        bool asked = false;
    };

    mutable std::mutex mutex_;
    std::unordered_map<Key, Version, KeyHash> files_;
    std::unordered_set<std::string> folders_;
    bool allFolders_ = true;
    std::atomic<std::size_t> count_ { 0 };
};
