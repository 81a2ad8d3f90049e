/*
 * Turns the inotify events of one folder, or of a whole tree, into ShellChange reports. The
 * constructor opens a non-blocking inotify descriptor and watches the folder, and with subTree
 * every folder below it, keeping in dirs_ the path each watch descriptor stands for. readInto
 * reads the queued events and hands each to processEvent, which maps it to a report through
 * addReport, filtered by the event mask. The first half of a move waits in pendingMove_ until the
 * next event makes it a rename or a removal. A queue overflow rewatches the tree through resync,
 * and losing the root ends all reporting through disconnect.
 */
#include "platform/change_notifier.h"

#include "common/text_helpers.h"
#include "platform/directory_listing.h"
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace {

// A folder ending in a slash gets none added: "/" and "a" give "/a", "/x" and "a" give "/x/a".
std::string joinPath(const std::string& dir, const std::string& name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// True for `dir` itself and everything inside it.
bool isWithin(const std::string& path, const std::string& dir)
{
    // The slash check keeps "/a/bc" from counting as within "/a/b".
    return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string watchLimitText(const std::string& dir)
{
    std::string message = "Cannot watch \"" + dir
        + "\" for changes: the system's limit of inotify watches is reached; raise fs.inotify.max_user_watches";
    // The current limit is added only when the proc file yields a non-empty value.
    const std::string limit = Trim(readSmallFile("/proc/sys/fs/inotify/max_user_watches"));
    if (!limit.empty())
        message += " (now " + limit + ")";
    return message;
}

std::string watchErrorText(const std::string& dir, int error)
{
    return "Cannot watch \"" + dir + "\" for changes: " + std::strerror(error);
}

struct FolderEntry {
    std::string name;
    bool isDirectory;
};

// The entries of a folder; empty when it cannot be listed (it may have gone
// again already). A link to a folder is not a folder to watch.
std::vector<FolderEntry> listFolder(const std::string& dir)
{
    std::vector<FolderEntry> entries;
    DirectoryListing listing(dir);
    DirectoryEntry entry;
    while (listing.next(entry))
        entries.push_back({ entry.name, entry.kind == EntryKind::Directory && !entry.symlink });
    return entries;
}

// One value for every notifier of the process; readInto and addKernelWatch consult it.
ChangeNotifierFaults faults;

} // namespace

void setChangeNotifierFaults(const ChangeNotifierFaults& value)
{
    faults = value;
}

// A reference, so an installed fault can be changed in place.
ChangeNotifierFaults& changeNotifierFaults()
{
    return faults;
}

// The size check keeps a lone "/" as it is. IN_ATTRIB and IN_MODIFY are asked of the kernel only
// when their report bit is wanted, and IN_ONLYDIR makes watching anything but a folder fail.
ChangeNotifier::ChangeNotifier(const std::string& path, bool subTree, std::uint32_t eventMask)
    : path_(path)
    , rootDir_(path.size() > 1 ? ExcludeTrailingSlash(path) : path)
    , subTree_(subTree)
    , eventMask_(eventMask)
    , watchMask_(IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK
          | IN_ONLYDIR | ((eventMask & ShellChange::Attributes) ? IN_ATTRIB : 0)
          | ((eventMask & ShellChange::UpdateItem) ? IN_MODIFY : 0))
    , fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (!fd_)
        throw EChangeNotifierError(watchErrorText(path_, errno), false);
    // The root goes through addKernelWatch rather than addWatch, so ENOSPC here throws at once
    // with watchLimit set; unlike the folders below, a link at path is followed.
    rootWd_ = addKernelWatch(path_, watchMask_);
    if (rootWd_ < 0) {
        const int error = errno;
        throw EChangeNotifierError(
            error == ENOSPC ? watchLimitText(path_) : watchErrorText(path_, error), error == ENOSPC);
    }
    dirs_[rootWd_] = rootDir_;
    // No reports at start: the tree's existing entries are only watched.
    if (subTree_)
        watchBelow(rootWd_, rootDir_, nullptr, nullptr);
    // A tree watched only in part would miss changes without a word.
    if (!watchLimitMessage_.empty())
        throw EChangeNotifierError(takeWatchLimitMessage(), true);
}

ChangeNotifier::~ChangeNotifier() = default;

std::vector<ChangeReport> ChangeNotifier::readReports()
{
    std::vector<ChangeReport> out;
    readInto(out);
    return out;
}

std::vector<ChangeReport> ChangeNotifier::flushPendingMove()
{
    std::vector<ChangeReport> out;
    // Whatever event comes next decides about the held move itself.
    if (!readInto(out) && pendingMove_) {
        const PendingMove move = std::move(*pendingMove_);
        pendingMove_.reset();
        moveOut(move, out);
    }
    return out;
}

bool ChangeNotifier::readInto(std::vector<ChangeReport>& out)
{
    bool readAny = false;
    char buffer[32 * 1024];
    // The test fault drains the queue and feeds one made-up overflow event in its place.
    if (faults.overflowOnNextRead) {
        faults.overflowOnNextRead = false;
        while (readSome(fd_.get(), buffer, sizeof buffer) > 0) { }
        processEvent(-1, IN_Q_OVERFLOW, 0, {}, out);
        readAny = true;
    }
    for (;;) {
        const ssize_t n = readSome(fd_.get(), buffer, sizeof buffer);
        // EAGAIN from the non-blocking descriptor means the queue is read empty.
        if (n < 0 && errno == EAGAIN)
            break;
        if (n < 0)
            throw EChangeNotifierError("Cannot read the changes of \"" + path_ + "\": " + std::strerror(errno), false);
        if (n == 0)
            break;
        readAny = true;
        // Each record is a fixed header followed by event.len name bytes padded with NULs; memcpy
        // avoids reading the header misaligned, and strnlen drops the padding.
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(n);) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            processEvent(event.wd, event.mask, event.cookie, std::string(name, ::strnlen(name, event.len)), out);
            offset += sizeof event + event.len;
        }
    }
    // Every creation that a first listing could have reported twice was
    // queued before the listing ended, so it has been read by now.
    listed_.clear();
    return readAny;
}

