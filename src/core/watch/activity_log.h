#pragma once

#include "platform/file_system.h"

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The memo that shows the activity log: the window's log memo, or a fake.
class LogMemo {
public:
    virtual ~LogMemo() = default;
    // Adds `line` as the new last line; a memo with a line limit lets its
    // oldest line go once it holds more, which is no change elsewhere.
    virtual void appendLine(const std::string& line) = 0;
    // Keeps at most the latest `lines` lines from now on. A memo that keeps
    // every line ignores it.
    virtual void setLineLimit(std::size_t /*lines*/) { }
    // Every line of the memo, in order.
    virtual std::vector<std::string> lines() const = 0;
    // True when the memo changed in any other way than appendLine (cleared,
    // edited by the user) since the last clearChangedElsewhere().
    virtual bool changedElsewhere() const = 0;
    virtual void clearChangedElsewhere() = 0;
    // Shows at once what the memo holds back to show later, if anything.
    virtual void flush() { }
    // Hands back room the memo keeps beyond its lines, if any; after a
    // burst of lines.
    virtual void compact() { }
    // "Clear Log": drops every line, also those held back to be shown
    // later, and counts as changed elsewhere.
    virtual void clear() = 0;
};

// The one logging operation. Each line goes to the memo and to the log file,
// each ended by CR LF. Control characters of a message are shown escaped
// (EscapeLogText), so one message is always one line. While the file still
// holds what was last written, a line is appended, so the file keeps every
// line even where the memo keeps only the latest ones; after the memo changed
// otherwise (cleared, edited), or when the file was changed by someone else,
// the file is written anew with the memo's lines.
class ActivityLog {
public:
    using Clock = std::function<QDateTime()>;

    ActivityLog(LogMemo& memo, std::string filePath, Clock clock = &QDateTime::currentDateTime);

    // Adds the line; raises EFCreateError naming the file when the file
    // cannot be written (the memo has the line by then). After a failure
    // the file is tried again only once RetryAfterFailureMs have passed:
    // lines meanwhile go to the memo only, and the next try appends them
    // (those the memo still holds) when the file is as it was written, else
    // writes the whole memo; so a full disk or an unwritable file never
    // costs a rewrite of the whole log per line. Lines kept meanwhile reach
    // the file at the next line or flush() after the wait, whichever comes
    // first; retryDue() tells when a flush() would write them.
    void addToLog(const std::string& message);
    static constexpr qint64 RetryAfterFailureMs = 2000;
    // Lines kept for the file while it fails, at most about this many bytes;
    // the oldest give way, an eighth of them at once, so a long failure
    // does not move the whole store for every line.
    static constexpr std::size_t MaximumKeptBytes = 8u << 20;
    // Lines held back for one write of a burst, at most about this many
    // bytes: more are written at once. Only a file that fails loses lines.
    static constexpr std::size_t DeferredBytes = 1u << 20;
    // Room for lines that is kept once they are written.
    static constexpr std::size_t KeptBytesToKeep = 64u << 10;

    // From now on a line that follows a write of the file within
    // `writeAtOnceAfter` is only added to the memo and kept for the file;
    // the first kept line calls `requestFlush`, which must see to a flush()
    // soon (at the end of the event loop's current pass). A line after a
    // quiet spell is written at once as before, while a burst of lines
    // costs one write of the file per pass (and per DeferredBytes), not one
    // per line.
    void deferFileWrites(std::function<void()> requestFlush, std::chrono::milliseconds writeAtOnceAfter)
    {
        requestFlush_ = std::move(requestFlush);
        writeAtOnceAfter_ = writeAtOnceAfter;
    }
    // Writes the kept lines; raises EFCreateError as addToLog does.
    void flush();
    bool hasKeptLines() const { return !kept_.empty(); }
    // Lines wait for the file after a failure, and the wait is over: a
    // flush() now tries the file again. For a timer, so that the lines kept
    // while the file failed do not wait for the next line once it works.
    bool retryDue() const { return !kept_.empty() && retryAt_.isValid() && clock_() >= retryAt_; }

    // For a caller that reports a failing file once per failing spell, not
    // per line nor per retry: true the first time it is asked after a write
    // of the file failed, then false until a write has succeeded and a
    // later one fails. The pause before a retry is no success.
    bool takeFailureToReport();

    // "Clear Log": empties the memo and drops the lines kept for the file,
    // so that none of them comes back. The file is not touched; the next
    // line writes it anew with what the memo holds then.
    void clear();

    const std::string& filePath() const { return filePath_; }

private:
    bool fileStillAsWritten() const;
    void writeKept(const QDateTime& now);
    void appendToFile(const std::string& lines);
    void rewriteFile();
    void rememberIdentity();

    LogMemo& memo_;
    std::string filePath_;
    Clock clock_;
    bool inSync_ = false;
    // The lines the file does not have yet, each ended by CR LF.
    std::string kept_;
    FileIdentity written_;
    // When the file may be tried again after a failure; null when none.
    QDateTime retryAt_;
    std::function<void()> requestFlush_;
    std::chrono::milliseconds writeAtOnceAfter_ { 0 };
    bool flushRequested_ = false;
    std::chrono::steady_clock::time_point lastWrite_ {};
    // From a failed write of the file until one succeeds.
    bool failing_ = false;
    // Whether that failing spell has been reported.
    bool failureReported_ = false;
};
