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
    kept_ += line;
    kept_ += "\r\n";
    if (kept_.size() > MaximumKeptBytes) {
        // A file that fails for long keeps the latest lines only.
        const std::size_t cut = kept_.find('\n', kept_.size() - MaximumKeptBytes + MaximumKeptBytes / 8);
        kept_.erase(0, cut == std::string::npos ? kept_.size() : cut + 1);
    }
    // A burst delivered in one pass of the event loop may log hundreds of
    // thousands of lines before the flush comes.
    if (requestFlush_ && kept_.size() < DeferredBytes) {
        if (flushRequested_)
            return;
        if (std::chrono::steady_clock::now() - lastWrite_ < writeAtOnceAfter_) {
            flushRequested_ = true;
            requestFlush_();
            return;
        }
    }
    writeKept(now);
}

void ActivityLog::flush()
{
    flushRequested_ = false;
    if (!kept_.empty())
        writeKept(clock_());
}

void ActivityLog::writeKept(const QDateTime& now)
{
    lastWrite_ = std::chrono::steady_clock::now();
    if (retryAt_.isValid() && now < retryAt_)
        return;
    try {
        if (inSync_ && !memo_.changedElsewhere() && fileStillAsWritten())
            appendToFile(kept_);
        else
            rewriteFile();
        kept_.clear();
        // The lines of a burst may have taken megabytes, which would stay
        // taken until the next burst.
        if (kept_.capacity() > KeptBytesToKeep)
            std::string().swap(kept_);
        retryAt_ = {};
        failing_ = false;
        failureReported_ = false;
    } catch (const std::exception&) {
        // The retry brings the lines of the pause too.
        retryAt_ = now.addMSecs(RetryAfterFailureMs);
        failing_ = true;
        throw;
    }
}

bool ActivityLog::takeFailureToReport()
{
    if (!failing_ || failureReported_)
        return false;
    failureReported_ = true;
    return true;
}

void ActivityLog::clear()
{
    memo_.clear();
    kept_.clear();
    if (kept_.capacity() > KeptBytesToKeep)
        std::string().swap(kept_);
}

bool ActivityLog::fileStillAsWritten() const
{
    return fileIdentity(filePath_) == written_;
}

void ActivityLog::appendToFile(const std::string& lines)
{
    // A failed append leaves the file as it was (it is cut back), so the
    // lines are appended again at the retry instead of rewriting the log.
    if (const int error = appendToExistingFile(filePath_, lines, written_))
        throw EFCreateError(fileCreateMessage(filePath_, errorText(error)));
}

void ActivityLog::rewriteFile()
{
    inSync_ = false;
    std::string content;
    for (const std::string& line : memo_.lines()) {
        content += line;
        content += "\r\n";
    }
    writeFileAtomically(filePath_, content, LinkPolicy::Refuse);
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