void ChangeNotifier::processEvent(
    int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name, std::vector<ChangeReport>& out)
{
    // The kernel queues both halves of a move one after the other; anything
    // else after the first half means the item left the tree.
    if (pendingMove_) {
        // The held move is taken out first, so this event settles it either way: a matching
        // IN_MOVED_TO into a watched folder makes a rename, anything else reports it gone, after
        // which this event is handled normally.
        const PendingMove move = std::move(*pendingMove_);
        pendingMove_.reset();
        const auto target = dirs_.find(wd);
        if ((mask & IN_MOVED_TO) && cookie == move.cookie && target != dirs_.end()) {
            moved(move, joinPath(target->second, name), out);
            return;
        }
        moveOut(move, out);
    }
    // After a disconnect nothing more is reported, though a held move was still settled above.
    if (disconnected_)
        return;
    if (mask & IN_Q_OVERFLOW) {
        // One UpdateDirectory for the whole root stands for the events the kernel dropped.
        addReport(out, ShellChange::UpdateDirectory, path_);
        resync(out);
        return;
    }
    const auto it = dirs_.find(wd);
    // Events of watches already dropped may still be queued; they are ignored.
    if (it == dirs_.end())
        return;
    if (wd == rootWd_ && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        disconnect(out);
        return;
    }
    // The kernel removed this subfolder's watch, so its path is forgotten.
    if (mask & IN_IGNORED) {
        dirs_.erase(it);
        return;
    }
    // A subfolder's events about itself come from its parent's watch as well.
    if (name.empty())
        return;
    const bool isDirectory = mask & IN_ISDIR;
    const std::string path = joinPath(it->second, name);
    // A creation already reported by a first listing is swallowed once; any other event with that
    // name also clears the entry, so a later creation under it is reported.
    if (listed_.erase({ wd, name }) && (mask & (IN_CREATE | IN_MOVED_TO)))
        return;
    if (mask & (IN_CREATE | IN_MOVED_TO))
        appeared(path, isDirectory, out);
    else if (mask & IN_MOVED_FROM)
        pendingMove_ = PendingMove { cookie, path, isDirectory };
    else if (mask & IN_DELETE)
        addReport(out, isDirectory ? ShellChange::RemoveDirectory : ShellChange::Delete, path);
    else if (mask & IN_ATTRIB)
        addReport(out, ShellChange::Attributes, path);
    else if (mask & IN_MODIFY)
        addReport(out, ShellChange::UpdateItem, path);
}

void ChangeNotifier::appeared(const std::string& path, bool isDirectory, std::vector<ChangeReport>& out)
{
    if (!isDirectory) {
        addReport(out, ShellChange::Create, path);
        return;
    }
    addReport(out, ShellChange::MakeDirectory, path);
    if (subTree_)
        watchNewFolder(path, out);
}

void ChangeNotifier::moved(const PendingMove& move, const std::string& to, std::vector<ChangeReport>& out)
{
    addReport(out, move.isDirectory ? ShellChange::RenameFolder : ShellChange::RenameItem, move.path, to);
    if (!move.isDirectory || !subTree_)
        return;
    // Stored paths below the old name take the new prefix: moving "/r/a" to "/r/b" turns a watch
    // on "/r/a/c" into "/r/b/c".
    renameWatchedPaths(move.path, to);
    // A folder renamed before its creation was read could not be watched
    // under its first name.
    for (const auto& [wd, dir] : dirs_)
        if (dir == to)
            return;
    watchNewFolder(to, out);
}

// A folder moved out of the tree loses its watch and every watch below it.
void ChangeNotifier::moveOut(const PendingMove& move, std::vector<ChangeReport>& out)
{
    addReport(out, move.isDirectory ? ShellChange::RemoveDirectory : ShellChange::Delete, move.path);
    if (move.isDirectory)
        dropWatchesWithin(move.path);
}

