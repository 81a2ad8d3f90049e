/*
 * Starts programs detached after splitting a command line into words, and stops processes by
 * executable name. The three ExecuteCommand overloads all pass to startWords, which splits the
 * line, substitutes the file placeholders in each word and hands the word list to startDetached.
 * Failures come back as message strings, except a working folder that cannot be entered, which
 * throws. StopProcessByName walks the process table and compares names without regard to letter
 * case.
 */
#include "core/actions/process_operations.h"

#include "common/text_helpers.h"
#include "platform/process_control.h"
#include "platform/process_table.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

// Scans left to right. A "%%" followed by 1, 2 or 3 is replaced and the scan resumes after the
// digit, so inserted text is never scanned again. Example: "x%%1y" gives "x", then ExtractFileName
// of the path, then "y". "%%4" and a trailing "%%" are copied as they are.
std::string substituteFileInWord(const std::string& word, const std::string& filePath)
{
    std::string result;
    result.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        // i + 2 < size guarantees the digit exists; near the end, compare on the short tail simply
        // does not match.
        if (word.compare(i, 2, "%%") == 0 && i + 2 < word.size()) {
            const char which = word[i + 2];
            if (which == '1' || which == '2' || which == '3') {
                result += which == '1' ? ExtractFileName(filePath)
                    : which == '2'     ? filePath
                                       : ExtractFilePath(filePath);
                // Skips the second '%' and the digit; the loop's ++i passes the first '%'.
                i += 2;
                continue;
            }
        }
        result += word[i];
    }
    return result;
}

namespace {

// A null filePath means no substitution. The result is empty on success and a message otherwise.
std::string startWords(const std::string& commandLine, const std::string* filePath, const std::string& folder = {})
{
    auto words = splitCommandLine(commandLine);
    if (!words)
        return "Cannot start \"" + commandLine + "\": a quote is not closed";
    if (words->empty())
        return "Cannot start an empty command line";
    if (filePath != nullptr)
        for (std::string& word : *words)
            word = substituteFileInWord(word, *filePath);
    bool folderFailed = false;
    const int error = startDetached(*words, folder, &folderFailed);
    // folderFailed is tested before error so that a folder failure throws instead of returning;
    // error then holds the reason for the directory change.
    if (folderFailed)
        throw std::runtime_error("Cannot change the current directory to \"" + folder + "\". " + std::strerror(error));
    if (error != 0)
        return "Cannot start \"" + words->front() + "\": " + std::strerror(error);
    return {};
}

} // namespace

std::string ExecuteCommand(const std::string& commandLine)
{
    return startWords(commandLine, nullptr);
}

std::string ExecuteCommand(const std::string& commandLine, const std::string& filePath)
{
    return startWords(commandLine, &filePath);
}

std::string ExecuteCommand(
    const std::string& commandLine, const std::string& filePath, const std::string& workingFolder)
{
    return startWords(commandLine, &filePath, workingFolder);
}

// `stopped` is overwritten at each match, so only the last kill attempt decides the result; with
// no match it stays false.
bool StopProcessByName(const std::string& name, const std::function<void(pid_t)>& skippedOwnProcess)
{
    const std::string wanted = UpperCase(name);
    const pid_t self = ::getpid();
    bool stopped = false;
    for (const ProcessInfo& process : listProcesses()) {
        // Processes whose executable is unknown cannot match and are passed over.
        if (process.executable.empty())
            continue;
        // A process matches either by its bare file name or by its whole executable path.
        if (UpperCase(ExtractFileName(process.executable)) != wanted && UpperCase(process.executable) != wanted)
            continue;
        if (process.pid == self) {
            if (skippedOwnProcess)
                skippedOwnProcess(self);
            continue;
        }
        stopped = killProcess(process.pid) == 0;
    }
    return stopped;
}
