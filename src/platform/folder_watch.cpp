#include "platform/folder_watch.h"

#include "platform/change_notifier.h"
#include "platform/fd_io.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Everything that changes what a listing of the folder gives, and the
// folder's own going.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// After these the watch no longer stands for the folder at its path.
constexpr std::uint32_t WatchLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// Not in every kernel's headers.
constexpr long GpfsMagic = 0x47504653;
constexpr long Gfs2Magic = 0x01161970;
constexpr long LustreMagic = 0x0BD00BD0;
constexpr long OrangeFsMagic = 0x20030528;
constexpr long VirtualBoxSharedMagic = 0x786f4256;

bool sameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statFolder(const std::string& path, struct stat& st)
{
    int rc;
    do
        rc = ::stat(path.c_str(), &st);
    while (rc != 0 && errno == EINTR);
    return rc == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool inotifySeesEveryChange(long fileSystemType)
{
    static constexpr long unseen[] = { NFS_SUPER_MAGIC, SMB_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,
        FUSE_SUPER_MAGIC, V9FS_MAGIC, CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC, AFS_FS_MAGIC, CODA_SUPER_MAGIC,
        NCP_SUPER_MAGIC, OCFS2_SUPER_MAGIC, GpfsMagic, Gfs2Magic, LustreMagic, OrangeFsMagic, VirtualBoxSharedMagic };
    // f_type is a signed word; the magic numbers are compared as 32-bit values.
    const auto type = static_cast<std::uint32_t>(fileSystemType);
    return std::none_of(
        std::begin(unseen), std::end(unseen), [type](long magic) { return static_cast<std::uint32_t>(magic) == type; });
}

FolderWatch::FolderWatch()
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::unchangedSinceLastAsked(const std::string& path)
{
    readReports();
    Folder& folder = folders_[path];
    bool unchanged = folder.healthy && !folder.changed;
    // The path may name another folder now (a folder above it renamed, a
    // link pointed elsewhere, a file system mounted on it) without any report
    // for the watched one.
    struct stat st { };
    if (folder.healthy && !(statFolder(path, st) && st.st_dev == folder.device && st.st_ino == folder.inode)) {
        folder.healthy = false;
        unchanged = false;
    }
    if (!folder.healthy)
        watch(path, folder);
    folder.changed = false;
    return unchanged;
}

void FolderWatch::keepOnly(const std::unordered_set<std::string>& paths)
{
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (paths.count(it->first) != 0) {
            ++it;
            continue;
        }
        const int wd = it->second.wd;
        it = folders_.erase(it);
        release(wd);
    }
}

void FolderWatch::readReports()
{
    if (!fd_)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    if (changeNotifierFaults().overflowOnNextRead) {
        changeNotifierFaults().overflowOnNextRead = false;
        while (readSome(fd_.get(), buffer, sizeof buffer) > 0) { }
        report(-1, IN_Q_OVERFLOW);
    }
    for (;;) {
        const ssize_t n = readSome(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno != EAGAIN)
            distrustAll();
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            report(event.wd, event.mask);
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

void FolderWatch::report(int wd, std::uint32_t mask)
{
    // Reports were dropped: any folder may have changed.
    if (mask & IN_Q_OVERFLOW) {
        for (auto& entry : folders_)
            entry.second.changed = true;
        return;
    }
    for (auto& entry : folders_) {
        Folder& folder = entry.second;
        if (folder.wd != wd)
            continue;
        folder.changed = true;
        if (mask & WatchLost)
            folder.healthy = false;
        // The kernel has dropped the watch itself; its number is no longer ours.
        if (mask & IN_IGNORED)
            folder.wd = -1;
    }
}

void FolderWatch::watch(const std::string& path, Folder& folder)
{
    const int old = folder.wd;
    folder.wd = -1;
    folder.healthy = false;
    struct stat before { };
    struct statfs fs { };
    if (fd_ && statFolder(path, before) && ::statfs(path.c_str(), &fs) == 0 && inotifySeesEveryChange(fs.f_type)) {
        folder.wd = addKernelWatch(path);
        struct stat after { };
        // The watch stands for the folder only when the path named the same
        // folder before and after it was added.
        if (folder.wd >= 0 && statFolder(path, after) && sameFolder(before, after)) {
            folder.device = after.st_dev;
            folder.inode = after.st_ino;
            folder.healthy = true;
        }
    }
    if (old >= 0 && old != folder.wd)
        release(old);
}

int FolderWatch::addKernelWatch(const std::string& path)
{
    const ChangeNotifierFaults& faults = changeNotifierFaults();
    if (faults.watchesBeforeLimit >= 0 && watchesAdded_ >= faults.watchesBeforeLimit) {
        errno = ENOSPC;
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), WatchMask);
    if (wd >= 0)
        ++watchesAdded_;
    return wd;
}

void FolderWatch::release(int wd)
{
    if (wd < 0)
        return;
    for (const auto& entry : folders_)
        if (entry.second.wd == wd)
            return;
    ::inotify_rm_watch(fd_.get(), wd);
}

void FolderWatch::distrustAll()
{
    for (auto& entry : folders_)
        entry.second.healthy = false;
}
