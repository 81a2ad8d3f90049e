#pragma once

#include "core/watch/path_table.h"
#include "core/watch/queued_file.h"
#include "platform/append_file.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class NewFileQueue;

// The journal's file name, in the settings folder.
inline constexpr const char* QueueJournalFileName = "KirvoQueue.jnl";

// One queued file as the journal keeps it: the three fields of its entry.
struct JournalEntry {
    std::string message;
    std::string path;
    std::string extra;
    // For a file whose list was cut: the row it goes on from (the rows
    // before it ran), and the key of the list they belong to.
    int resumeRow = 0;
    std::string listKey {};
    bool operator==(const JournalEntry&) const = default;
};

// A short key of an action list's rows, so that a list cut in one run goes
// on in the next only when its rows are the same.
std::string ActionListKey(const std::vector<std::string>& rows);

// Queued entries in queue order, found by path. The entries are the
// queue's own (shared, not copied); an entry that leaves its place leaves a
// hole, and the holes are closed up once they outnumber the entries. So a
// long queue costs the journal two small slots per file.
class JournaledEntries {
public:
    JournaledEntries() = default;
    JournaledEntries(const JournaledEntries&) = delete;
    JournaledEntries& operator=(const JournaledEntries&) = delete;

    // Appends the entry; an entry with the same path leaves its place.
    void queued(const QueuedFile& entry);
    // False when the path is not queued.
    bool taken(std::string_view path);
    bool movedBack(std::string_view path);
    // The entry of `from` becomes `entry` in its place; an entry of
    // entry.path leaves its own. False when `from` is not queued.
    bool renamed(std::string_view from, const QueuedFile& entry);
    std::vector<JournalEntry> entries() const;
    // Calls `f` with every entry, in order.
    template <typename F> void forEach(F f) const
    {
        for (const QueuedFile& entry : order_)
            if (entry)
                f(entry);
    }
    std::size_t size() const { return index_.size(); }
    bool contains(std::string_view path) const { return index_.contains(path); }

private:
    // The index holds an entry's number in order plus one (zero is an empty
    // slot) and finds its path in order_.
    struct PathAt {
        const JournaledEntries* entries;
        std::string_view operator()(std::uint64_t number) const
        {
            return entries->order_[number - 1 - entries->firstNumber_].path();
        }
    };
    QueuedFile* slotOf(std::uint64_t number) { return &order_[number - 1 - firstNumber_]; }
    bool takeOut(std::string_view path);
    void closeUp();

    std::deque<QueuedFile> order_;
    // The number of order_.front(); numbers only grow until closeUp.
    std::uint64_t firstNumber_ = 0;
    PathTable<std::uint64_t, PathAt> index_ { PathAt { this } };
};

// The queue's journal: a file beside the settings to which every change of
// the queue is appended as one line, so that the queued files outlive a
// crash or a kill. Lines are "Q <message> <path> <extra>" (queued),
// "T <path>" (taken off), "B <path>" (moved behind the others),
// "R <path> <message> <new path> <extra>" (the file was renamed; its entry
// keeps its place under the new name), "D <path> <row> <list key>" (the rows
// of the file's list before <row> have run), "F <path> <time>" (the file's
// list ran to its end at <time>, nanoseconds since 1970) and "S"
// (monitoring stopped as asked, the last line of a clean run); each field
// is percent-encoded (every byte up to the blank, "%", 0x7F and every byte
// from 0x80 up is "%XX"), so a field holds every byte of a path and never a
// blank or a line break, and no name can forge a line. A last line without
// its line feed was cut off by a kill and does not count.
//
// The journal keeps the queued entries in memory as well; when the file
// holds far more lines than that, it is written anew holding just them.
class QueueJournal {
public:
    explicit QueueJournal(std::string filePath);

    const std::string& filePath() const { return filePath_; }

    // The entries the journal file holds, oldest first; none when there is
    // no file, or what is there is no regular file of at most
    // MaximumFileBytes. Lines that cannot be read are skipped.
    std::vector<JournalEntry> readFile() const;
    static constexpr long long MaximumFileBytes = 512LL << 20;

