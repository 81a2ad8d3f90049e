/*
 * Tests ExecuteCommand and StopProcessByName against real processes. The ExecuteCommand cases
 * check that words are split without a shell, that the caller's working folder is used, and that
 * no child or zombie remains. The StopProcessByName cases run copies of sleep under a unique name.
 * They check matching by file name or full path in either letter case, and that near names match
 * nothing. Results are awaited with pollUntil, since the started commands run on their own.
 */
#include "actions/process_operations.h"

#include "common/text_helpers.h"
#include "platform/process_table.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A copy of sleep under a name that no other process has, so that stopping
// it by name touches nothing else on the machine.
class Sleepers {
public:
    // The pid in the name keeps parallel test runs apart, and owner_all makes the copy executable.
    Sleepers()
        : path_(dir_.file("kirvo-po-sleep-" + std::to_string(::getpid())))
    {
        std::filesystem::copy_file("/bin/sleep", path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    // Stops leftovers even when a test fails before stopping them itself.
    ~Sleepers() { StopProcessByName(path_); }

    const std::string& path() const { return path_; }
    std::string fileName() const { return ExtractFileName(path_); }

    // Matches processes by their executable's full path as the process table reports it.
    std::vector<pid_t> running() const
    {
        std::vector<pid_t> pids;
        for (const ProcessInfo& p : listProcesses())
            if (p.executable == path_)
                pids.push_back(p.pid);
        return pids;
    }

    // Starts `count` copies and waits until they all run.
    ::testing::AssertionResult start(std::size_t count) const
    {
        // Counted relative to copies already running, so a second start call still checks only its
        // own.
        const std::size_t before = running().size();
        for (std::size_t i = 0; i < count; ++i)
            ExecuteCommand(path_ + " 300");
        if (pollUntil([&] { return running().size() == before + count; }))
            return ::testing::AssertionSuccess();
        // The message tells how many of the requested copies started.
        return ::testing::AssertionFailure() << running().size() - before << " of " << count << " started";
    }

private:
    TempDir dir_;
    std::string path_;
};

struct ChildState {
    pid_t pid;
    char state;
};

// The children of this process with their states from /proc/PID/stat.
std::vector<ChildState> ourChildren()
{
    std::vector<ChildState> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // The process name in stat is in parentheses and may itself hold spaces or ")". So the
        // fields are read after the last ")": first the state, then the parent pid. E.g. "42 (a)
        // b) S 7" gives state S and parent 7.
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.push_back({ std::stoi(name), state });
    }
    return children;
}

TEST(ExecuteCommandTest, SplitsQuotedWordsWithoutAShell)
{
    TempDir dir;
    const std::string d = dir.path();
    // Each argument is one that a shell would change: the blank, the quotes, the backslash, $HOME,
    // the star and the semicolon. Exactly six files with these literal names show that the words
    // were split without a shell.
    ExecuteCommand("/usr/bin/touch \"" + d + "/with blank\" '" + d + "/single quoted' " + d + "/back\\ slash \"" + d
        + "/$HOME\" " + d + "/star* " + d + "/a;b");
    const std::vector<std::string> made = { "with blank", "single quoted", "back slash", "$HOME", "star*", "a;b" };
    EXPECT_TRUE(pollUntil([&] {
        return std::all_of(made.begin(), made.end(), [&](const std::string& n) { return fileExists(dir.file(n)); });
    }));
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(d))
        ++count;
    EXPECT_EQ(count, made.size());
}

TEST(ExecuteCommandTest, RunsInTheCallersCurrentDirectory)
{
    TempDir dir;
    const auto saved = std::filesystem::current_path();
    // The working folder is put back right away, before polling, because it is shared by the whole
    // test process.
    std::filesystem::current_path(dir.path());
    ExecuteCommand("touch relative-name");
    std::filesystem::current_path(saved);
    EXPECT_TRUE(pollUntil([&] { return fileExists(dir.file("relative-name")); }));
}

TEST(ExecuteCommandTest, LeavesNoChildAndNoZombie)
{
    Sleepers sleepers;
    ASSERT_TRUE(sleepers.start(1));
    // A missing program, an unclosed quote and an empty command must each still leave no child
    // behind.
    ExecuteCommand("/no/such/program arg");
    ExecuteCommand("\"unclosed quote");
    ExecuteCommand("");
    EXPECT_TRUE(StopProcessByName(sleepers.path()));
    EXPECT_TRUE(pollUntil([&] { return sleepers.running().empty(); }));
    for (const ChildState& child : ourChildren())
        EXPECT_NE(child.state, 'Z') << "zombie child " << child.pid;
    // Once the sleeper is stopped, no child of any state may remain.
    EXPECT_TRUE(ourChildren().empty());
}

class StopProcessByNameTest : public ::testing::TestWithParam<std::string> { };

TEST_P(StopProcessByNameTest, StopsEveryMatchIgnoringLetterCase)
{
    Sleepers sleepers;
    ASSERT_TRUE(sleepers.start(2));
    std::string name = GetParam();
    // Placeholders are replaced, and the "upper:" prefix upper-cases the rest. This gives four
    // cases: the name, the name in upper case, the path, and the path in upper case.
    for (const auto& [key, value] : { std::pair { "<name>", sleepers.fileName() }, { "<path>", sleepers.path() } }) {
        const std::size_t at = name.find(key);
        if (at != std::string::npos)
            name.replace(at, std::string(key).size(), value);
    }
    if (name.rfind("upper:", 0) == 0)
        name = UpperCase(name.substr(6));

    EXPECT_TRUE(StopProcessByName(name));
    EXPECT_TRUE(pollUntil([&] { return sleepers.running().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Names, StopProcessByNameTest, ::testing::Values("<name>", "upper:<name>", "<path>", "upper:<path>"));

TEST(StopProcessByNameTest, LeavesProcessesThatDoNotMatch)
{
    Sleepers sleepers;
    ASSERT_TRUE(sleepers.start(1));
    const std::string name = sleepers.fileName();
    // A shortened name, an extended name, a name with a slash in front, the containing folder and
    // the empty string must all match nothing; the sleeper must keep running.
    for (const std::string& other : { name.substr(0, name.size() - 1), name + "x", std::string("/") + name,
             ExtractFilePath(sleepers.path()), std::string() })
        EXPECT_FALSE(StopProcessByName(other)) << other;
    EXPECT_EQ(sleepers.running().size(), 1u);
}

} // namespace
