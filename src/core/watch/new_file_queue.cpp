#include "core/watch/new_file_queue.h"

#include "common/errors.h"
#include "common/text_helpers.h"

QueueEntryBytes::QueueEntryBytes(const std::string& shownText, const std::string& path)
    : bytes_(shownText)
    , shownSize_(static_cast<std::uint32_t>(shownText.size()))
    , pathStart_(shownSize_)
    , pathSize_(static_cast<std::uint32_t>(path.size()))
{
    const std::size_t afterMessage = shownText.find(';');
    if (afterMessage != std::string::npos && shownText.compare(afterMessage + 1, path.size(), path) == 0)
        pathStart_ = static_cast<std::uint32_t>(afterMessage + 1);
    else
        bytes_ += path;
    bytes_.shrink_to_fit();
}

NewFileQueue::NewFileQueue(QueueStore& store, LogFunction addToLog)
    : store_(store)
    , addToLog_(std::move(addToLog))
{
    for (std::size_t i = 0; i < store_.size(); ++i)
        queuedPaths_.insert(store_.pathAt(i));
}

void NewFileQueue::QueueNewFile(const std::string& message, const std::string& path, const std::string& extra)
{
    if (queuedPaths_.contains(path))
        return;
    store_.append(message + ";" + path + ";" + extra, path);
    queuedPaths_.insert(path);
    const std::string journalError = journal_ ? journal_->recordQueued({ message, path, extra }) : std::string();
    addToLog_("New file in query --> " + path + "\\" + extra);
    if (journal_ && onJournalWrite_)
        onJournalWrite_(journalError);
    else if (!journalError.empty())
        throw EFCreateError(journalError);
    if (onQueued_)
        onQueued_();
}

std::string NewFileQueue::firstPath() const
{
    return store_.size() == 0 ? std::string() : store_.pathAt(0);
}

void NewFileQueue::removeFirst()
{
    if (store_.size() == 0)
        return;
    const std::string key = store_.pathAt(0);
    store_.removeFirst();
    if (const auto it = queuedPaths_.find(key); it != queuedPaths_.end())
        queuedPaths_.erase(it);
    // A failed record is no reason to stop the file's action list: the
    // worst case is that the file is queued once more after a crash, and
    // the journal is written anew with the next change.
    if (journal_ && queuedPaths_.count(key) == 0)
        journal_->recordTaken(key);
}

NewFileQueue::Taken NewFileQueue::takeFirst()
{
    Taken taken { store_.shownAt(0), store_.pathAt(0) };
    store_.removeFirst();
    if (const auto it = queuedPaths_.find(taken.path); it != queuedPaths_.end())
        queuedPaths_.erase(it);
    return taken;
}

void NewFileQueue::finished(const std::string& path)
{
    if (journal_ && queuedPaths_.count(path) == 0) {
        const std::string error = journal_->recordTaken(path);
        if (onJournalWrite_)
            onJournalWrite_(error);
    }
}

void NewFileQueue::putBack(const Taken& entry)
{
    if (queuedPaths_.contains(entry.path))
        return;
    store_.prepend(entry.shownText, entry.path);
    queuedPaths_.insert(entry.path);
}

void NewFileQueue::moveFirstToBack()
{
    if (store_.size() == 0)
        return;
    const std::string key = store_.pathAt(0);
    store_.moveFirstToBack();
    if (journal_)
        journal_->recordMovedBack(key);
}

void NewFileQueue::attachJournal(std::unique_ptr<QueueJournal> journal)
{
    journal_ = std::move(journal);
    if (!journal_)
        return;
    for (std::size_t i = 0; i < store_.size(); ++i) {
        const std::string path = store_.pathAt(i);
        journal_->recordQueued({ "NEW FILE", path, path });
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
    const std::string wanted = ExcludeTrailingSlash(folder);
    for (const std::string& directory : monitoredDirectories) {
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
    if (Trim(oldPath).empty())
        return std::nullopt;
    return "Shell Activety -> Rename -> " + oldPath + " to " + newPath;
}
