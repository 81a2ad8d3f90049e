#include "core/watch/activity_log.h"

#include "common/errors.h"
#include "core/watch/log_text.h"
#include "core/watch/time_stamp.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"

ActivityLog::ActivityLog(LogMemo& memo, std::string filePath, Clock clock)
    : memo_(memo)
    , filePath_(std::move(filePath))
    , clock_(std::move(clock))
{
}

void ActivityLog::addToLog(const std::string& message)
{
    // Every line passes here: a file name can never break or forge a line.
    const QDateTime now = clock_();
    const std::string line = LogLine(now, EscapeLogText(message));
    memo_.appendLine(line);
    if (requestFlush_) {
        kept_ += line;
        kept_ += "\r\n";
        if (flushRequested_)
            return;
        if (std::chrono::steady_clock::now() - lastWrite_ >= writeAtOnceAfter_) {
            flush();
            return;
        }
        flushRequested_ = true;
        requestFlush_();
        return;
    }
    writeToFile(line + "\r\n", now);
}

void ActivityLog::flush()
{
    flushRequested_ = false;
    if (kept_.empty())
        return;
    const std::string lines = std::move(kept_);
    kept_.clear();
    writeToFile(lines, clock_());
}

void ActivityLog::writeToFile(const std::string& lines, const QDateTime& now)
{
    lastWrite_ = std::chrono::steady_clock::now();
    if (retryAt_.isValid() && now < retryAt_)
        return;
    try {
        if (inSync_ && !memo_.changedElsewhere() && fileStillAsWritten())
            appendToFile(lines);
        else
            rewriteFile();
        retryAt_ = {};
    } catch (const std::exception&) {
        // The retry writes the whole memo, the lines of the pause too.
        inSync_ = false;
        retryAt_ = now.addMSecs(RetryAfterFailureMs);
        throw;
    }
}

bool ActivityLog::fileStillAsWritten() const
{
    return fileIdentity(filePath_) == written_;
}

void ActivityLog::appendToFile(const std::string& lines)
{
    // A failed append leaves the file as it was (it is cut back), so later
    // lines append again instead of rewriting the whole log every time; the
    // lines that failed are missing from the file only.
    if (const int error = appendToExistingFile(filePath_, lines, written_))
        throw EFCreateError(fileCreateMessage(filePath_, error));
}

void ActivityLog::rewriteFile()
{
    inSync_ = false;
    std::string content;
    for (const std::string& line : memo_.lines()) {
        content += line;
        content += "\r\n";
    }
    writeFileAtomically(filePath_, content);
    memo_.clearChangedElsewhere();
    rememberIdentity();
}

void ActivityLog::rememberIdentity()
{
    if (const auto identity = fileIdentity(filePath_)) {
        written_ = *identity;
        inSync_ = true;
    }
}
