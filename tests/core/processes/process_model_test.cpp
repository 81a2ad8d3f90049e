/*
 * Tests the process listing built from a process folder, by default the live /proc, and the
 * duration format its time cells use. Live tests start child processes in known states and find
 * their rows by PID; the fallback fixture writes fake per-process folders with stat, cmdline and
 * comm files to cover listings where no program link can be read. A listing is full when a program
 * link is readable and then has time columns; otherwise time headings and cells stay empty and
 * names come from the command line or comm.
 */
#include "core/processes/process_model.h"

#include "support/child_process.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Linear search on the PID cell's text; nullopt when the process is not listed.
std::optional<ProcessCells> rowOf(const ProcessListing& listing, pid_t pid)
{
    for (const ProcessCells& row : listing.rows)
        if (row[pcPID] == std::to_string(pid))
            return row;
    return std::nullopt;
}

char stateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may itself hold ')', so the state is looked for after the last one,
    // two characters on past the space.
    const std::size_t close = line.rfind(')');
    // Gives '\0' when the file was unreadable or too short.
    return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
}

TEST(FormatDuration, HoursWithoutLeadingZerosAndTwoDigitMinutesAndSeconds)
{
    // Hours are not wrapped at 24: 26*3600+3*60+4 = 93784 s gives "26:03:04".
    const std::pair<std::uint64_t, const char*> cases[]
        = { { 0, "0:00:00" }, { 5, "0:00:05" }, { 59, "0:00:59" }, { 60, "0:01:00" }, { 3599, "0:59:59" },
              { 3600, "1:00:00" }, { 26 * 3600 + 3 * 60 + 4, "26:03:04" }, { 1000 * 3600 + 1, "1000:00:01" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(ProcessListing, ListsThisProcessByItsProgram)
{
    const ProcessListing listing = readProcessListing();
    ASSERT_TRUE(listing.full);
    EXPECT_EQ(listing.headings,
        (ProcessCells { "Process", "PID", "CPU time", "Kernel time", "User time", "Priority", "Location" }));
    const auto self = rowOf(listing, ::getpid());
    ASSERT_TRUE(self);
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // Process is the program's file name and Location its folder with a trailing slash, both from
    // the exe link.
    EXPECT_EQ((*self)[pcProcess], exe.filename().string());
    EXPECT_EQ((*self)[pcLocation], exe.parent_path().string() + "/");
}

TEST(ProcessListing, TimesComeFromTheProcessorTimeAProcessUsed)
{
    // Busy for 1.5 s of processor time, nearly all of it in user mode.
    ChildProcess child(ChildProcess::Kind::BusyThenWaiting, 1.5);
    ASSERT_TRUE(child.waitReady());
    const auto row = rowOf(readProcessListing(), child.pid());
    ASSERT_TRUE(row);
    // 1.5 s shows as "0:00:01", so seconds are cut off, not rounded.
    EXPECT_EQ((*row)[pcUserTime], "0:00:01");
    EXPECT_EQ((*row)[pcKernelTime], "0:00:00");
    EXPECT_EQ((*row)[pcCPUTime], "0:00:01");
}

TEST(ProcessListing, PriorityClassFollowsNiceValueAndScheduling)
{
    struct Case {
        int nice;
        const char* cell;
    };
    // Only nice 0, 19 and -11 or lower get a class name; values between, such as 5, 18 or -10,
    // leave the cell empty.
    const Case cases[]
        = { { 0, "Normal" }, { 19, "Idle" }, { 5, "" }, { 18, "" }, { -10, "" }, { -11, "High" }, { -20, "High" } };
    for (const Case& c : cases) {
        ChildProcess child(ChildProcess::Kind::Waiting);
        ASSERT_TRUE(child.waitReady());
        // Negative nice values need the right to raise priority; without it the case is reported
        // as a failure, not skipped.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(child.pid()), c.nice) != 0) {
            ADD_FAILURE() << "cannot set nice " << c.nice << " (needs the right to raise priorities)";
            continue;
        }
        const auto row = rowOf(readProcessListing(), child.pid());
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)[pcPriority], c.cell) << "nice " << c.nice;
    }

    ChildProcess realTime(ChildProcess::Kind::Waiting);
    ASSERT_TRUE(realTime.waitReady());
    const sched_param param { 1 };
    // SCHED_FIFO priority 1 must show as RealTime whatever the nice value.
    if (::sched_setscheduler(realTime.pid(), SCHED_FIFO, &param) != 0)
        GTEST_SKIP() << "real-time scheduling is not allowed here";
    const auto row = rowOf(readProcessListing(), realTime.pid());
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[pcPriority], "RealTime");
}

