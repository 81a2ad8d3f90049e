/*
 * Decides when a queued file may go to the action list by combining the kernel's write and close
 * reports with a writer check and timings. readChanges folds each report into files_, a table per
 * folder key of FileRecord entries by name, and then tells the listener. verdict joins that
 * record, the writer check and the file's identity into Ready, Writing or Settling. nextReady
 * walks the queue once, moving files that must wait to the back and handing one on once it is
 * ready or has waited past the limit. Until setFolders or readChangesAsTheyCome creates watch_,
 * readChanges and refresh do nothing and no folder counts as watched.
 */
#include "core/watch/write_wait.h"

#include "core/watch/new_file_queue.h"
#include "platform/write_watch.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// Folders that could not be watched are tried again this often.
constexpr std::int64_t rewatchIntervalMs = 1000;

// Everything before the last slash: "/data/in/x.txt" gives "/data/in", "/x" gives "/", and a key
// without a slash gives an empty folder.
std::string folderOf(const std::string& key)
{
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : key.substr(0, slash);
}

// Everything after the last slash, or the whole key when there is none; the view points into
// `key`, so it is valid only while `key` lives.
std::string_view nameOf(const std::string& key)
{
    const std::size_t slash = key.rfind('/');
    return std::string_view(key).substr(slash == std::string::npos ? 0 : slash + 1);
}

} // namespace

// The name's bytes follow the Block directly in the same allocation, with no terminator; nameSize
// alone gives their length.
WriteWait::FileRecord::FileRecord(std::string_view name)
{
    void* memory = ::operator new(sizeof(Block) + name.size());
    // The Block is built with placement new, its state value-initialized to the FileState defaults
    // (NotYet, no identity, Unknown).
    block_ = new (memory) Block { {}, static_cast<std::uint32_t>(name.size()) };
    if (!name.empty())
        std::memcpy(static_cast<char*>(memory) + sizeof(Block), name.data(), name.size());
}

// A moved-from record holds null and frees nothing; the Block needs an explicit destructor call
// because placement new built it, and that call also frees any seen identity.
WriteWait::FileRecord::~FileRecord()
{
    if (block_) {
        block_->~Block();
        ::operator delete(block_);
    }
}

std::string_view WriteWait::FileRecord::name() const
{
    // block_ + 1 is the first byte past the Block, where the constructor copied the name.
    return { reinterpret_cast<const char*>(block_ + 1), block_->nameSize };
}

// Two lookups, folder key then name; either miss gives null.
WriteWait::FileState* WriteWait::stateOf(const std::string& key)
{
    const auto folder = files_.find(folderOf(key));
    if (folder == files_.end())
        return nullptr;
    FileRecord* record = folder->second.find(nameOf(key));
    return record ? &record->state() : nullptr;
}

WriteWait::FileState& WriteWait::stateFor(const std::string& key)
{
    if (FileState* state = stateOf(key))
        return *state;
    // An existing state is found first so it is never replaced; otherwise the folder's table is
    // made on demand and a record with the default state is added.
    return files_[folderOf(key)].insert(FileRecord(nameOf(key))).state();
}

void WriteWait::forget(const std::string& key)
{
    // Only the file's record goes; the folder's table stays in files_ even when it empties, and an
    // unknown key changes nothing.
    if (const auto folder = files_.find(folderOf(key)); folder != files_.end())
        folder->second.erase(nameOf(key));
}

WriteWait::WriteWait(WriterCheck writers, Clock clock)
    : writers_(std::move(writers))
    , clock_(std::move(clock))
{
}

WriteWait::~WriteWait() = default;

