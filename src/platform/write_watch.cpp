#include "platform/write_watch.h"

#include "platform/change_notifier.h"
#include "platform/fd_io.h"
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Writes and closes of the folder's files, their coming and going, and the
// folder's own going. Unlinked files that are still open are of no concern.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// After these the watch no longer stands for the folder at its path.
constexpr std::uint32_t WatchLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

bool statFolder(const std::string& path, struct stat& st)
{
    int rc;
    do
        rc = ::stat(path.c_str(), &st);
    while (rc != 0 && errno == EINTR);
    return rc == 0 && S_ISDIR(st.st_mode);
}

} // namespace

WriteWatch::WriteWatch()
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

WriteWatch::~WriteWatch() = default;

std::string WriteWatch::folderKey(const std::string& path)
{
    std::string key = std::filesystem::path(path).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

void WriteWatch::setFolders(const std::vector<std::string>& folders)
{
    std::unordered_map<std::string, Folder> next;
    for (const std::string& folder : folders) {
        const std::string key = folderKey(folder);
        if (key.empty() || next.count(key) != 0)
            continue;
        const auto old = folders_.find(key);
        if (old != folders_.end()) {
            next.emplace(key, old->second);
            folders_.erase(old);
        } else {
            next.emplace(key, Folder {});
        }
    }
    // What is left is no longer watched.
    std::vector<int> dropped;
    for (const auto& entry : folders_)
        dropped.push_back(entry.second.wd);
    folders_ = std::move(next);
    for (const int wd : dropped)
        release(wd);
    for (auto& [key, folder] : folders_)
        if (folder.wd < 0)
            watch(key, folder);
}

std::vector<WriteWatch::Report> WriteWatch::rewatch()
{
    std::vector<Report> out;
    for (auto& [key, folder] : folders_) {
        struct stat st { };
        const bool samePlace
            = folder.complete && statFolder(key, st) && st.st_dev == folder.device && st.st_ino == folder.inode;
        if (samePlace)
            continue;
        watch(key, folder);
        if (folder.complete)
            out.push_back({ Kind::Lost, key, {} });
    }
    return out;
}

bool WriteWatch::seesEverything(const std::string& folder) const
{
    const auto it = folders_.find(folderKey(folder));
    return it != folders_.end() && it->second.complete;
}

std::vector<WriteWatch::Report> WriteWatch::readReports()
{
    std::vector<Report> out;
    if (!fd_)
        return out;
    alignas(inotify_event) char buffer[16 * 1024];
    if (changeNotifierFaults().overflowOnNextRead) {
        changeNotifierFaults().overflowOnNextRead = false;
        while (readSome(fd_.get(), buffer, sizeof buffer) > 0) { }
        event(-1, IN_Q_OVERFLOW, 0, "", out);
    }
    for (;;) {
        const ssize_t n = readSome(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno != EAGAIN) {
            // The queue cannot be read: nothing it held is known.
            event(-1, IN_Q_OVERFLOW, 0, "", out);
            break;
        }
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event e;
            std::memcpy(&e, buffer + at, sizeof e);
            const char* name = e.len > 0 ? buffer + at + sizeof e : "";
            event(e.wd, e.mask, e.cookie, name, out);
            at += static_cast<ssize_t>(sizeof e + e.len);
        }
    }
    // The kernel queues both halves of a rename at once, so a first half
    // still held once the queue is empty was a move out.
    flushHeldMove(out);
    return out;
}

void WriteWatch::event(int wd, std::uint32_t mask, std::uint32_t cookie, const char* name, std::vector<Report>& out)
{
    if (heldMove_ && !((mask & IN_MOVED_TO) && cookie == heldMove_->cookie))
        flushHeldMove(out);
    if (mask & IN_Q_OVERFLOW) {
        for (const auto& entry : folders_)
            out.push_back({ Kind::Lost, entry.first, {} });
        return;
    }
    for (auto& [key, folder] : folders_) {
        if (folder.wd != wd || wd < 0)
            continue;
        if (mask & WatchLost) {
            lose(folder, key, out);
            continue;
        }
        if ((mask & IN_ISDIR) || name[0] == '\0')
            continue;
        const std::string path = key + (key == "/" ? "" : "/") + name;
        if (mask & IN_MOVED_FROM) {
            heldMove_ = HeldMove { cookie, path };
        } else if (mask & IN_MOVED_TO) {
            if (heldMove_) {
                out.push_back({ Kind::Renamed, heldMove_->path, path });
                heldMove_.reset();
            } else {
                out.push_back({ Kind::MovedIn, path, {} });
            }
        } else if (mask & IN_DELETE) {
            out.push_back({ Kind::Gone, path, {} });
        } else if (mask & IN_CLOSE_WRITE) {
            out.push_back({ Kind::Closed, path, {} });
        } else if (mask & (IN_CREATE | IN_MODIFY)) {
            out.push_back({ Kind::Written, path, {} });
        }
        // One folder reached under two names reports once.
        return;
    }
}

void WriteWatch::flushHeldMove(std::vector<Report>& out)
{
    if (!heldMove_)
        return;
    out.push_back({ Kind::Gone, heldMove_->path, {} });
    heldMove_.reset();
}

void WriteWatch::lose(Folder& folder, const std::string& key, std::vector<Report>& out)
{
    const int wd = folder.wd;
    folder.complete = false;
    folder.wd = -1;
    // A folder moved away keeps its watch where it went; the kernel has
    // dropped the watch of one that was deleted or unmounted.
    release(wd);
    out.push_back({ Kind::Lost, key, {} });
}

void WriteWatch::watch(const std::string& key, Folder& folder)
{
    const int old = folder.wd;
    folder.wd = -1;
    folder.complete = false;
    struct stat before { };
    struct statfs fs { };
    if (fd_ && statFolder(key, before) && ::statfs(key.c_str(), &fs) == 0 && inotifySeesEveryChange(fs.f_type)) {
        const ChangeNotifierFaults& faults = changeNotifierFaults();
        int wd = -1;
        if (faults.watchesBeforeLimit < 0 || watchesAdded_ < faults.watchesBeforeLimit)
            wd = ::inotify_add_watch(fd_.get(), key.c_str(), WatchMask);
        if (wd >= 0) {
            ++watchesAdded_;
            folder.wd = wd;
        }
        struct stat after { };
        // The watch stands for the folder only when the path named the same
        // folder before and after it was added.
        if (wd >= 0 && statFolder(key, after) && before.st_dev == after.st_dev && before.st_ino == after.st_ino) {
            folder.device = after.st_dev;
            folder.inode = after.st_ino;
            folder.complete = true;
        }
    }
    if (old >= 0 && old != folder.wd)
        release(old);
}

void WriteWatch::release(int wd)
{
    if (wd < 0)
        return;
    for (const auto& entry : folders_)
        if (entry.second.wd == wd)
            return;
    ::inotify_rm_watch(fd_.get(), wd);
}