void ChangeNotifier::watchNewFolder(const std::string& dir, std::vector<ChangeReport>& out)
{
    // IN_DONT_FOLLOW keeps a link put in the folder's place from being watched.
    const int wd = addWatch(dir, IN_DONT_FOLLOW);
    // A folder that cannot be watched is left out; an ENOSPC refusal has been kept in
    // watchLimitMessage_ by addWatch.
    if (wd < 0)
        return;
    dirs_[wd] = dir;
    // Entries made before the watch existed raise no event of their own.
    watchBelow(wd, dir, &out, nullptr);
}

void ChangeNotifier::watchBelow(
    int wd, const std::string& dir, std::vector<ChangeReport>* reportEntries, std::vector<int>* watched)
{
    // An explicit stack of folders still to list stands in for recursion.
    std::vector<std::pair<int, std::string>> work { { wd, dir } };
    while (!work.empty()) {
        const auto [parentWd, parent] = std::move(work.back());
        work.pop_back();
        for (const FolderEntry& entry : listFolder(parent)) {
            const std::string child = joinPath(parent, entry.name);
            if (reportEntries) {
                // Keyed by the parent's watch, so processEvent can drop the kernel's own creation
                // event for this entry.
                listed_.emplace(parentWd, entry.name);
                addReport(*reportEntries, entry.isDirectory ? ShellChange::MakeDirectory : ShellChange::Create, child);
            }
            if (!entry.isDirectory)
                continue;
            const int childWd = addWatch(child, IN_DONT_FOLLOW);
            // A folder that cannot be watched is skipped together with everything below it.
            if (childWd < 0)
                continue;
            dirs_[childWd] = child;
            if (watched)
                watched->push_back(childWd);
            work.emplace_back(childWd, child);
        }
    }
}

int ChangeNotifier::addKernelWatch(const std::string& dir, std::uint32_t mask)
{
    // The test limit counts only watches this notifier has added.
    if (faults.watchesBeforeLimit >= 0 && watchesAdded_ >= faults.watchesBeforeLimit) {
        errno = ENOSPC;
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), mask);
    if (wd >= 0)
        ++watchesAdded_;
    return wd;
}

int ChangeNotifier::addWatch(const std::string& dir, std::uint32_t extraFlags)
{
    const int wd = addKernelWatch(dir, watchMask_ | extraFlags);
    // Other failures mean the folder went again or cannot be read; it is
    // left out.
    if (wd < 0 && errno == ENOSPC && watchLimitMessage_.empty())
        watchLimitMessage_ = watchLimitText(dir);
    return wd;
}

void ChangeNotifier::renameWatchedPaths(const std::string& from, const std::string& to)
{
    // The root's own path is never rewritten.
    for (auto& [wd, dir] : dirs_)
        if (wd != rootWd_ && isWithin(dir, from))
            dir = to + dir.substr(from.size());
}

void ChangeNotifier::dropWatchesWithin(const std::string& dir)
{
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        if (it->first != rootWd_ && isWithin(it->second, dir)) {
            ::inotify_rm_watch(fd_.get(), it->first);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
}

void ChangeNotifier::resync(std::vector<ChangeReport>& out)
{
    // Lost events may have left new folders unwatched and others under old
    // names: watch the tree again as it stands now.
    listed_.clear();
    // Watching an inode already watched gives back its existing descriptor; any other result means
    // the path now names another folder, so the root counts as lost.
    const int wd = ::inotify_add_watch(fd_.get(), path_.c_str(), watchMask_);
    if (wd != rootWd_) {
        if (wd >= 0)
            ::inotify_rm_watch(fd_.get(), wd);
        disconnect(out);
        return;
    }
    std::vector<int> watched { wd };
    // Folders still present return their old descriptors and new ones get new descriptors;
    // watchBelow also rewrites each stored path, so all current watches end up in watched.
    if (subTree_)
        watchBelow(wd, rootDir_, nullptr, &watched);
    const std::unordered_set<int> keep(watched.begin(), watched.end());
    // Every watch not met in the tree as it stands now is removed.
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        if (keep.count(it->first) == 0) {
            ::inotify_rm_watch(fd_.get(), it->first);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
}

void ChangeNotifier::disconnect(std::vector<ChangeReport>& out)
{
    disconnected_ = true;
    // Reported once: disconnected_ stops processEvent from handling anything further.
    addReport(out, ShellChange::ServerDisconnect, path_);
    for (const auto& [wd, dir] : dirs_)
        ::inotify_rm_watch(fd_.get(), wd);
    dirs_.clear();
    listed_.clear();
}

void ChangeNotifier::addReport(
    std::vector<ChangeReport>& out, std::uint32_t event, std::string path1, std::string path2)
{
    // A report whose bit is not in the constructor's event mask is dropped here.
    if (eventMask_ & event)
        out.push_back({ event, std::move(path1), std::move(path2) });
}
