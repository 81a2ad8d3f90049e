/*
 * Starts programs detached from this process, and splits and quotes command lines in the way of a
 * POSIX shell without expansions. splitCommandLine turns a string into words by blanks,
 * backslashes, single and double quotes. quoteCommandWord wraps a word so that splitCommandLine
 * reads it back as that same word. startDetached finds argv[0] along PATH and builds every exec
 * argument before forking, because the children may only make async-signal-safe calls. It then
 * double-forks and learns of a failed chdir or exec through a close-on-exec pipe, while
 * killProcess sends SIGKILL.
 */
#include "platform/process_control.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The file that execve() is to run for a program word, as execvp() finds it.
std::string resolveProgram(const std::string& program, int& error)
{
    error = 0;
    // A name with a slash is returned as it is, with error 0, and execve reports any problem with
    // it.
    if (program.find('/') != std::string::npos)
        return program;
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    // The result stays ENOENT unless some entry held a regular file that was not executable: for
    // PATH "/a:/b" with a non-executable /a/prog and no /b/prog, the result is EACCES.
    error = ENOENT;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = searchPath.find(':', begin);
        const std::string folder = searchPath.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty PATH entry, as in "::" or a leading colon, means the current folder.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat st { };
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            error = EACCES;
        }
        if (end == std::string::npos)
            return {};
        begin = end + 1;
    }
}

// What failed in the grandchild, before its exec.
enum class StartStep : int { Exec = 0, Folder = 1 };

[[noreturn]] void reportAndExit(int reportFd, StartStep step, int error)
{
    // The record is two ints, the step and the errno, and startDetached reads them as one record.
    const int report[2] = { static_cast<int>(step), error };
    while (::write(reportFd, report, sizeof report) < 0 && errno == EINTR) { }
    ::_exit(127);
}

// Runs in the forked grandchild: only async-signal-safe calls from here on.
[[noreturn]] void execDetached(
    const char* file, char* const argv[], const char* folder, const sigset_t& emptyMask, int reportFd)
{
    if (folder != nullptr && ::chdir(folder) != 0)
        reportAndExit(reportFd, StartStep::Folder, errno);
    ::setpgid(0, 0);
    struct sigaction defaultAction { };
    defaultAction.sa_handler = SIG_DFL;
    // Handlers set to ignore would stay ignored across exec, so every signal is reset. The calls
    // fail harmlessly for SIGKILL and SIGSTOP.
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
    // Descriptors the program leaked without O_CLOEXEC must not reach the
    // new process; the report pipe closes on exec like the rest.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(file, argv, environ);
    reportAndExit(reportFd, StartStep::Exec, errno);
}

} // namespace

std::optional<std::vector<std::string>> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    const std::size_t size = commandLine.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = commandLine[i];
        // Runs of blanks end a word once and never produce empty words.
        if (isBlank(c)) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\\') {
            // A backslash at the very end is kept as a literal character.
            if (i + 1 == size) {
                word += c;
                inWord = true;
            } else if (commandLine[i + 1] == '\n') {
                ++i;
            } else {
                word += commandLine[++i];
                inWord = true;
            }
        } else if (c == '\'') {
            // Inside single quotes everything up to the next quote is literal. An unclosed quote
            // makes the whole line invalid.
            const std::size_t close = commandLine.find('\'', i + 1);
            if (close == std::string::npos)
                return std::nullopt;
            word.append(commandLine, i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '"') {
            // This is set before the loop so that "" still yields an empty word.
            inWord = true;
            for (++i;; ++i) {
                if (i == size)
                    return std::nullopt;
                const char d = commandLine[i];
                if (d == '"')
                    break;
                if (d == '\\' && i + 1 < size) {
                    const char next = commandLine[i + 1];
                    if (next == '\n') {
                        ++i;
                        continue;
                    }
                    if (next == '$' || next == '`' || next == '"' || next == '\\') {
                        word += next;
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string quoteCommandWord(const std::string& word)
{
    // An empty word must be quoted, otherwise splitCommandLine would drop it.
    const bool plain = !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
        return isBlank(c) || c == '\\' || c == '\'' || c == '"';
    });
    if (plain)
        return word;
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

int startDetached(const std::vector<std::string>& argv, const std::string& workingFolder, bool* folderFailed)
{
    if (folderFailed != nullptr)
        *folderFailed = false;
    if (argv.empty())
        return EINVAL;
    int error = 0;
    const std::string file = resolveProgram(argv[0], error);
    if (file.empty())
        return error;

    // Everything the children use is made here: after fork() they may only
    // make async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // These pointers refer into argv, which outlives both forks.
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);

    int pipeFds[2];
    // With O_CLOEXEC, a successful execve closes the grandchild's write end, and the reader then
    // sees end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;
    UniqueFd reportRead(pipeFds[0]);
    UniqueFd reportWrite(pipeFds[1]);

    // Double fork: the middle child exits at once and is reaped here, so the
    // program is adopted by init (or a subreaper), which reaps it in turn.
    const pid_t middle = ::fork();
    if (middle < 0)
        return errno;
    if (middle == 0) {
        const pid_t child = ::fork();
        // A failed second fork is reported as an exec failure with its errno.
        if (child < 0)
            reportAndExit(pipeFds[1], StartStep::Exec, errno);
        if (child == 0)
            execDetached(file.c_str(), args.data(), workingFolder.empty() ? nullptr : workingFolder.c_str(), emptyMask,
                pipeFds[1]);
        ::_exit(0);
    }
    // The parent closes its own write end so that the read ends once the children's copies are
    // gone.
    reportWrite.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    // The pipe reaches its end when exec succeeded (close on exec) or after
    // a failure was reported.
    int report[2] = { 0, 0 };
    ssize_t n;
    do
        n = ::read(reportRead.get(), report, sizeof report);
    while (n < 0 && errno == EINTR);
    // End of file, meaning exec succeeded, gives 0. A short read also gives 0.
    if (n != static_cast<ssize_t>(sizeof report))
        return 0;
    if (folderFailed != nullptr)
        *folderFailed = report[0] == static_cast<int>(StartStep::Folder);
    // This is the grandchild's errno, and folderFailed tells whether chdir or exec produced it.
    return report[1];
}

int killProcess(pid_t pid)
{
    // Returns 0 on success, else kill's errno.
    return ::kill(pid, SIGKILL) == 0 ? 0 : errno;
}