TEST(ProcessListing, LeavesOutAProcessWhoseProgramCannotBeRead)
{
    // A zombie has no program any more; its exe link cannot be read.
    ChildProcess zombie(ChildProcess::Kind::Exiting);
    // Waits until the child has exited but has not been reaped.
    ASSERT_TRUE(pollUntil([&] { return stateOf(zombie.pid()) == 'Z'; }));
    const ProcessListing listing = readProcessListing();
    ASSERT_TRUE(listing.full);
    // The zombie is left out while the listing stays full, since this process's link is readable.
    EXPECT_FALSE(rowOf(listing, zombie.pid()));
    EXPECT_TRUE(rowOf(listing, ::getpid()));
}

TEST(ProcessListing, UnreadableProcessFolderIsAnErrorThatSaysSo)
{
    TempDir dir;
    try {
        // A missing folder must raise EProcessListError with a message starting with
        // ProcListUnreadable.
        readProcessListing(dir.file("missing"));
        FAIL() << "no error";
    } catch (const EProcessListError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(ProcListUnreadable, 0), 0u) << e.what();
    }
}

// A process folder made of files, as /proc looks where no program link can
// be read (another user's processes under a restricted /proc).
class FallbackListingTest : public ::testing::Test {
protected:
    // The stat line with the fields the listing reads; the others are 0.
    void addProcess(pid_t pid, const std::string& comm, const std::string& commandLine, long utime, long stime,
        long nice, unsigned policy)
    {
        const std::string folder = dir.file(std::to_string(pid));
        std::filesystem::create_directory(folder);
        // Fields 1 to 3 are PID, name and state; the loop writes fields 4 to 52, of which 14 is
        // utime, 15 stime, 18 priority, 19 nice and 41 policy, as proc(5) numbers them.
        std::string stat = std::to_string(pid) + " (" + comm + ") S";
        for (int field = 4; field <= 52; ++field) {
            long value = 0;
            if (field == 14)
                value = utime;
            else if (field == 15)
                value = stime;
            else if (field == 18)
                value = policy == 0 ? 20 + nice : -2;
            else if (field == 19)
                value = nice;
            else if (field == 41)
                value = policy;
            stat += " " + std::to_string(value);
        }
        writeFile(folder + "/stat", stat + "\n");
        // cmdline holds NUL-separated arguments, so callers pass strings built with explicit
        // lengths to keep the NULs.
        writeFile(folder + "/cmdline", commandLine);
        writeFile(folder + "/comm", comm + "\n");
    }

    TempDir dir;
};

TEST_F(FallbackListingTest, NamesFromCommandLineOrCommAndNoTimes)
{
    // The length counts embedded NULs: 15 characters of path, a NUL, "-q" and a final NUL make 19.
    addProcess(42, "conv", std::string("/opt/tools/conv\0-q\0", 19), 500, 300, 0, 0);
    // A name containing ") (" checks parsing up to the last ')'; the empty cmdline makes comm the
    // name and leaves Location empty.
    addProcess(7, "kworker/0:1) (x", "", 9, 9, -20, 0);
    // A command line without a folder leaves Location empty, and nice 5 shows the raw priority 25
    // in place of a class.
    addProcess(300, "bare", std::string("bare\0", 5), 0, 0, 5, 0);
    addProcess(301, "rt", std::string("/usr/sbin/rtd\0", 14), 0, 0, 0, SCHED_FIFO);
    // A folder whose name is not a number is skipped.
    std::filesystem::create_directory(dir.file("self-not-a-pid"));
    writeFile(dir.file("uptime"), "1 1\n");

    const ProcessListing listing = readProcessListing(dir.path());
    EXPECT_FALSE(listing.full);
    EXPECT_EQ(listing.headings, (ProcessCells { "Process", "PID", "", "", "", "Priority", "Location" }));
    // Rows come sorted by PID as a number, so 7 comes before 42 and 300.
    const std::vector<ProcessCells> expected {
        { "kworker/0:1) (x", "7", "", "", "", "High", "" },
        { "conv", "42", "", "", "", "Normal", "/opt/tools/" },
        { "bare", "300", "", "", "", "25", "" },
        { "rtd", "301", "", "", "", "RealTime", "/usr/sbin/" },
    };
    EXPECT_EQ(listing.rows, expected);
}

TEST_F(FallbackListingTest, OneReadableProgramLinkMakesTheFullListing)
{
    addProcess(42, "conv", std::string("/opt/tools/conv\0", 16), 250 * 100, 0, 0, 0);
    addProcess(43, "other", std::string("/bin/other\0", 11), 0, 0, 0, 0);
    // Only process 42 gets a readable exe link.
    std::filesystem::create_symlink("/opt/tools/conv", dir.file("42/exe"));

    // buildProcessListing takes the statuses and the clock tick rate directly, here 100 ticks per
    // second.
    const ProcessListing listing
        = buildProcessListing({ readProcessStatus(42, dir.path()), readProcessStatus(43, dir.path()) }, 100);
    EXPECT_TRUE(listing.full);
    ASSERT_EQ(listing.rows.size(), 1u) << "the process without a readable link is left out";
    EXPECT_EQ(
        listing.rows[0], (ProcessCells { "conv", "42", "0:04:10", "0:00:00", "0:04:10", "Normal", "/opt/tools/" }));
}

} // namespace
