/*
 * Keeps the queue of detected files. NewFileQueue makes every change to a QueueStore and keeps the
 * queued paths in a PathTable beside it, so a lookup costs no scan; once a QueueJournal is
 * attached, it records each change there too. A file comes in through QueueNewFile and is taken
 * with takeFirst while its action list runs. It then leaves the journal through finished(), or
 * returns to the head through putBack, and the journal holds it the whole time. Journal results go
 * to the setOnJournalWrite callback where one is set; without one, QueueNewFile throws them and
 * the other methods drop them. The free functions decide whether a shell-reported file lies in a
 * monitored folder and build the shell activity log lines.
 */
#include "core/watch/new_file_queue.h"

#include "common/errors.h"
#include "common/text_helpers.h"

NewFileQueue::NewFileQueue(QueueStore& store, LogFunction addToLog)
    : store_(store)
    , addToLog_(std::move(addToLog))
{
    // A path shown twice in the store is counted twice here. removeFirst and remove record it as
    // taken in the journal only once its last copy has gone.
    for (std::size_t i = 0; i < store_.size(); ++i)
        queuedPaths_.insert(store_.at(i));
}

void NewFileQueue::QueueNewFile(const std::string& message, const std::string& path, const std::string& extra)
{
    // Paths compare byte for byte. A later report of a file that is still queued is dropped with
    // its message and extra, and it does not move the entry.
    if (queuedPaths_.contains(path))
        return;
    const QueuedFile file(message, path, extra);
    store_.append(file);
    queuedPaths_.insert(file);
    // The journal is written before the log line, but any failure surfaces only after the log.
    // Even a failing journal leaves the entry both queued and logged.
    const std::string journalError = journal_ ? journal_->recordQueued(file) : std::string();
    addToLog_("New file in query --> " + path + "\\" + extra);
    // With a callback set, the journal's result is handed over even when it is empty. Without one,
    // a failure throws, and onQueued_ is then not told about this entry.
    if (journal_ && onJournalWrite_)
        onJournalWrite_(journalError);
    else if (!journalError.empty())
        throw EFCreateError(journalError);
    if (onQueued_)
        onQueued_();
}

// One full rotation: after k steps, entry k stands at the head. Example [a,b,c] with i=1: a goes
// back to give [b,c,a]; b is dropped and x appended to give [c,a,x]; c goes back to give [a,x,c].
// An i past the end leaves the store as it was.
void QueueStore::replaceAt(std::size_t i, QueuedFile file)
{
    const std::size_t count = size();
    for (std::size_t k = 0; k < count; ++k) {
        if (k == i) {
            removeFirst();
            append(std::move(file));
        } else {
            moveFirstToBack();
        }
    }
}

// The same rotation without the append: [a,b,c] with i=1 passes through [b,c,a] and [c,a] to
// [a,c].
void QueueStore::removeAt(std::size_t i)
{
    const std::size_t count = size();
    for (std::size_t k = 0; k < count; ++k) {
        if (k == i)
            removeFirst();
        else
            moveFirstToBack();
    }
}

std::string NewFileQueue::firstPath() const
{
    return store_.size() == 0 ? std::string() : store_.pathAt(0);
}

void NewFileQueue::removeFirst()
{
    if (store_.size() == 0)
        return;
    // The path is copied before the store drops the entry, since the index and the journal still
    // need it afterwards.
    const std::string key = store_.pathAt(0);
    store_.removeFirst();
    queuedPaths_.erase(key);
    // A failed record is no reason to stop the file's action list: the
    // worst case is that the file is queued once more after a crash, and
    // the journal is written anew with the next change.
    if (journal_ && queuedPaths_.count(key) == 0)
        journal_->recordTaken(key);
}

NewFileQueue::Taken NewFileQueue::takeFirst()
{
    // The path and the file are copied out before the store lets go of them, and the index loses
    // one count of the path. No journal line is written here.
    Taken taken { store_.pathAt(0), store_.at(0) };
    store_.removeFirst();
    queuedPaths_.erase(taken.path);
    return taken;
}

void NewFileQueue::finished(const std::string& path)
{
    // If the file was queued again meanwhile, the journal's newer Q entry stands for it, and a T
    // line would take that entry away.
    if (journal_ && queuedPaths_.count(path) == 0) {
        const std::string error = journal_->recordTaken(path);
        if (onJournalWrite_)
            onJournalWrite_(error);
    }
}

void NewFileQueue::putBack(const Taken& entry)
{
    // No journal line is needed: takeFirst never recorded the entry as taken, so the journal still
    // holds it at the head.
    if (queuedPaths_.contains(entry.path))
        return;
    store_.prepend(entry.file);
    queuedPaths_.insert(entry.file);
}

void NewFileQueue::moveFirstToBack()
{
    if (store_.size() == 0)
        return;
    const std::string key = store_.pathAt(0);
    store_.moveFirstToBack();
    // The journal's result is not looked at here, as in removeFirst.
    if (journal_)
        journal_->recordMovedBack(key);
}

