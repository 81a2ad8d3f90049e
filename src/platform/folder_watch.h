#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Tells whether folders have stayed as they were between two questions, for
// a caller that lists them over and over and wants to skip a listing that
// would give what the last one gave. Each folder gets an inotify watch of its
// own, not recursive: only the entries directly in the folder count.
//
// A folder is vouched for only while its watch is healthy: registered on the
// folder that the path names now, no overflow of the kernel's queue since,
// and on a file system whose changes inotify sees in full (network and FUSE
// file systems change behind its back). An unhealthy watch is registered
// again at the next question. Nothing here raises: a failure only means the
// folder is not vouched for. The reports are read when a question is asked,
// so a change that completes before the question is always counted.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // True when `path` was asked about before, its watch has been healthy
    // ever since and no change of the folder's entries (created, deleted,
    // moved, written, attributes or times changed) has been reported since.
    // Every call begins a new period for `path`; the first one watches the
    // folder and answers false.
    bool unchangedSinceLastAsked(const std::string& path);

    // Stops watching the folders that are not in `paths`.
    void keepOnly(const std::unordered_set<std::string>& paths);

private:
    struct Folder {
        int wd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        bool healthy = false;
        bool changed = true;
    };

    void readReports();
    void report(int wd, std::uint32_t mask);
    void watch(const std::string& path, Folder& folder);
    int addKernelWatch(const std::string& path);
    // Removes the kernel's watch once no folder uses it any longer.
    void release(int wd);
    void distrustAll();

    UniqueFd fd_;
    std::unordered_map<std::string, Folder> folders_;
    int watchesAdded_ = 0;
};

// Whether inotify sees every change of the files on a file system of this
// type (statfs f_type): false for network, cluster and FUSE file systems,
// where other machines or a user-space server change files unseen.
bool inotifySeesEveryChange(long fileSystemType);
