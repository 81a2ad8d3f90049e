#pragma once

#include "core/watch/path_table.h"
#include "core/watch/queue_journal.h"
#include "core/watch/queued_file.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the queue's entries live: the window's list box, or memory in tests.
// Each entry is shown as its text (message;path;extra) and keeps the path it
// was queued with, so the consumer never has to parse the path back out of
// the shown text. The store holds the same QueuedFile as the queue's index
// and journal, so each entry's bytes are kept once.
struct QueueStore {
    virtual ~QueueStore() = default;
    virtual std::size_t size() const = 0;
    virtual const QueuedFile& at(std::size_t i) const = 0;
    virtual void append(QueuedFile file) = 0;
    // Puts an entry before all others.
    virtual void prepend(QueuedFile file) = 0;
    virtual void removeFirst() = 0;
    // Moves the oldest entry, as it is shown, behind all others.
    virtual void moveFirstToBack() = 0;
    // Gives entry `i` a new file in its place. This one goes round the
    // whole store; a store that can reach an entry directly does better.
    virtual void replaceAt(std::size_t i, QueuedFile file);
    // Removes entry `i`; the others keep their order. Goes round the store
    // as replaceAt does.
    virtual void removeAt(std::size_t i);

    std::string pathAt(std::size_t i) const { return std::string(at(i).path()); }
    // The entry as it is shown: message;path;extra.
    std::string shownAt(std::size_t i) const { return at(i).shownText(); }
};

// A QueueStore in memory, for the program without a window, tests and
// benchmarks.
class MemoryQueueStore : public QueueStore {
public:
    std::size_t size() const override { return entries_.size(); }
    const QueuedFile& at(std::size_t i) const override { return entries_.at(i); }
    void append(QueuedFile file) override { entries_.push_back(std::move(file)); }
    void prepend(QueuedFile file) override { entries_.push_front(std::move(file)); }
    void removeFirst() override
    {
        if (!entries_.empty())
            entries_.pop_front();
    }
    void moveFirstToBack() override
    {
        if (entries_.empty())
            return;
        entries_.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    void replaceAt(std::size_t i, QueuedFile file) override { entries_.at(i) = std::move(file); }
    void removeAt(std::size_t i) override { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i)); }

private:
    std::deque<QueuedFile> entries_;
};

// The queue of detected files. Every change of the store goes through this
// class, which keeps the paths of the queued entries in a hash beside it: a
// burst of thousands of files costs no quadratic time. Paths compare
// exactly: names that differ only in letter case are two files here.
class NewFileQueue {
public:
    using LogFunction = std::function<void(const std::string&)>;

    // Entries already in `store` count as queued.
    NewFileQueue(QueueStore& store, LogFunction addToLog);

    // Appends message;path;extra and logs it, unless an entry with the same
    // path is queued. The entry is appended
    // before the log line is written, so a failing log leaves it queued.
    // With a journal, the entry is recorded there too; a failing journal
    // raises EFCreateError after the log line (the entry stays queued).
    void QueueNewFile(const std::string& message, const std::string& path, const std::string& extra);

    bool empty() const { return store_.size() == 0; }
    std::size_t size() const { return store_.size(); }
    // The path the oldest entry was queued with; empty when the queue is.
    std::string firstPath() const;
    // Takes the oldest entry off; nothing when the queue is empty.
    void removeFirst();
    // Takes off the queue and the journal every entry whose path `drop`
    // accepts, asking once per entry, oldest first; the others keep their
    // order. One pass over the queue, however many go. Returns how many went.
    std::size_t removeWhere(const std::function<bool(const std::string& path)>& drop);

    // An entry taken off for its action list.
    struct Taken {
        std::string path;
        QueuedFile file;
        std::string shownText() const { return file.shownText(); }
    };
    // Takes the oldest entry off for its action list (the queue must not be
    // empty). The journal keeps the entry until finished(), so a kill while
    // the list runs loses no file.
    Taken takeFirst();
    // The list of `path` has ended: the journal lets the entry go, unless
    // the file has been queued again meanwhile.
    void finished(const std::string& path);
    // A list that was cut off before its end: the entry goes back before all
    // others, as it was, unless the file has been queued again meanwhile.
    void putBack(const Taken& entry);
    bool contains(std::string_view path) const { return queuedPaths_.contains(path); }
    // Moves the oldest entry behind all others.
    void moveFirstToBack();

    // The file of the queued entry `from` has been renamed to `to`: the
    // entry takes the new name in its place, in the journal too; its third
    // field follows when it held the path or its folder. When `to` is
    // queued already, that entry stands for the file and `from`'s goes.
    // False when `from` is not queued.
    bool followRename(const std::string& from, const std::string& to);
    // Takes the entry of `path` off the queue and the journal; false when
    // it is not queued.
    bool remove(const std::string& path);

    // From now on every change is recorded in `journal` as well (see
    // RestoreQueue); the entries already queued are recorded as the
    // scanner queues a file. A null journal ends the recording.
    void attachJournal(std::unique_ptr<QueueJournal> journal);

    // Told after each new entry is queued and logged.
    void setOnQueued(std::function<void()> onQueued) { onQueued_ = std::move(onQueued); }
    // Told after every change the journal records: the failure's message,
    // or an empty text when the record was written. While one is set,
    // QueueNewFile raises nothing for the journal.
    void setOnJournalWrite(std::function<void(const std::string&)> onWrite) { onJournalWrite_ = std::move(onWrite); }
    QueueJournal* journal() const { return journal_.get(); }

private:
    QueueStore& store_;
    LogFunction addToLog_;
    struct PathOfFile {
        std::string_view operator()(const QueuedFile& file) const { return file.path(); }
    };
    // The queued entries by path. The same path found twice in the store at
    // construction stays counted until each entry is removed.
    PathTable<QueuedFile, PathOfFile> queuedPaths_;
    std::unique_ptr<QueueJournal> journal_;
    std::function<void()> onQueued_;
    std::function<void(const std::string&)> onJournalWrite_;
};

// The decision of the shell file-creation handler: queue a created file only
// when its folder, after NULs and surrounding blanks are removed from the
// path, is one of the monitored directories (exact bytes; a trailing "/" on
// either side does not matter). Files in subfolders are not queued.
bool ShouldQueueCreatedFile(const std::string& path, const std::vector<std::string>& monitoredDirectories);

// The folder of a created file, ending in "/", as the handler queues it for
// the entry's third field.
std::string CreatedFileFolder(const std::string& path);

// Log lines of the shell activity handlers; none when the (first) path is
// blank once trimmed.
std::optional<std::string> FileCreatedLogLine(const std::string& path);
std::optional<std::string> FileDeletedLogLine(const std::string& path);
std::optional<std::string> DirectoryCreatedLogLine(const std::string& path);
std::optional<std::string> RenameLogLine(const std::string& oldPath, const std::string& newPath);
