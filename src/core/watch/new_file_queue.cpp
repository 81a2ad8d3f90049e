#include "core/watch/new_file_queue.h"

#include "common/text_helpers.h"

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
    addToLog_("New file in query --> " + path + "\\" + extra);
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
