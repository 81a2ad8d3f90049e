/*
 * Keeps a record, guarded by one mutex, of the files this run wrote, keyed by device and inode,
 * with the size and modification time each had then. setFolders narrows which target folders are
 * recorded. add and remove are the writer's calls around a rename, and seen answers the monitor
 * and marks the entry as asked. count_ mirrors files_.size() after every change, so empty() can
 * read it without the lock.
 */
#include "core/actions/written_files.h"

#include "common/text_helpers.h"
#include "platform/write_watch.h"

// Keys are built before the lock is taken. Replacing the set ends the record-everything mode,
// which holds until the first call.
void WrittenFiles::setFolders(const std::vector<std::string>& folders)
{
    std::unordered_set<std::string> keys;
    for (const std::string& folder : folders)
        keys.insert(WriteWatch::folderKey(folder));
    const std::lock_guard lock(mutex_);
    folders_ = std::move(keys);
    allFolders_ = false;
}

void WrittenFiles::add(const std::string& path, const FileIdentity& identity)
{
    // The folder goes through the same folderKey as setFolders, so both spellings compare alike.
    const std::string folder = WriteWatch::folderKey(ExtractFilePath(path));
    const std::lock_guard lock(mutex_);
    if (!allFolders_ && !folders_.contains(folder))
        return;
    // Writing the same inode again replaces the version and resets asked to false.
    files_.insert_or_assign(Key { identity.device, identity.inode }, Version { identity.size, identity.modifiedNs });
    count_.store(files_.size(), std::memory_order_release);
}

void WrittenFiles::remove(const FileIdentity& identity)
{
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(Key { identity.device, identity.inode });
    // The entry is erased only when its version equals the one withdrawn, so a newer add for that
    // inode survives.
    if (it != files_.end() && it->second.size == identity.size && it->second.modifiedNs == identity.modifiedNs)
        files_.erase(it);
    count_.store(files_.size(), std::memory_order_release);
}

WrittenFiles::Seen WrittenFiles::seen(const FileIdentity& identity)
{
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(Key { identity.device, identity.inode });
    if (it == files_.end())
        return Seen::No;
    if (it->second.size != identity.size || it->second.modifiedNs != identity.modifiedNs) {
        files_.erase(it);
        count_.store(files_.size(), std::memory_order_release);
        return Seen::No;
    }
    // exchange sets asked and returns its old value: the first call gives First, and every later
    // call on the same version gives Again.
    return std::exchange(it->second.asked, true) ? Seen::Again : Seen::First;
}

void WrittenFiles::clear()
{
    const std::lock_guard lock(mutex_);
    files_.clear();
    count_.store(0, std::memory_order_release);
}
