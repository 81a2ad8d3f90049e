/*
 * Tests shell-like command-line splitting, the process table, detached starts and killing by pid.
 * splitCommandLine must follow shell quoting and escaping but expand nothing, and return nullopt
 * for an unfinished quote. The start tests run a private copy of sleep whose path no other process
 * shares, find it through listProcesses, read its parent and group from /proc, and stop it with
 * killProcess, so only processes the test started are touched. Failures are errno-style codes,
 * with 0 for success.
 */
#include "platform/process_control.h"
#include "platform/process_table.h"

#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using Words = std::vector<std::string>;

// A nullopt result means the line must be rejected as unfinished.
struct SplitCase {
    std::string line;
    std::optional<Words> words;
};

TEST(SplitCommandLine, SplitsLikeAShellWithoutExpanding)
{
    // Single quotes keep everything literal; inside double quotes a backslash escapes only $, `,
    // ", backslash and newline, so \n stays two characters; backslash-newline vanishes; touching
    // quoted parts form one word; empty quotes give empty words; a lone trailing backslash is
    // kept; an escaped closing quote leaves the quote open.
    const SplitCase cases[] = { SplitCase { "", Words {} }, SplitCase { " \t\n ", Words {} },
        SplitCase { "/usr/bin/conv -q  file", Words { "/usr/bin/conv", "-q", "file" } },
        SplitCase { "  lead\ttrail\n", Words { "lead", "trail" } },
        SplitCase { "\"/opt/my tools/conv\" \"a b\"", Words { "/opt/my tools/conv", "a b" } },
        SplitCase { "'it''s' 'x \"y\" \\z'", Words { "its", "x \"y\" \\z" } },
        SplitCase { "a\\ b c\\\\d \\'e\\\"", Words { "a b", "c\\d", "'e\"" } },
        SplitCase { "\"\\$x \\` \\\" \\\\ \\n\"", Words { "$x ` \" \\ \\n" } },
        SplitCase { "pre\"mid dle\"'post fix'", Words { "premid dlepost fix" } },
        SplitCase { "\"\" '' x", Words { "", "", "x" } }, SplitCase { "a\\\nb \"c\\\nd\"", Words { "ab", "cd" } },
        SplitCase {
            "$HOME ~ *.txt a>b | c; d && e", Words { "$HOME", "~", "*.txt", "a>b", "|", "c;", "d", "&&", "e" } },
        SplitCase { "trailing\\", Words { "trailing\\" } }, SplitCase { "\"open", std::nullopt },
        SplitCase { "x 'open", std::nullopt }, SplitCase { "\"ends in escape\\\"", std::nullopt } };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
}

// A copy of sleep under a name no other process has, so that tests can find
// and stop exactly the processes they started.
std::string makeSleeper(const TempDir& dir)
{
    // The pid in the name keeps parallel runs of this test from finding each other's sleepers.
    const std::string path = dir.file("kirvo-pc-sleep-" + std::to_string(::getpid()));
    std::filesystem::copy_file("/bin/sleep", path);
    // Gives the owner read, write and execute rights, so the copy can be run.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Compares the full executable path, so only processes started from this exact copy match.
std::vector<pid_t> pidsRunning(const std::string& executable)
{
    std::vector<pid_t> pids;
    for (const ProcessInfo& p : listProcesses())
        if (p.executable == executable)
            pids.push_back(p.pid);
    return pids;
}

// Fields 4 (parent) and 5 (process group) of /proc/PID/stat.
std::pair<pid_t, pid_t> parentAndGroup(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Parsing starts after the last ')' because the command name in parentheses may itself hold
    // spaces or parentheses; state, parent and group follow it.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    rest >> state >> parent >> group;
    return { parent, group };
}

TEST(ProcessTableTest, ListsThisProcessWithItsExecutable)
{
    const auto processes = listProcesses();
    ASSERT_FALSE(processes.empty());
    // The list must be sorted by pid and include this process with the path /proc gives for its
    // executable.
    EXPECT_TRUE(std::is_sorted(
        processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));
    const auto self
        = std::find_if(processes.begin(), processes.end(), [](const ProcessInfo& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(readProcess(::getpid()).executable, self->executable);
}

TEST(StartDetachedTest, StartsInANewGroupThatIsNotOurChild)
{
    TempDir dir;
    const std::string sleeper = makeSleeper(dir);
    ASSERT_EQ(startDetached({ sleeper, "300" }), 0);
    std::vector<pid_t> pids;
    ASSERT_TRUE(pollUntil([&] { return !(pids = pidsRunning(sleeper)).empty(); }));
    ASSERT_EQ(pids.size(), 1u);
    // The started process must not be this process's child, and its group id equals its own pid,
    // so it leads a new group.
    const auto [parent, group] = parentAndGroup(pids[0]);
    EXPECT_NE(parent, ::getpid());
    EXPECT_EQ(group, pids[0]);

    EXPECT_EQ(killProcess(pids[0]), 0);
    EXPECT_TRUE(pollUntil([&] { return pidsRunning(sleeper).empty(); }));
}

TEST(StartDetachedTest, PassesArgumentsAndReportsWhatCannotStart)
{
    TempDir dir;
    const std::string target = dir.file("made by touch");
    EXPECT_EQ(startDetached({ "touch", target }), 0); // found in PATH
    EXPECT_TRUE(pollUntil([&] { return fileExists(target); }));

    writeFile(dir.file("not-executable"), "#!/bin/sh\n");
    // A file without the execute bit gives EACCES, reported to the caller rather than lost in the
    // child.
    EXPECT_EQ(startDetached({ dir.file("not-executable") }), EACCES);
    EXPECT_EQ(startDetached({ dir.file("missing") }), ENOENT);
    EXPECT_EQ(startDetached({ "kirvo-no-such-program-anywhere" }), ENOENT);
    // An empty argument list is refused with EINVAL before anything starts.
    EXPECT_EQ(startDetached({}), EINVAL);
}

// The working folder is the new process's alone: it runs there, ours does
// not move, and a folder that cannot be entered is told apart from a
// program that cannot start.
TEST(StartDetachedTest, RunsInItsWorkingFolderWithoutMovingOurs)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("work"));
    const auto before = std::filesystem::current_path();
    // Starts out true so the test can show a successful start clears it.
    bool folderFailed = true;
    const std::string out = dir.file("pwd");
    EXPECT_EQ(startDetached({ "sh", "-c", "pwd -P > " + out }, dir.file("work"), &folderFailed), 0);
    EXPECT_FALSE(folderFailed);
    EXPECT_EQ(std::filesystem::current_path(), before);
    ASSERT_TRUE(pollUntil([&] { return readFile(out).ends_with("\n"); }));
    EXPECT_EQ(readFile(out), std::filesystem::canonical(dir.file("work")).string() + "\n");

    // ENOENT with folderFailed set means the working folder could not be entered; the same code
    // with it clear means the program was missing.
    EXPECT_EQ(startDetached({ "sh", "-c", "true" }, dir.file("missing"), &folderFailed), ENOENT);
    EXPECT_TRUE(folderFailed);
    EXPECT_EQ(startDetached({ dir.file("missing-program") }, dir.file("work"), &folderFailed), ENOENT);
    EXPECT_FALSE(folderFailed);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(KillProcessTest, ReportsAProcessThatDoesNotExist)
{
    // The largest pid_t names no running process, so the kill reports ESRCH.
    EXPECT_EQ(killProcess(std::numeric_limits<pid_t>::max()), ESRCH);
}

} // namespace