namespace {

// The index of the entry queued with `path`; the store's size when none is.
std::size_t indexOf(const QueueStore& store, const std::string& path)
{
    const std::size_t count = store.size();
    for (std::size_t i = 0; i < count; ++i)
        if (store.at(i).path() == path)
            return i;
    return count;
}

} // namespace

bool NewFileQueue::followRename(const std::string& from, const std::string& to)
{
    // A rename to the same name changes nothing and reports false.
    if (!queuedPaths_.contains(from) || from == to)
        return false;
    // The entry of `to` keeps its place and `from`'s entry leaves, journal included. The result is
    // remove's, which is true here.
    if (queuedPaths_.contains(to))
        return remove(from);
    const std::size_t i = indexOf(store_, from);
    if (i == store_.size())
        return false;
    const QueuedFile& old = store_.at(i);
    std::string extra(old.extra());
    // Example: from "/in/a.txt" with extra "/in/" and to "/out/b.txt" gives extra "/out/". An
    // extra equal to "/in/a.txt" becomes "/out/b.txt", and any other extra is kept as it was.
    if (extra == from)
        extra = to;
    else if (extra == ExtractFilePath(from))
        extra = ExtractFilePath(to);
    const QueuedFile renamed(old.message(), to, extra);
    // The index lets go of `from` before the store changes and takes the renamed entry only after
    // it stands in the store.
    queuedPaths_.erase(from);
    store_.replaceAt(i, renamed);
    queuedPaths_.insert(renamed);
    if (journal_) {
        const std::string error = journal_->recordRenamed(from, renamed);
        if (onJournalWrite_)
            onJournalWrite_(error);
    }
    return true;
}

std::size_t NewFileQueue::removeWhere(const std::function<bool(const std::string& path)>& drop)
{
    // The queue goes round once: each entry leaves its head, and one that
    // stays goes behind the others, so a full round keeps their order.
    std::size_t removed = 0;
    for (std::size_t left = store_.size(); left > 0; --left) {
        // Dropped entries go through removeFirst so that the journal records them. Kept ones
        // rotate in the store alone: a full round restores their order, so the journal needs no
        // move-back lines.
        if (drop(store_.pathAt(0))) {
            removeFirst();
            ++removed;
        } else {
            store_.moveFirstToBack();
        }
    }
    return removed;
}

bool NewFileQueue::remove(const std::string& path)
{
    // A linear search of the store; the index only tells whether the path is queued, not where.
    const std::size_t i = indexOf(store_, path);
    if (i == store_.size())
        return false;
    // The others keep their order. The default removeAt rotates the whole store once, while
    // MemoryQueueStore erases in place.
    store_.removeAt(i);
    queuedPaths_.erase(path);
    if (journal_ && queuedPaths_.count(path) == 0) {
        const std::string error = journal_->recordTaken(path);
        if (onJournalWrite_)
            onJournalWrite_(error);
    }
    return true;
}

void NewFileQueue::attachJournal(std::unique_ptr<QueueJournal> journal)
{
    journal_ = std::move(journal);
    if (!journal_)
        return;
    // Entries already queued are recorded with the message "NEW FILE" and their path as the third
    // field, not with their own message and extra. The results of these records are not looked at.
    for (std::size_t i = 0; i < store_.size(); ++i) {
        const std::string_view path = store_.at(i).path();
        journal_->recordQueued(QueuedFile("NEW FILE", path, path));
    }
}

std::string CreatedFileFolder(const std::string& path)
{
    return ExtractFilePath(Trim(RemoveChar(path, '\0')));
}

bool ShouldQueueCreatedFile(const std::string& path, const std::vector<std::string>& monitoredDirectories)
{
    const std::string folder = CreatedFileFolder(path);
    // A bare name has no folder and lies in no monitored directory.
    if (folder.empty())
        return false;
    // Example: folder "/in/" and directory "/in" both become "/in" and match. A file in "/in/sub/"
    // gives "/in/sub", which matches neither, so it is not queued.
    const std::string wanted = ExcludeTrailingSlash(folder);
    for (const std::string& directory : monitoredDirectories) {
        // An empty entry in the directory list never matches.
        if (!directory.empty() && ExcludeTrailingSlash(directory) == wanted)
            return true;
    }
    return false;
}

namespace {

std::optional<std::string> lineFor(const std::string& path, const char* prefix)
{
    if (Trim(path).empty())
        return std::nullopt;
    // Only the blank test trims; the line carries the path untouched.
    return prefix + path;
}

} // namespace

std::optional<std::string> FileCreatedLogLine(const std::string& path)
{
    return lineFor(path, "Shell Activety -> File Created -> ");
}

std::optional<std::string> FileDeletedLogLine(const std::string& path)
{
    return lineFor(path, "Shell Activety -> File Deleted -> ");
}

std::optional<std::string> DirectoryCreatedLogLine(const std::string& path)
{
    return lineFor(path, "Shell Activety -> Directory Created -> ");
}

std::optional<std::string> RenameLogLine(const std::string& oldPath, const std::string& newPath)
{
    // Only the old path is tested, so a blank new path still gives a line.
    if (Trim(oldPath).empty())
        return std::nullopt;
    return "Shell Activety -> Rename -> " + oldPath + " to " + newPath;
}
