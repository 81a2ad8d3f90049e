#include "core/watch/activity_log.h"

#include "common/errors.h"
#include "core/watch/log_text.h"
#include "core/watch/time_stamp.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"

#include <algorithm>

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
    ++unwritten_;
    if (retryAt_.isValid() && now < retryAt_)
        return;
    try {
        if (inSync_ && !memo_.changedElsewhere() && fileStillAsWritten())
            appendToFile(unwritten_ == 1 ? line + "\r\n" : unwrittenLines());
        else
            rewriteFile();
        unwritten_ = 0;
        retryAt_ = {};
    } catch (const std::exception&) {
        // The retry brings the lines of the pause too.
        retryAt_ = now.addMSecs(RetryAfterFailureMs);
        throw;
    }
}

std::string ActivityLog::unwrittenLines() const
{
    // A memo with a line limit may have let the oldest of them go already.
    const std::vector<std::string> lines = memo_.lines();
    std::string text;
    for (std::size_t i = lines.size() - std::min(unwritten_, lines.size()); i < lines.size(); ++i) {
        text += lines[i];
        text += "\r\n";
    }
    return text;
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
