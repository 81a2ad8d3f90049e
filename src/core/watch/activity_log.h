#pragma once

#include "platform/file_system.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The memo that shows the activity log: the window's log memo, or a fake.
class LogMemo {
public:
    virtual ~LogMemo() = default;
    // Adds `line` as the new last line.
    virtual void appendLine(const std::string& line) = 0;
    // Every line of the memo, in order.
    virtual std::vector<std::string> lines() const = 0;
    // True when the memo changed in any other way than appendLine (cleared,
    // edited by the user) since the last clearChangedElsewhere().
    virtual bool changedElsewhere() const = 0;
    virtual void clearChangedElsewhere() = 0;
};

// The one logging operation. Each line goes to the memo and to the log file,
// which always holds exactly the memo's lines, each ended by CR LF. Control
// characters of a message are shown escaped (EscapeLogText), so one message
// is always one line. While the
// file still holds what was last written, a line is appended; after the memo
// changed otherwise, or a write failed, the whole file is written anew.
class ActivityLog {
public:
    using Clock = std::function<QDateTime()>;

    ActivityLog(LogMemo& memo, std::string filePath, Clock clock = &QDateTime::currentDateTime);

    // Adds the line; raises EFCreateError naming the file when the file
    // cannot be written (the memo has the line by then). After a failure
    // the file is tried again only once RetryAfterFailureMs have passed:
    // lines meanwhile go to the memo only, and the next try writes the whole
    // memo, so a full disk or an unwritable file never costs a rewrite of the
    // whole log per line.
    void addToLog(const std::string& message);
    static constexpr qint64 RetryAfterFailureMs = 5000;

    // From now on a line that follows a write of the file within
    // `writeAtOnceAfter` is only added to the memo and kept for the file;
    // the first kept line calls `requestFlush`, which must see to a flush()
    // soon (at the end of the event loop's current pass). A line after a
    // quiet spell is written at once as before, while a burst of lines
    // costs one write of the file per pass, not one per line.
    void deferFileWrites(std::function<void()> requestFlush, std::chrono::milliseconds writeAtOnceAfter)
    {
        requestFlush_ = std::move(requestFlush);
        writeAtOnceAfter_ = writeAtOnceAfter;
    }
    // Writes the kept lines; raises EFCreateError as addToLog does.
    void flush();
    bool hasKeptLines() const { return !kept_.empty(); }

    const std::string& filePath() const { return filePath_; }

private:
    bool fileStillAsWritten() const;
    void writeToFile(const std::string& lines, const QDateTime& now);
    void appendToFile(const std::string& lines);
    void rewriteFile();
    void rememberIdentity();

    LogMemo& memo_;
    std::string filePath_;
    Clock clock_;
    bool inSync_ = false;
    FileIdentity written_;
    // When the file may be tried again after a failure; null when none.
    QDateTime retryAt_;
    std::function<void()> requestFlush_;
    std::chrono::milliseconds writeAtOnceAfter_ { 0 };
    bool flushRequested_ = false;
    std::chrono::steady_clock::time_point lastWrite_ {};
    // Lines of the memo not yet in the file, each ended by CR LF.
    std::string kept_;
};
