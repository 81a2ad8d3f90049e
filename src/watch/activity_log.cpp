/*
 * Keeps a log file in step with the memo. Each line goes to the memo first. It is then appended to
 * the file only while the file is exactly as this object last left it; otherwise the whole file is
 * rewritten atomically from the memo. Device, inode, size and mtime, recorded after each write,
 * tell the two cases apart. inSync_ is cleared before any write and set again only once the new
 * identity is known, so a failed or unverified write forces a rewrite on the next line.
 */
#include "watch/activity_log.h"

#include "common/errors.h"
#include "common/time_stamp.h"
#include "platform/atomic_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// mtime in nanoseconds; e.g. 12 s and 500 ns give 12000000500.
ActivityLog::Identity ActivityLog::identityOf(const struct stat& st)
{
    return { st.st_dev, st.st_ino, st.st_size,
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

ActivityLog::ActivityLog(LogMemo& memo, std::string filePath, Clock clock)
    : memo_(memo)
    , filePath_(std::move(filePath))
    , clock_(std::move(clock))
{
}

void ActivityLog::addToLog(const std::string& message)
{
    const std::string line = LogLine(clock_(), message);
    memo_.appendLine(line);
    // A change of the memo from elsewhere, or of the file by anyone else, makes the next line
    // rewrite the file.
    if (inSync_ && !memo_.changedElsewhere() && fileStillAsWritten())
        appendToFile(line);
    else
        rewriteFile();
}

bool ActivityLog::fileStillAsWritten() const
{
    struct stat st { };
    if (::stat(filePath_.c_str(), &st) != 0)
        return false;
    return identityOf(st) == written_;
}

void ActivityLog::appendToFile(const std::string& line)
{
    // Cleared first, so a throw or a failed fstat leaves it false and the next line rewrites the
    // file.
    inSync_ = false;
    UniqueFd fd(::open(filePath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // A file that is missing or cannot be opened is recreated whole by the rewrite.
    if (!fd) {
        rewriteFile();
        return;
    }
    // CRLF matches the line ends that rewriteFile writes, so appended and rewritten files agree.
    const std::string bytes = line + "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            // A partial line may be in the file now; the next line rewrites it whole.
            throw EFCreateError(fileCreateMessage(filePath_, error));
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) == 0) {
        written_ = identityOf(st);
        inSync_ = true;
    }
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
    // The memo's flag is cleared only after the file matches it again.
    memo_.clearChangedElsewhere();
    rememberIdentity();
}

void ActivityLog::rememberIdentity()
{
    struct stat st { };
    if (::stat(filePath_.c_str(), &st) == 0) {
        written_ = identityOf(st);
        inSync_ = true;
    }
}
