#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Reports of files being written directly in a set of folders, over
// inotify, for telling when a file is complete. The kernel reports every
// write and every close after writing to anyone who may read the folder,
// whoever the writer is, which no lease or /proc search can tell an
// ordinary user about another user's writer.
//
// A folder's reports are complete only while its watch is healthy: added to
// the folder that the path names, not lost since, and on a file system whose
// changes inotify sees in full (network and FUSE file systems change behind
// its back). When reports may have been lost, a Lost report says so. Nothing
// here raises.
class WriteWatch {
public:
    enum class Kind {
        Written, // created, or its content changed
        Closed, // closed by a process that had it open for writing
        MovedIn, // renamed into a folder from outside the watched ones
        Renamed, // renamed from `path` to `newPath`, both in watched folders
        Gone, // deleted, or renamed out of the watched folders
        Lost, // reports of the files in folder `path` may have been lost
    };
    struct Report {
        Kind kind = Kind::Written;
        std::string path;
        std::string newPath;
        bool operator==(const Report&) const = default;
    };

    WriteWatch();
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Non-blocking, close-on-exec; readable when readReports() has work. -1
    // when no inotify instance could be made.
    int fd() const { return fd_.get(); }

    // Watches exactly these folders from now on; a folder already watched
    // keeps its watch. A folder that cannot be watched yet (missing, no
    // access, the watch limit) is tried again by rewatch().
    void setFolders(const std::vector<std::string>& folders);

    // Everything the kernel has queued so far, in order, with file paths as
    // folder + "/" + name. An overflow of the kernel's queue gives a Lost
    // report for every folder.
    std::vector<Report> readReports();

    // Watches again every folder whose watch is missing or no longer stands
    // for the folder at its path; each one that is watched anew gives a Lost
    // report, because its files changed unseen meanwhile.
    std::vector<Report> rewatch();

    // Whether the reports for the files directly in `folder` are complete.
    bool seesEverything(const std::string& folder) const;

    // `path` with "." and ".." resolved by text and without a trailing "/":
    // the form folders are known by here.
    static std::string folderKey(const std::string& path);

private:
    struct Folder {
        int wd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        bool complete = false;
    };
    struct HeldMove {
        std::uint32_t cookie;
        std::string path;
    };

    void watch(const std::string& key, Folder& folder);
    void release(int wd);
    void lose(Folder& folder, const std::string& key, std::vector<Report>& out);
    void flushHeldMove(std::vector<Report>& out);
    void event(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name, std::vector<Report>& out);

    UniqueFd fd_;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_map<int, std::string> byWd_;
    std::optional<HeldMove> heldMove_;
    int watchesAdded_ = 0;
};