    // What the file told, at the last readFile, of the run that wrote it.
    struct LastRun {
        bool known = false; // a journal file was there
        bool stopped = false; // it ended with Stop
        std::int64_t lastWrite = 0; // seconds since the epoch of its last write
        // Files whose lists ran to their end lately, with the moment each
        // ended (nanoseconds since 1970).
        std::unordered_map<std::string, std::int64_t> finished;
    };
    const LastRun& lastRun() const { return lastRun_; }
    // Records that monitoring stopped as asked ("S"), so the next start knows
    // the run ended cleanly. Returns the message of a failed write.
    std::string recordStopped();

    // Replaces the file with the entries in memory and keeps it open for
    // appending. Raises EFCreateError naming the file.
    void open();
    bool isOpen() const { return file_.isOpen(); }

    // Record a change of the queue: in memory always, in the file once it is
    // open. Each returns the message of a failed write (naming the file and
    // the system's reason), empty on success; after a failure the next
    // change writes the whole file anew.
    std::string recordQueued(const QueuedFile& entry);
    std::string recordQueued(const JournalEntry& entry);
    std::string recordTaken(const std::string& path);
    std::string recordMovedBack(const std::string& path);
    std::string recordRenamed(const std::string& from, const QueuedFile& entry);
    // The rows of `path`'s list before `nextRow` have run; `listKey` is the
    // list's ActionListKey. Nothing when the path is not journaled.
    std::string recordRowsDone(const std::string& path, int nextRow, const std::string& listKey);
    // The list of `path` ran to its end at `atNs` (nanoseconds since 1970).
    // Kept across rewrites for FinishedKeptNs, which is longer than the
    // catch-up after a crash looks back.
    std::string recordFinished(const std::string& path, std::int64_t atNs);
    static constexpr std::int64_t FinishedKeptNs = 10LL * 1000000000;
    // While the file cannot be written, changes are recorded in memory and
    // the whole file is tried again at most every `ms` (by default
    // DefaultRetryMs), at a change or by retryIfDue().
    static constexpr std::int64_t DefaultRetryMs = 2000;
    void setRetryMs(std::int64_t ms) { retryMs_ = ms; }
    // Writes the file anew when an earlier write failed and the time has
    // come; the failure's message, or empty.
    std::string retryIfDue();
    bool failing() const { return mustRewrite_; }
    // Times the whole file was written anew or tried.
    std::size_t rewrites() const { return rewrites_; }

    // Lines the file holds, and entries queued.
    std::size_t fileLines() const { return fileLines_; }
    std::size_t size() const { return live_.size(); }

private:
    std::string write(const std::string& line);
    std::string rewrite();
    std::string contentOfRewrite() const;

    struct Resume {
        int row = 0;
        std::string listKey;
    };

    std::string filePath_;
    JournaledEntries live_;
    AppendFile file_;
    std::size_t fileLines_ = 0;
    bool mustRewrite_ = false;
    std::string lastError_;
    std::int64_t lastFailureMs_ = 0;
    std::int64_t retryMs_ = DefaultRetryMs;
    std::size_t rewrites_ = 0;
    // Resume points of journaled files whose lists were cut.
    std::unordered_map<std::string, Resume> resume_;
    // Lists that ended lately, oldest first.
    std::deque<std::pair<std::string, std::int64_t>> finished_;
    mutable LastRun lastRun_;
};

// What the journal of the last run left to queue again.
struct RestoredJournal {
    bool opened = false; // false: the journal was open already this run
    std::vector<JournalEntry> entries; // in queue order
    std::size_t refused = 0; // entries `keep` turned away
    std::string openError; // why the journal could not be written; empty when it was
};

// Takes the queue's journal at `journalPath` into use, once per run: gives
// `queue` a journal when it has none, reads the file (its lastRun() then
// tells how the last run ended), keeps the entries whose path is still a
// regular file and that `keep` accepts, records them, and writes the journal
// anew and keeps it open, all before anything is logged. The caller queues
// the entries again through QueueNewFile, so the log lines and the duplicate
// rule hold. Once the journal is open this does nothing more.
RestoredJournal OpenQueueJournal(
    NewFileQueue& queue, const std::string& journalPath, const std::function<bool(const JournalEntry&)>& keep = {});

// OpenQueueJournal, then every kept entry queued again. An error of the log
// or of opening the journal is raised after every entry is queued.
void RestoreQueue(NewFileQueue& queue, const std::string& journalPath);
