/*
 * Writes each change of the file queue as one text line to a journal file and rebuilds the queue
 * from it at the next start. A line is a letter (Q queued, T taken, B moved back, R renamed, D
 * rows done, F finished, S stopped) followed by percent-encoded fields, appended one at a time.
 * JournaledEntries mirrors the live queue in memory, so the whole file can be written anew from
 * that state when it holds too many lines or after an append has failed. At start, readFile
 * replays every complete line into entries with their resume rows and finished times.
 * OpenQueueJournal keeps those whose file still exists and opens the journal, and RestoreQueue
 * queues them again. Changes recorded while the file is not open stay in memory until open()
 * writes the whole state.
 */
#include "core/watch/queue_journal.h"

#include "common/errors.h"
#include "core/watch/new_file_queue.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace {

// The steady clock is used, not the wall clock, so a change of the system time neither delays nor
// hurries the retry of a failed write.
std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file is written anew when it holds this many times more lines than
// the queue has entries, and at least this many lines.
constexpr std::size_t rewriteFactor = 4;
constexpr std::size_t rewriteMinimumLines = 1024;

// A blank separates fields and a line feed ends a line, so both must be encoded. So must '%'
// itself, every control byte and every byte from 0x7F up, which leaves only printable ASCII in the
// file.
bool mustEncode(unsigned char c)
{
    return c <= 0x20 || c == '%' || c >= 0x7F;
}

// Each such byte becomes '%' and two upper-case hex digits. For example, "a b" is written "a%20b"
// and "100%" is written "100%25".
std::string encodeField(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string field;
    field.reserve(bytes.size() + 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (mustEncode(c)) {
            field += '%';
            field += digits[c >> 4];
            field += digits[c & 0x0F];
        } else {
            field += ch;
        }
    }
    return field;
}

// Only upper-case digits are accepted, as encodeField writes them, so "%2a" makes the whole field
// unreadable.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The strict inverse of encodeField. A raw byte that should have been encoded, a '%' with fewer
// than two characters after it, or a bad hex digit rejects the field, and with it the whole line.
std::optional<std::string> decodeField(const std::string& field)
{
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c != '%') {
            if (mustEncode(c))
                return std::nullopt;
            bytes += field[i];
            continue;
        }
        // Example: "ab%4" has size 4 with '%' at i=2, and 2+2 >= 4 rejects it. "%41" passes
        // because 0+2 < 3.
        if (i + 2 >= field.size())
            return std::nullopt;
        const int high = hexValue(field[i + 1]);
        const int low = hexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// A line split at its blanks: its letter, then the decoded fields; nullopt