std::int64_t WriteWait::steadyClock()
{
    // Milliseconds from an unspecified steady epoch; only differences between two readings mean
    // anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WriteWait::setFolders(const std::vector<std::string>& folders)
{
    if (!watch_)
        watch_ = std::make_unique<WriteWatch>();
    // Reports already queued are applied and told under the old folder set before the watch
    // changes.
    readChanges();
    watch_->setFolders(folders);
    std::unordered_set<std::string> keys;
    for (const std::string& folder : folders)
        keys.insert(WriteWatch::folderKey(folder));
    // Keys go through folderKey, the same form files_ is keyed by, so state of every folder no
    // longer listed is dropped.
    std::erase_if(files_, [&](const auto& entry) { return keys.count(entry.first) == 0; });
    // Stamping now makes the first retry of unwatchable folders wait a full interval.
    lastRewatch_ = clock_();
}

void WriteWait::readChangesAsTheyCome()
{
    if (!watch_)
        watch_ = std::make_unique<WriteWatch>();
    // A second call, or a watch without a descriptor, adds no notifier; the notifier is a member,
    // so the captured `this` outlives every activation.
    if (notifier_ || watch_->fd() < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(watch_->fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readChanges(); });
}

void WriteWait::readChanges()
{
    if (!watch_)
        return;
    const std::vector<WriteWatch::Report> reports = watch_->readReports();
    if (reports.empty())
        return;
    // Every report of one read gets the same time.
    const std::int64_t now = clock_();
    for (const WriteWatch::Report& report : reports) {
        switch (report.kind) {
        case WriteWatch::Kind::Written:
            // A write replaces the whole state, dropping any seen identity, so quiet timing counts
            // from this report.
            stateFor(report.path) = FileState { now, nullptr, Writer::Writing };
            break;
        case WriteWatch::Kind::Closed:
        case WriteWatch::Kind::MovedIn:
            // A rename into the folder is how most programs deliver a file
            // they have finished.
            stateFor(report.path) = FileState { now, nullptr, Writer::Closed };
            break;
        case WriteWatch::Kind::Renamed:
            // A known file's state follows it to the new name; with nothing known of the old name,
            // whatever was known under the new name is dropped.
            if (FileState* state = stateOf(report.path)) {
                // Moved out first because forget destroys the record that holds *state.
                FileState moved = std::move(*state);
                forget(report.path);
                stateFor(report.newPath) = std::move(moved);
            } else {
                forget(report.newPath);
            }
            break;
        case WriteWatch::Kind::Gone:
            forget(report.path);
            break;
        case WriteWatch::Kind::Lost:
            // Here the path is a folder key: every file state of that folder goes at once.
            files_.erase(report.path);
            break;
        }
    }
    if (!onReport_)
        return;
    // Reports are queued before telling, so a read started from inside the listener only appends
    // and returns while this loop tells them in order.
    toTell_.insert(toTell_.end(), reports.begin(), reports.end());
    if (telling_)
        return;
    telling_ = true;
    // The listener may ask about files, which reads the reports again.
    while (!toTell_.empty()) {
        // Taken off the queue before the call, so no report is told twice, even when the listener
        // throws.
        const WriteWatch::Report report = std::move(toTell_.front());
        toTell_.pop_front();
        try {
            onReport_(report);
        } catch (...) {
            // After a throw the untold reports are dropped and the guard cleared, so a later read
            // tells again.
            toTell_.clear();
            telling_ = false;
            throw;
        }
    }
    telling_ = false;
}

void WriteWait::refresh()
{
    if (!watch_)
        return;
    readChanges();
    const std::int64_t now = clock_();
    // Rewatching is throttled: last at 10000, asked at 10400 gives 400 < 1000 and skips; at 11000
    // it runs, and folders still lost lose their file states.
    if (lastRewatch_ && now - *lastRewatch_ < rewatchIntervalMs)
        return;
    lastRewatch_ = now;
    for (const WriteWatch::Report& lost : watch_->rewatch())
        files_.erase(lost.path);
}

WriteWait::Verdict WriteWait::verdict(const std::string& path, std::int64_t& settleMs)
{
    settleMs = 0;
    const std::string key = WriteWatch::folderKey(path);
    const std::optional<FileIdentity> identity = openedFileIdentity(path);
    if (!identity) {
        // A file that cannot be opened is Ready and forgotten; the action list meets the failure.
        forget(key);
        return Verdict::Ready;
    }
    const std::int64_t now = clock_();
    FileState& state = stateFor(key);
    // A writer seen bumps quietSince, so settling restarts after the writer goes.
    const Writers writers = writers_(path);
    if (writers == Writers::Some) {
        state.quietSince = now;
        return Verdict::Writing;
    }
    const bool watched = watch_ && watch_->seesEverything(folderOf(key));
    // Report-based knowledge counts only where the watch sees the folder fully; elsewhere the
    // writer is Unknown.
    Writer writer = watched ? state.writer : Writer::Unknown;
    // A check that sees every writer and finds none is the surer answer.
    if (writers == Writers::None)
        writer = Writer::Closed;
    if (writer == Writer::Writing)
        return Verdict::Writing;
    // The first look stores the identity; timing restarts when the identity differs from the last
    // look, or on a first look with no report time, but a first look keeps a time a report set.
    if (!state.seen || *state.seen != *identity) {
        if (state.seen || state.quietSince == FileState::NotYet)
            state.quietSince = now;
        state.seen = std::make_unique<FileIdentity>(*identity);
    }
    // With settle 0 and unseen 5000: a Closed file needs 0 and is Ready at once; an Unknown file
    // first seen at 1000 is Settling at 4000 (3000 < 5000) and Ready at 6000.
    settleMs = writer == Writer::Closed ? settleMs_ : std::max(settleMs_, unseenMs_);
    if (settleMs <= 0 || now - state.quietSince >= settleMs)
        return Verdict::Ready;
    return Verdict::Settling;
}

std::string WriteWait::waitLine(Verdict verdict, std::int64_t settleMs, const std::string& path)
{
    if (verdict == Verdict::Writing)
        return "File is still being written, waiting : " + path;
    // Rounds up to whole seconds: 1500 ms reads "2 s", 0 reads "0 s".
    return "Waiting until the file stays unchanged for " + std::to_string((settleMs + 999) / 1000) + " s : " + path;
}

void WriteWait::handOn(const std::string& path)
{
    waitingSince_.erase(path);
    // What was learnt by looking at a file that no report covers is of no
    // use once it is handed on.
    const std::string key = WriteWatch::folderKey(path);
    // Records made only by verdict, with no report behind them, are dropped so files_ keeps only
    // what reports cover.
    if (const FileState* state = stateOf(key); state && state->writer == Writer::Unknown)
        forget(key);
}

std::optional<std::string> WriteWait::nextReady(NewFileQueue& queue, const LogFunction& log)
{
    refresh();
    // The count is fixed at the start, so each entry is tried at most once per call even as
    // entries move.
    for (std::size_t tried = 0, count = queue.size(); tried < count; ++tried) {
        const std::string path = queue.firstPath();
        const auto waiting = waitingSince_.find(path);
        std::int64_t settleMs = 0;
        // A limit of zero or less skips the check and hands on every file.
        const Verdict v = limitMs_ <= 0 ? Verdict::Ready : verdict(path, settleMs);
        // The limit is measured from the first wait, so a file is never forced on the pass that
        // first finds it waiting; with 10 minutes, one waiting since 0 goes at 600000 whatever its
        // verdict.
        if (v == Verdict::Ready || (waiting != waitingSince_.end() && clock_() - waiting->second >= limitMs_)) {
            handOn(path);
            return path;
        }
        queue.moveFirstToBack();
        // Only the first wait is stamped and logged; later passes keep the stamp.
        if (waiting == waitingSince_.end()) {
            waitingSince_.emplace(path, clock_());
            log(waitLine(v, settleMs, path));
        }
    }
    return std::nullopt;
}

bool WriteWait::firstIsReady(const NewFileQueue& queue)
{
    if (queue.empty())
        return false;
    if (limitMs_ <= 0)
        return true;
    refresh();
    std::int64_t settleMs = 0;
    // A file past its limit is not counted ready here; only nextReady hands such files on. verdict
    // still updates the file's state.
    return verdict(queue.firstPath(), settleMs) == Verdict::Ready;
}
