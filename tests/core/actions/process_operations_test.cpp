/*
 * Tests for starting programs from a command line and for stopping running programs by name.
 * ExecuteCommand is checked on how it splits quoted words without a shell, how it replaces file
 * placeholders word by word, which directory the program runs in, and that it leaves no unreaped
 * child behind. The Sleepers helper copies sleep under a name unique to this test process, starts
 * copies through ExecuteCommand, finds them in the process table by full executable path, and
 * stops them through StopProcessByName in its destructor. Started programs run on their own, so
 * most checks poll until the expected state appears.
 */
#include "core/actions/process_operations.h"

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
#include <stdexcept>

namespace {

// A copy of sleep under a name that no other process has, so that stopping
// it by name touches nothing else on the machine.
class Sleepers {
public:
    // The process id in the file name keeps two test processes running at the same time from
    // matching each other's copies.
    Sleepers()
        : path_(dir_.file("kirvo-po-sleep-" + std::to_string(::getpid())))
    {
        std::filesystem::copy_file("/bin/sleep", path_);
        // Gives the owner read, write and execute rights, so that the copy can be started.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    // Stops copies left running when an assertion ends a test early; dir_ is destroyed only after
    // this body, so the file still exists here.
    ~Sleepers() { StopProcessByName(path_); }

    const std::string& path() const { return path_; }
    std::string fileName() const { return ExtractFileName(path_); }

    // Matches on the full executable path, so sleep processes started under any other name are
    // never counted.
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
        // Counting first and waiting for before + count lets start be called again while earlier
        // copies still run.
        const std::size_t before = running().size();
        for (std::size_t i = 0; i < count; ++i)
            ExecuteCommand(path_ + " 300");
        if (pollUntil([&] { return running().size() == before + count; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << running().size() - before << " of " << count << " started";
    }

private:
    // Declared before path_ because members are built in declaration order and path_'s initializer
    // reads dir_.
    TempDir dir_;
    std::string path_;
};

struct ProcessState {
    char state = 0;
    pid_t parent = 0;
};

// Reads the stat file of one process entry; a result of zeros means the file could not be read,
// for instance when the process has already gone.
ProcessState stateOf(const std::filesystem::path& procEntry)
{
    std::ifstream in(procEntry / "stat");
    std::string line;
    ProcessState result;
    // The command name sits in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last ')'; for "123 (a b) Z 456 ..." the state is 'Z' and the parent is 456.
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
        return result;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    rest >> result.state >> result.parent;
    return result;
}

// Children of this process that have ended but were not reaped.
std::vector<pid_t> ourZombies()
{
    std::vector<pid_t> zombies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips entries that are not process ids, such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const ProcessState s = stateOf(entry.path());
        if (s.parent == ::getpid() && s.state == 'Z')
            zombies.push_back(std::stoi(name));
    }
    return zombies;
}

TEST(ExecuteCommandTest, SplitsQuotedWordsWithoutAShell)
{
    TempDir dir;
    const std::string d = dir.path();
    // The words use double quotes, single quotes, a backslash escape, and $, * and ; that a shell
    // would expand or split on; each must become exactly one file named by its literal text.
    ExecuteCommand("/usr/bin/touch \"" + d + "/with blank\" '" + d + "/single quoted' " + d + "/back\\ slash \"" + d
        + "/$HOME\" " + d + "/star* " + d + "/a;b");
    const std::vector<std::string> made = { "with blank", "single quoted", "back slash", "$HOME", "star*", "a;b" };
    EXPECT_TRUE(pollUntil([&] {
        return std::all_of(made.begin(), made.end(), [&](const std::string& n) { return fileExists(dir.file(n)); });
    }));
    // Counting every entry shows that no extra file appeared, as it would if "with blank" were
    // split in two.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(d))
        ++count;
    EXPECT_EQ(count, made.size());
}

// Hostile file names reach the program as exactly the text of their word:
// never read by a shell, never split, never replaced twice.
TEST(ExecuteCommandTest, FilePlaceholdersAreReplacedWordByWord)
{
    TempDir dir;
    const std::string script = dir.file("args.sh");
    // The script writes each argument in brackets to a temporary file and renames it, so the poll
    // below never sees a half-written result.
    writeFile(script,
        "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out.tmp\"\nmv "
        "\"$out.tmp\" \"$out\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string names[] = {
        "plain.txt",
        "with blank.txt",
        "quote\"d 'and' single",
        "semi;colon $HOME `id` $(id)",
        "-leading-dash",
        "literal %%1 and %%2 inside",
        "back\\slash*?",
    };
    int n = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Each name gets its own folder, ending in a slash, so that the folder placeholder differs
        // between cases.
        const std::string folder = dir.file("in" + std::to_string(n) + "/");
        const std::string file = folder + name;
        const std::string out = dir.file("out" + std::to_string(n++));
        // For "plain.txt", %%1 becomes the bare name, --file=%%2 becomes "--file=" plus the full
        // path, %%3 the folder with its slash, and %%%%1 keeps one literal %% before the name; a
        // name that itself holds "%%1" stays as it is.
        ExecuteCommand(script + " " + out + " %%1 --file=%%2 %%3 %%%%1 plain", file);
        ASSERT_TRUE(pollUntil([&] { return fileExists(out); }));
        EXPECT_EQ(
            readFile(out), "[" + name + "]\n[--file=" + file + "]\n[" + folder + "]\n[%%" + name + "]\n[plain]\n");
    }
    // An unknown number and a trailing %% with no digit are left untouched.
    EXPECT_EQ(substituteFileInWord("%%4%%", "/in/a"), "%%4%%");
}

TEST(ExecuteCommandTest, RunsInTheCallersCurrentDirectory)
{
    TempDir dir;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ExecuteCommand("touch relative-name");
    // The caller's directory is restored right after the call, before the program may even have
    // run, so the file can only land in dir if the directory was fixed when the program was
    // started.
    std::filesystem::current_path(saved);
    EXPECT_TRUE(pollUntil([&] { return fileExists(dir.file("relative-name")); }));
}

TEST(ExecuteCommandTest, LeavesNoChildAndNoZombie)
{
    Sleepers sleepers;
    ASSERT_TRUE(sleepers.start(1));
    const pid_t pid = sleepers.running().at(0);
    // The started sleeper is not a child of the test process.
    EXPECT_NE(stateOf("/proc/" + std::to_string(pid)).parent, ::getpid());

    // Three inputs that cannot run: one forks and then fails to exec, one has an unclosed quote,
    // and one is empty.
    ExecuteCommand("/no/such/program arg"); // forks, then fails to exec
    ExecuteCommand("\"unclosed quote");
    ExecuteCommand("");
    EXPECT_TRUE(StopProcessByName(sleepers.path()));
    EXPECT_TRUE(pollUntil([&] { return sleepers.running().empty(); }));
    // None of the calls above may leave an ended but unreaped child of this process.
    EXPECT_EQ(ourZombies(), std::vector<pid_t> {});
}

// In each parameter, <name> or <path> is replaced by the copy's file name or full path, and an
// "upper:" prefix, six characters long, upper-cases what follows.
class StopProcessByNameTest : public ::testing::TestWithParam<std::string> { };

TEST_P(StopProcessByNameTest, StopsEveryMatchIgnoringLetterCase)
{
    Sleepers sleepers;
    ASSERT_TRUE(sleepers.start(2));
    std::string name = GetParam();
    for (const auto& [key, value] : { std::pair { "<name>", sleepers.fileName() }, { "<path>", sleepers.path() } }) {
        const std::size_t at = name.find(key);
        if (at != std::string::npos)
            name.replace(at, std::string(key).size(), value);
    }
    if (name.rfind("upper:", 0) == 0)
        name = UpperCase(name.substr(6));

    // Two copies were started and both must stop, so a single match is not enough.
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
    // Near misses: one character short, one extra, a leading slash, the containing folder, and the
    // empty string.
    for (const std::string& other : { name.substr(0, name.size() - 1), name + "x", std::string("/") + name,
             ExtractFilePath(sleepers.path()), std::string() })
        EXPECT_FALSE(StopProcessByName(other)) << other;
    EXPECT_EQ(sleepers.running().size(), 1u);
}

} // namespace

namespace {

// A working folder is the started program's alone: it runs there, a relative
// program path with a "/" is read from there, and the caller's current
// directory does not move. A folder that cannot be entered raises, naming it,
// and nothing is started.
TEST(ExecuteCommandTest, RunsInItsWorkingFolderWithoutMovingTheCaller)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("work/bin"));
    // pwd -P prints the physical directory with symbolic links resolved.
    writeFile(dir.file("work/bin/where"), "#!/bin/sh\npwd -P > \"$1\"\n");
    std::filesystem::permissions(dir.file("work/bin/where"), std::filesystem::perms::owner_all);
    const auto before = std::filesystem::current_path();

    const std::string out = dir.file("out");
    // The relative path "bin/where" holds a slash, so it is resolved from the working folder; an
    // empty result means the start succeeded.
    EXPECT_EQ(ExecuteCommand("bin/where " + out, "/in/a", dir.file("work")), "");
    EXPECT_EQ(std::filesystem::current_path(), before);
    // The shell creates the output file before pwd writes to it, so the poll waits for the closing
    // newline rather than for the file.
    ASSERT_TRUE(pollUntil([&] { return readFile(out).ends_with("\n"); }));
    // Compared with the canonical path because pwd -P resolves any links inside the temporary
    // directory's path.
    EXPECT_EQ(readFile(out), std::filesystem::canonical(dir.file("work")).string() + "\n");

    const std::string missing = dir.file("missing/");
    try {
        ExecuteCommand("/bin/touch " + dir.file("touched"), "/in/a", missing);
        ADD_FAILURE() << "started in a folder that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    // The touch command must never have run.
    EXPECT_FALSE(fileExists(dir.file("touched")));
}

} // namespace