// when the line is not what the journal writes.
std::optional<std::vector<std::string>> partsOf(const std::string& line)
{
    // The line is split at every single blank, so two blanks in a row give an empty field; that is
    // how an empty message, path or extra reads back.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(' ', start);
        const std::string raw = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The letter is kept raw; only the fields after it are decoded.
        if (parts.empty()) {
            parts.push_back(raw);
        } else {
            auto field = decodeField(raw);
            if (!field)
                return std::nullopt;
            parts.push_back(std::move(*field));
        }
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string queuedLine(const QueuedFile& entry)
{
    return "Q " + encodeField(entry.message()) + ' ' + encodeField(entry.path()) + ' ' + encodeField(entry.extra())
        + '\n';
}

// The row is written as plain decimal, which numberOf reads back.
std::string rowsDoneLine(std::string_view path, int nextRow, const std::string& listKey)
{
    return "D " + encodeField(path) + ' ' + std::to_string(nextRow) + ' ' + encodeField(listKey) + '\n';
}

std::string finishedLine(std::string_view path, std::int64_t atNs)
{
    return "F " + encodeField(path) + ' ' + std::to_string(atNs) + '\n';
}

// A whole number of the journal's own writing; nullopt for anything else.
std::optional<std::int64_t> numberOf(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading '-', so it is refused here. Empty text, trailing characters and
    // overflow also give nullopt.
    if (text.empty() || text[0] == '-' || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// Replays the complete lines in order on an in-memory JournaledEntries, giving the queue as it
// stood after the last whole line. Lines with an unknown letter or the wrong number of fields, S
// lines among them, are skipped. F times go into `finished`.
std::vector<JournalEntry> replay(const std::string& content, std::unordered_map<std::string, std::int64_t>& finished)
{
    JournaledEntries state;
    struct Resume {
        int row;
        std::string listKey;
    };
    // For each path, the row its list reached and the key of that list. These are handed to
    // entries only at the end, so D lines for paths no longer queued fall away.
    std::unordered_map<std::string, Resume> resume;
    std::size_t start = 0;
    // Only lines ended by their line feed count: a kill may cut off the last.
    for (std::size_t end = content.find('\n'); end != std::string::npos; end = content.find('\n', start)) {
        const auto parts = partsOf(content.substr(start, end - start));
        start = end + 1;
        if (!parts)
            continue;
        const std::string& letter = (*parts)[0];
        if (letter == "Q" && parts->size() == 4) {
            // A new version of the file: its list starts from the top.
            state.queued(QueuedFile((*parts)[1], (*parts)[2], (*parts)[3]));
            resume.erase((*parts)[2]);
        } else if (letter == "T" && parts->size() == 2) {
            // A taken file's resume row goes with it, so a later Q of the same path starts at the
            // top.
            state.taken((*parts)[1]);
            resume.erase((*parts)[1]);
        } else if (letter == "B" && parts->size() == 2) {
            state.movedBack((*parts)[1]);
        } else if (letter == "R" && parts->size() == 5) {
            // The rename applies only when `from` was queued. Its resume row then moves to the new
            // path and replaces any row that path had.
            if (state.renamed((*parts)[1], QueuedFile((*parts)[2], (*parts)[3], (*parts)[4]))) {
                auto node = resume.extract((*parts)[1]);
                resume.erase((*parts)[3]);
                if (!node.empty()) {
                    node.key() = (*parts)[3];
                    resume.insert(std::move(node));
                }
            }
        } else if (letter == "D" && parts->size() == 4) {
            const auto row = numberOf((*parts)[2]);
            // Only rows from 1 to INT_MAX are kept; 0, negative numbers and larger values are
            // dropped.
            if (row && *row > 0 && *row <= std::numeric_limits<int>::max())
                resume[(*parts)[1]] = { static_cast<int>(*row), (*parts)[3] };
        } else if (letter == "F" && parts->size() == 3) {
            // A later F line for the same path overwrites the earlier time.
            if (const auto at = numberOf((*parts)[2]))
                finished[(*parts)[1]] = *at;
        }
    }
    // Each entry takes the resume of its path where one is known; the others keep JournalEntry's
    // defaults.
    std::vector<JournalEntry> entries = state.entries();
    for (JournalEntry& entry : entries) {
        if (const auto it = resume.find(entry.path); it != resume.end()) {
            entry.resumeRow = it->second.row;
            entry.listKey = it->second.listKey;
        }
    }
    return entries;
}

} // namespace

// Queuing a path again moves it to the back and leaves a hole where it was. The new number is
// firstNumber_ plus the entry's position counted from 1, so it is never 0, the value PathTable
// reads as an empty slot.
void JournaledEntries::queued(const QueuedFile& entry)
{
    takeOut(entry.path());
    order_.push_back(entry);
    index_.insert(firstNumber_ + order_.size());
    closeUp();
}

bool JournaledEntries::taken(std::string_view path)
{
    const bool found = takeOut(path);
    closeUp();
    return found;
}

bool JournaledEntries::movedBack(std::string_view path)
{
    std::uint64_t* number = index_.find(path);
    if (!number)
        return false;
    const std::uint64_t left = *number;
    // The copy is appended before the old slot is emptied. The index value is rewritten in place,
    // so the entry moves without an erase and an insert.
    order_.push_back(*slotOf(left));
    // The same path stays in the same slot of the index.
    *number = firstNumber_ + order_.size();
    *slotOf(left) = QueuedFile();
    closeUp();
    return true;
}

bool JournaledEntries::renamed(std::string_view from, const QueuedFile& entry)
{
    const std::uint64_t* number = index_.find(from);
    if (!number)
        return false;
    const std::uint64_t kept = *number;
    // The index entry of `from` is erased while its slot still holds `from`, since the index finds
    // a number's path through the slot. The number goes back in once the slot holds the new entry,
    // so the entry keeps its place in the order under its new name.
    index_.erase(from);
    // Another entry already under the new path is taken out, so that only one entry holds that
    // path.
    if (entry.path() != from)
        takeOut(entry.path());
    *slotOf(kept) = entry;
    index_.insert(kept);
    closeUp();
    return true;
}

// Leaves a hole where the entry of `path` was; numbers stay as they are
// until closeUp.
bool JournaledEntries::takeOut(std::string_view path)
{
    const std::uint64_t* number = index_.find(path);
    if (!number)
        return false;
    const std::uint64_t left = *number;
    // The index finds the path in its slot: the slot empties after.
    index_.erase(path);
    *slotOf(left) = QueuedFile();
    return true;
}

void JournaledEntries::closeUp()
{
    // Each hole popped from the front raises firstNumber_ by one, so the numbers still in the
    // index keep leading to their slots.
    while (!order_.empty() && !order_.front()) {
        order_.pop_front();
        ++firstNumber_;
    }
    // Compacts only past 64 slots with at least half of them holes. Example: with 100 slots and 40
    // live entries, 100 >= 80, so the 60 holes go and the live entries are numbered 1 to 40; with
    // 60 live entries nothing happens.
    if (order_.size() < 64 || order_.size() < 2 * index_.size())
        return;
    std::deque<QueuedFile> kept;
    for (QueuedFile& entry : order_)
        if (entry)
            kept.push_back(std::move(entry));
    order_.swap(kept);
    firstNumber_ = 0;
    // After compaction every old number would point at a wrong slot, so the index is rebuilt from
    // scratch.
    index_.clear();
    for (std::uint64_t number = 1; number <= order_.size(); ++number)
        index_.insert(number);
}

std::vector<JournalEntry> JournaledEntries::entries() const
{
    std::vector<JournalEntry> result;
    // Only message, path and extra are filled here; replay adds the resume rows.
    result.reserve(index_.size());
    forEach([&result](const QueuedFile& entry) {
        result.push_back({ std::string(entry.message()), std::string(entry.path()), std::string(entry.extra()) });
    });
    return result;
}

QueueJournal::QueueJournal(std::string filePath)
    : filePath_(std::move(filePath))
{
}

std::vector<JournalEntry> QueueJournal::readFile() const
{
    // Only a regular file of its own, never through a link, never a FIFO
    // or a device: whatever else stands at the journal's name could block
    // the start or fill memory; open() reports it and leaves it as it is.
    lastRun_ = {};
    UniqueFd fd;
    struct stat info { };
    // A file that fails to open or stat, or one larger than MaximumFileBytes, gives no entries and
    // leaves lastRun_ as just reset, marked unknown.
    if (openStateFile(filePath_, O_RDONLY, fd) != 0 || ::fstat(fd.get(), &info) != 0 || info.st_size > MaximumFileBytes)
        return {};
    lastRun_.known = true;
    // Only whole seconds of the last modification are kept.
    lastRun_.lastWrite = info.st_mtim.tv_sec;
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // A read error ends the loop as end of file does. What was read so far is still replayed,
        // and a cut-off last line is dropped there.
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // Counts only when the last whole line is exactly "S". For example, "S\n" and "...\nS\n"
    // count, while "XS\n" does not, and any line written after the S clears it.
    lastRun_.stopped = content.ends_with("S\n") && (content.size() == 2 || content[content.size() - 3] == '\n');
    return replay(content, lastRun_.finished);
}

void QueueJournal::open()
{
    file_.close();
    fileLines_ = 0;
    mustRewrite_ = false;
    // Nothing queued, the usual start: the file is emptied where it stands,
    // which costs no flush to the disk before monitoring can begin.
    if (live_.size() == 0 && finished_.empty() && file_.openEmptied(filePath_) == 0)
        return;
    // Otherwise the live entries and finished times replace the file in one atomic write that
    // refuses a link at the name, and the file is then opened for appending.
    const std::string content = contentOfRewrite();
    writeFileAtomically(filePath_, content, LinkPolicy::Refuse);
    if (const int error = file_.open(filePath_))
        throw EFCreateError(fileCreateMessage(filePath_, errorText(error)));
    // The line count starts from the rewritten content, so the rewrite threshold in write() is
    // measured from here.
    fileLines_ = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    mustRewrite_ = false;
    lastError_.clear();
}

std::string QueueJournal::contentOfRewrite() const
{
    std::string content;
    // Each Q line is followed by its D line, because replay's Q clears that path's resume row; a D
    // before the Q would be lost.
    live_.forEach([&](const QueuedFile& entry) {
        content += queuedLine(entry);
        if (const auto it = resume_.find(std::string(entry.path())); it != resume_.end())
            content += rowsDoneLine(entry.path(), it->second.row, it->second.listKey);
    });
    for (const auto& [path, atNs] : finished_)
        content += finishedLine(path, atNs);
    return content;
}

std::string QueueJournal::recordQueued(const QueuedFile& entry)
{
    live_.queued(entry);
    // A new version of the file starts its list from the top, as a Q line does in replay.
    resume_.erase(std::string(entry.path()));
    return write(queuedLine(entry));
}

std::string QueueJournal::recordQueued(const JournalEntry& entry)
{
    // A restored entry writes its Q line, then its D line when a row was reached; the first
    // failure is the one returned.
    std::string error = recordQueued(QueuedFile(entry.message, entry.path, entry.extra));
    if (entry.resumeRow > 0) {
        const std::string more = recordRowsDone(entry.path, entry.resumeRow, entry.listKey);
        if (error.empty())
            error = more;
    }
    return error;
}

std::string QueueJournal::recordTaken(const std::string& path)
{
    resume_.erase(path);
    // A path the journal does not hold writes nothing and returns an empty text.
    return live_.taken(path) ? write("T " + encodeField(path) + '\n') : std::string();
}

std::string QueueJournal::recordRowsDone(const std::string& path, int nextRow, const std::string& listKey)
{
    // Rows are kept only for paths the journal holds; other paths write nothing.
    if (!live_.contains(path))
        return {};
    resume_[path] = { nextRow, listKey };
    return write(rowsDoneLine(path, nextRow, listKey));
}

std::string QueueJournal::recordFinished(const std::string& path, std::int64_t atNs)
{
    // Times are kept in arrival order and dropped from the front while older than FinishedKeptNs
    // before atNs. Dropping stops at the first time inside that window.
    while (!finished_.empty() && finished_.front().second < atNs - FinishedKeptNs)
        finished_.pop_front();
    finished_.emplace_back(path, atNs);
    return write(finishedLine(path, atNs));
}

std::string QueueJournal::recordStopped()
{
    // readFile takes a final S line as a sign that the last run stopped in order.
    return write("S\n");
}

std::string QueueJournal::recordMovedBack(const std::string& path)
{
    return live_.movedBack(path) ? write("B " + encodeField(path) + '\n') : std::string();
}

std::string QueueJournal::recordRenamed(const std::string& from, const QueuedFile& entry)
{
    if (!live_.renamed(from, entry))
        return {};
    // The resume row follows the entry to its new path, as in replay.
    if (auto node = resume_.extract(from); !node.empty()) {
        node.key() = std::string(entry.path());
        resume_.insert(std::move(node));
    }
    return write("R " + encodeField(from) + ' ' + encodeField(entry.message()) + ' ' + encodeField(entry.path()) + ' '
        + encodeField(entry.extra()) + '\n');
}

std::string QueueJournal::write(const std::string& line)
{
    // While the file is not open and no rewrite is owed, a change updates only the memory; the
    // next open() writes it with everything else.
    if (!file_.isOpen() && !mustRewrite_)
        return {};
    if (!mustRewrite_) {
        if (const int error = file_.append(line)) {
            // The file may end in part of the line now; the whole file is
            // written anew once it can be.
            mustRewrite_ = true;
            lastError_ = fileCreateMessage(filePath_, error);
            lastFailureMs_ = steadyMilliseconds();
            return lastError_;
        }
        // Only lines appended since the last rewrite are counted, and a rewrite resets the count.
        ++fileLines_;
        // Example: with 100 live entries and 50 finished times, the bar is max(1024, 600) = 1024
        // lines; with 1000 live entries and none finished, it is 4000.
        if (fileLines_ < rewriteMinimumLines || fileLines_ < rewriteFactor * (live_.size() + finished_.size()))
            return {};
        return rewrite();
    }
    // A full disk: building and trying the whole file for every change would
    // cost more the longer the queue; the change waits in memory instead.
    return retryIfDue();
}

std::string QueueJournal::retryIfDue()
{
    // Returns the last error until retryMs_ milliseconds have passed since the failure, then tries
    // a full rewrite.
    if (!mustRewrite_)
        return {};
    if (steadyMilliseconds() - lastFailureMs_ < retryMs_)
        return lastError_;
    return rewrite();
}

std::string QueueJournal::rewrite()
{
    // Counts every try, failed ones included.
    ++rewrites_;
    try {
        open();
    } catch (const EStreamError& error) {
        file_.close();
        mustRewrite_ = true;
        lastError_ = error.what();
        lastFailureMs_ = steadyMilliseconds();
        return lastError_;
    }
    return {};
}

RestoredJournal OpenQueueJournal(
    NewFileQueue& queue, const std::string& journalPath, const std::function<bool(const JournalEntry&)>& keep)
{
    RestoredJournal restored;
    // Attaching a journal records the entries already in the queue's store into it.
    if (!queue.journal())
        queue.attachJournal(std::make_unique<QueueJournal>(journalPath));
    QueueJournal& journal = *queue.journal();
    // A journal that is already open was restored before: nothing is read and `opened` stays
    // false.
    if (journal.isOpen())
        return restored;
    restored.opened = true;
    for (const JournalEntry& entry : journal.readFile()) {
        // Entries whose path is no longer a regular file are dropped without being counted; only
        // refusals by `keep` are counted.
        if (!isRegularFile(entry.path))
            continue;
        if (keep && !keep(entry)) {
            ++restored.refused;
            continue;
        }
        // The journal is not open here, so these records reach the file at the latest through the
        // open() below, which writes the whole state.
        journal.recordQueued(entry);
        restored.entries.push_back(entry);
    }
    try {
        // An open failure is kept as text, so the read entries still reach the caller.
        journal.open();
    } catch (const std::exception& e) {
        restored.openError = e.what();
    }
    return restored;
}

void RestoreQueue(NewFileQueue& queue, const std::string& journalPath)
{
    const RestoredJournal restored = OpenQueueJournal(queue, journalPath);
    std::exception_ptr logError;
    for (const JournalEntry& entry : restored.entries) {
        try {
            // QueueNewFile skips paths the store already holds, so an entry restored earlier is
            // not queued twice.
            queue.QueueNewFile(entry.message, entry.path, entry.extra);
        } catch (const std::exception&) {
            // Only the first error is kept, and the remaining entries are still queued.
            if (!logError)
                logError = std::current_exception();
        }
    }
    // With every entry queued, an open failure is raised before any queuing error.
    if (!restored.openError.empty())
        throw EFCreateError(restored.openError);
    if (logError)
        std::rethrow_exception(logError);
}

std::string ActionListKey(const std::vector<std::string>& rows)
{
    // FNV-1a over the rows and their ends: the same on every machine and in
    // every build, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 1099511628211ULL;
    };
    for (const std::string& row : rows) {
        for (const char c : row)
            add(static_cast<unsigned char>(c));
        // Each row ends in a line feed, so row borders count: ["ab"] hashes "ab\n" and ["a","b"]
        // hashes "a\nb\n", giving two keys.
        add('\n');
    }
    static const char digits[] = "0123456789abcdef";
    std::string key(16, '0');
    // The digits are lower-case hex, most significant first, with leading zeros kept, so every key
    // is 16 characters long.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        key[static_cast<std::size_t>(i)] = digits[hash & 0xF];
    return key;
}
