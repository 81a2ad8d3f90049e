#pragma once

#include "core/watch/path_table.h"
#include "platform/file_system.h"
#include "platform/write_watch.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class NewFileQueue;
class QSocketNotifier;

// Keeps files that are still being written away from the action list: a copy
// or move of a half-written file would hand on a part of it, and delete the
// rest with the source.
//
// A file in a watched folder counts as being written from its creation or
// its latest change until the kernel reports that it was closed after
// writing, whoever writes it. A lease or /proc check that sees a writer
// overrules that, and one that sees none where it sees every writer ends a
// wait that no close report ended (a file cut short with truncate(2), made
// by a hard link). Where nothing can tell (another user's writer seen by an
// ordinary user, with the folder not watched, reports lost, a network file
// system), a file is ready only once its size and modification time have
// stayed the same for the unseen-writer time. With a settle time set, every
// file also waits until it has stayed unchanged that long since its last
// close, for writers that close and reopen a file between appends.
class WriteWait {
public:
    using WriterCheck = std::function<Writers(const std::string& path)>;
    // Milliseconds of a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    using LogFunction = std::function<void(const std::string&)>;

    static constexpr int DefaultLimitMinutes = 10;
    static constexpr int DefaultSettleSeconds = 0;
    static constexpr int DefaultUnseenWriterSeconds = 5;

    explicit WriteWait(WriterCheck writers = writersOf, Clock clock = steadyClock);
    ~WriteWait();
    WriteWait(const WriteWait&) = delete;
    WriteWait& operator=(const WriteWait&) = delete;

    // How long a file may be waited for before it is handed on anyway; the
    // action list then meets it as it is. Zero never waits at all.
    void setLimitMinutes(int minutes) { limitMs_ = static_cast<std::int64_t>(minutes) * 60000; }
    // How long a file must stay unchanged after its last close; zero hands
    // it on at its close.
    void setSettleSeconds(int seconds) { settleMs_ = static_cast<std::int64_t>(seconds) * 1000; }
    // How long a file must stay unchanged where no writer can be seen.
    void setUnseenWriterSeconds(int seconds) { unseenMs_ = static_cast<std::int64_t>(seconds) * 1000; }

    // Watches these folders (the monitored ones) for writes and closes from
    // now on; a folder that cannot be watched yet is tried again about once a
    // second while files are asked about.
    void setFolders(const std::vector<std::string>& folders);

    // Reads what the kernel has reported about the watched folders so far.
    // nextReady and firstIsReady read it first themselves.
    void readChanges();

    // From now on reads the reports as they come, through a socket notifier
    // on the calling thread's event loop. Without it, a burst of writes
    // between two reads may overflow the kernel's queue, which costs the
    // files in it their close reports: they then wait the unseen-writer time.
    void readChangesAsTheyCome();

    // The path of the first queued file that may be handled now, which is
    // then the queue's first entry; nullopt when none may. Entries of files
    // still being written move behind the others, and the first time a file
    // waits, `log` gets "File is still being written, waiting : " + path (or,
    // waiting for it to stay unchanged, "Waiting until the file stays
    // unchanged for N s : " + path). A file that is gone is ready: the action
    // list reports what it cannot do.
    std::optional<std::string> nextReady(NewFileQueue& queue, const LogFunction& log);

    // Whether the queue's first file may be handled now, without moving or
    // logging anything: for acting on it at once, between ticks.
    bool firstIsReady(const NewFileQueue& queue);

    // Told every report of the watched folders, in order, once it has been
    // taken into account here: files closed, moved in and renamed are how
    // the monitor learns of new files in every folder at once. A report
    // read while one is being told waits for it, so they never overtake.
    void setOnReport(std::function<void(const WriteWatch::Report&)> onReport) { onReport_ = std::move(onReport); }

    // Forgets every waiting file, as at the start of monitoring.
    void reset() { waitingSince_.clear(); }

    static std::int64_t steadyClock();

private:
    enum class Writer { Unknown, Writing, Closed };
    enum class Verdict { Ready, Writing, Settling };
    // What is known of one file of a watched folder, from the kernel's
    // reports and from looking at the file.
    struct FileState {
        static constexpr std::int64_t NotYet = INT64_MIN;
        // When the file last changed as far as is known; NotYet until then.
        std::int64_t quietSince = NotYet;
        // Only for files that have been looked at, which are few.
        std::unique_ptr<FileIdentity> seen;
        Writer writer = Writer::Unknown;
    };
    // A file's state with its name in one allocation: a burst of a hundred
    // thousand closed files costs one small block each.
    class FileRecord {
    public:
        FileRecord() = default;
        explicit FileRecord(std::string_view name);
        FileRecord(FileRecord&& other) noexcept
            : block_(std::exchange(other.block_, nullptr))
        {
        }
        FileRecord& operator=(FileRecord&& other) noexcept
        {
            std::swap(block_, other.block_);
            return *this;
        }
        ~FileRecord();
        explicit operator bool() const { return block_ != nullptr; }
        std::string_view name() const;
        FileState& state() { return block_->state; }

    private:
        struct Block {
            FileState state;
            std::uint32_t nameSize;
        };
        Block* block_ = nullptr;
    };
    struct NameOf {
        std::string_view operator()(const FileRecord& record) const { return record.name(); }
    };
    using FolderFiles = PathTable<FileRecord, NameOf>;

    // Whether `path` may be handled now; `settleMs` is how long it must
    // stay unchanged.
    Verdict verdict(const std::string& path, std::int64_t& settleMs);
    // The state of the file at `key` (a folder key and a name); null when
    // nothing is known.
    FileState* stateOf(const std::string& key);
    FileState& stateFor(const std::string& key);
    void forget(const std::string& key);
    void refresh();
    void handOn(const std::string& path);
    static std::string waitLine(Verdict verdict, std::int64_t settleMs, const std::string& path);

    WriterCheck writers_;
    Clock clock_;
    std::int64_t limitMs_ = static_cast<std::int64_t>(DefaultLimitMinutes) * 60000;
    std::int64_t settleMs_ = static_cast<std::int64_t>(DefaultSettleSeconds) * 1000;
    std::int64_t unseenMs_ = static_cast<std::int64_t>(DefaultUnseenWriterSeconds) * 1000;
    std::unordered_map<std::string, std::int64_t> waitingSince_;
    // What is known of the files of each watched folder, by name.
    std::unordered_map<std::string, FolderFiles> files_;
    std::unique_ptr<WriteWatch> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<std::int64_t> lastRewatch_;
    std::function<void(const WriteWatch::Report&)> onReport_;
    std::deque<WriteWatch::Report> toTell_;
    bool telling_ = false;
};
