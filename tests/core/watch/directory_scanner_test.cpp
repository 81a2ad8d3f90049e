/*
 * Tests DirectoryScanner against a real temporary folder whose file times are set by hand.
 * ScanDirectory turns a folder into "path;stamp" entries for the files newer than the monitoring
 * start, and ScanPass lists every folder FakeHost names, passing each new file to a real
 * NewFileQueue over a MemoryQueueStore. Each fixture sets the start before the first scan, because
 * the tests below measure files against Start. FakeHost counts listings and per-entry stop checks
 * and can act between entries, so a burst of writes or a stop can land mid-pass. The reuse tests
 * check that a scanner reusing unchanged listings matches one that reads every time, and count
 * directoriesRead().
 */
#include "core/watch/directory_scanner.h"
#include "support/local_time.h"

#include "common/dos_time.h"
#include "core/watch/new_file_queue.h"
#include "platform/change_notifier.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

namespace {

// An even second, so that start + 1 lies in the same two-second step.
const std::time_t Start = localMoment(2024, 1, 15, 10, 0, 0);

// Sets both the access and the modification time to a whole second; flags 0 means a symbolic link
// is followed, so the time lands on its target.
void setModified(const std::string& path, std::time_t moment)
{
    const timespec times[2] = { { moment, 0 }, { moment, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes one byte and then stamps it; the stamp must come after the write, which would otherwise
// reset the modification time to now.
void writeFileAt(const std::string& path, std::time_t moment)
{
    writeFile(path, "x");
    setModified(path, moment);
}

// Builds the entry ScanDirectory is expected to return: the path, ';', and the signed DOS stamp in
// decimal, so a stamp from 2044 on prints with a leading '-'.
std::string entryFor(const std::string& path, std::time_t moment)
{
    return path + ";" + std::to_string(DosStampFromTime(moment));
}

// One queueNewFile call as FakeHost saw it; the defaulted == lets whole call lists be compared
// with EXPECT_EQ.
struct QueueCall {
    std::string message, path, extra;
    bool operator==(const QueueCall&) const = default;
};

// Lets gtest print a failing QueueCall as message;path;extra instead of raw bytes.
void PrintTo(const QueueCall& call, std::ostream* out)
{
    *out << call.message << ';' << call.path << ';' << call.extra;
}

// Stands in for the scanner's owner: it names the folders, answers the stop check and forwards
// queued files.
struct FakeHost : ScannerHost {
    // Returned unchanged by every listing, so a test can name one folder twice or name folders
    // that are missing.
    std::vector<std::string> directories;
    // Counts monitoredDirectories calls; a pass over quiet folders makes two of them.
    int listings = 0;
    // A running total over the fixture's life, never reset between passes, and handed to onEntry
    // as it stands.
    int entriesListed = 0;
    // Runs after each entry a listing reads; true stops the pass.
    std::function<bool(int entry)> onEntry;
    std::vector<QueueCall> calls;
    // Null only records the calls; the fixture points it at its own queue.
    NewFileQueue* queue = nullptr;

    std::vector<std::string> monitoredDirectories() override
    {
        ++listings;
        return directories;
    }
    // Without onEntry the pass is never stopped.
    bool stopRequested() override
    {
        ++entriesListed;
        return onEntry && onEntry(entriesListed);
    }
    // The call is recorded before it is forwarded, so a queue that throws still leaves it in
    // calls; the queue, not this host, drops a file that is already queued.
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override
    {
        calls.push_back({ message, path, extra });
        if (queue != nullptr)
            queue->QueueNewFile(message, path, extra);
    }
};

// Members are built in declaration order: host before the scanner that refers to it, store and log
// before the queue that uses both.
struct ScannerFixture : ::testing::Test {
    TempDir dir;
    FakeHost host;
    DirectoryScanner scanner { host };
    MemoryQueueStore store;
    std::vector<std::string> log;
    NewFileQueue queue { store, [this](const std::string& line) { log.push_back(line); } };

    ScannerFixture()
    {
        host.directories = { dir.path() };
        host.queue = &queue;
        // Only the DOS stamp is set, so unless a test calls setMonitorStart, files are measured in
        // two-second steps.
        scanner.MonitorStartStamp = DosStampFromTime(Start);
    }

    // Duplicates collapse in the set, so tests that need counts check store.size() as well.
    std::set<std::string> queuedPaths() const
    {
        std::set<std::string> paths;
        for (std::size_t i = 0; i < store.size(); ++i)
            paths.insert(store.pathAt(i));
        return paths;
    }
};

// Start is even, so Start + 1 falls in the start's own step and is left out while Start + 2 starts
// the next step; the hidden file counts and the newer subfolder does not.
TEST_F(ScannerFixture, OnlyPlainFilesLaterThanTheStartStep)
{
    writeFileAt(dir.file("at-start.txt"), Start);
    writeFileAt(dir.file("same-step.txt"), Start + 1);
    writeFileAt(dir.file("two-later.txt"), Start + 2);
    writeFileAt(dir.file("old.txt"), Start - 3600);
    writeFileAt(dir.file(".hidden"), Start + 60);
    std::filesystem::create_directory(dir.file("sub"));
    writeFileAt(dir.file("sub/inner.txt"), Start + 60);
    setModified(dir.file("sub"), Start + 60);

    const std::set<std::string> expected
        = { entryFor(dir.file("two-later.txt"), Start + 2), entryFor(dir.file(".hidden"), Start + 60) };
    // The same folder with and without a trailing slash must give the same entries.
    for (const std::string& d : { dir.path(), dir.path() + "/" }) {
        const auto entries = scanner.ScanDirectory(d);
        EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected) << d;
        // The size check catches a duplicate entry that the set would hide.
        EXPECT_EQ(entries.size(), expected.size());
    }
}

// DosStampFromTime gives an int32, so a 2050 file compares below a 2024 start and is left out;
// with the start at int32's minimum both files pass.
TEST_F(ScannerFixture, StampsCompareAsSignedNumbers)
{
    // From 2044 on the top bit is set and the stamp is negative.
    const std::time_t late = localMoment(2050, 6, 1, 12, 0, 0);
    ASSERT_LT(DosStampFromTime(late), 0);
    writeFileAt(dir.file("late.txt"), late);
    writeFileAt(dir.file("now.txt"), Start + 10);

    EXPECT_EQ(
        scanner.ScanDirectory(dir.path()), std::vector<std::string> { entryFor(dir.file("now.txt"), Start + 10) });

    scanner.MonitorStartStamp = std::numeric_limits<std::int32_t>::min();
    const auto entries = scanner.ScanDirectory(dir.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
        (std::set<std::string> { entryFor(dir.file("now.txt"), Start + 10), entryFor(dir.file("late.txt"), late) }));
    EXPECT_NE(entryFor(dir.file("late.txt"), late).find(";-"), std::string::npos);
}

constexpr std::int64_t Second = 1000000000;

// Splits a nanosecond UTC time, for example Start * Second + Second / 2 into { Start, 500000000 };
// the moments used here are positive, so the remainder is never negative.
void setModifiedNs(const std::string& path, std::int64_t utcNs)
{
    const timespec at { static_cast<std::time_t>(utcNs / Second), static_cast<long>(utcNs % Second) };
    const timespec times[2] = { at, at };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Sets the local time zone for as long as it lives.
class TimeZoneGuard {
public:
    // tzset is called after setenv so that local-time conversions in this process see the new zone
    // at once.
    explicit TimeZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the previous TZ, or unsets it if there was none, so later tests run in the zone
    // they started with.
    ~TimeZoneGuard()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Copying is deleted so the zone is restored only once.
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::optional<std::string> old_;
};

// Full times compared: a file written at or after the start is new, however
// soon after it; its entry still shows the DOS stamp. A stamp assigned
// directly is compared as a stamp, as before.
TEST_F(ScannerFixture, FilesWrittenWithinTheStartsOwnTwoSecondsAreFound)
{
    // Half a second into Start: the full-time start lies inside the step whose stamp is
    // DosStampFromTime(Start).
    const std::int64_t start = std::int64_t(Start) * Second + Second / 2;
    scanner.setMonitorStart(start);
    EXPECT_EQ(scanner.MonitorStartStamp, DosStampFromTime(Start));
    EXPECT_EQ(scanner.monitorStart(), start);
    // before.txt lies at Start + 0.3 s, in the start's step but before the start itself;
    // same-step.txt lies at Start + 1.75 s, still in that step.
    const std::pair<const char*, std::int64_t> files[]
        = { { "before.txt", start - Second / 5 }, { "at-start.txt", start }, { "just-after.txt", start + Second / 5 },
              { "same-step.txt", start + Second + Second / 4 }, { "old.txt", start - 3600 * Second } };
    for (const auto& [name, moment] : files) {
        writeFile(dir.file(name), "x");
        setModifiedNs(dir.file(name), moment);
    }
    const std::set<std::string> expected = { entryFor(dir.file("at-start.txt"), Start),
        entryFor(dir.file("just-after.txt"), Start), entryFor(dir.file("same-step.txt"), Start + 1) };
    auto entries = scanner.ScanDirectory(dir.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);

    // Assigning the stamp directly drops the full time, and the step before Start then lets all
    // four files of Start's step through, before.txt too, while old.txt stays out.
    scanner.MonitorStartStamp = DosStampFromTime(Start - 2);
    EXPECT_EQ(scanner.monitorStart(), std::nullopt);
    entries = scanner.ScanDirectory(dir.path());
    EXPECT_EQ(entries.size(), 4u) << "every file of the start's step and after";

    // Setting the full time again brings back the finer comparison and the same three entries.
    scanner.setMonitorStart(start);
    entries = scanner.ScanDirectory(dir.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
}

// When summer time ends, local time repeats an hour: a file written in the
// repeated hour after a start in the first one has a smaller local stamp,
// yet it was written later.
TEST_F(ScannerFixture, FileWrittenInTheRepeatedHourAfterTheStartIsFound)
{
    // Central European time, with summer time ending on October's last Sunday at 03:00 local time.
    const TimeZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::tm utc {};
    utc.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 9 is October; tm_hour stays 0, giving 00:40 UTC on the 27th.
    utc.tm_mon = 9;
    utc.tm_mday = 27;
    utc.tm_min = 40;
    const std::time_t start = ::timegm(&utc); // 02:40 summer time
    const std::time_t later = start + 30 * 60; // 02:10 winter time
    ASSERT_LT(DosStampFromTime(later), DosStampFromTime(start));
    scanner.setMonitorStart(std::int64_t(start) * Second);
    writeFileAt(dir.file("repeated-hour.txt"), later);
    // One minute before the start in real time, so it stays out even though the repeated hour
    // makes local stamps overlap.
    writeFileAt(dir.file("before.txt"), start - 60);
    EXPECT_EQ(
        scanner.ScanDirectory(dir.path()), std::vector<std::string> { entryFor(dir.file("repeated-hour.txt"), later) });
}

TEST_F(ScannerFixture, PassQueuesEachNewFileOnceAndEnds)
{
    writeFileAt(dir.file("a.txt"), Start + 10);
    // A name holding ';', the separator of entries and shown lines, must still be queued and
    // logged whole.
    writeFileAt(dir.file("x;y.txt"), Start + 10);
    writeFileAt(dir.file("old.txt"), Start - 10);

    scanner.ScanPass();

    EXPECT_FALSE(scanner.ScanBusy);
    // One listing finds the files and a second one, equal to it, ends the pass.
    EXPECT_EQ(host.listings, 2);
    ASSERT_EQ(host.calls.size(), 2u);
    const std::string a = dir.file("a.txt");
    const std::string xy = dir.file("x;y.txt");
    EXPECT_EQ(queuedPaths(), (std::set<std::string> { a, xy }));
    for (std::size_t i = 0; i < store.size(); ++i) {
        const std::string path = store.pathAt(i);
        EXPECT_EQ(store.shownAt(i), "NEW FILE;" + path + ";" + path);
    }
    // The log line shows the path twice, joined by a backslash.
    EXPECT_EQ(std::count(log.begin(), log.end(), "New file in query --> " + xy + "\\" + xy), 1);
    EXPECT_EQ(scanner.KnownFiles().size(), 2u);
    EXPECT_TRUE(scanner.FoundFiles().empty());

    // resetLists empties the files the scanner knows, so a later pass would report them all again.
    scanner.resetLists();
    EXPECT_TRUE(scanner.KnownFiles().empty());
}

TEST_F(ScannerFixture, FileLeftInPlaceIsQueuedAgainOnceTaken)
{
    writeFileAt(dir.file("a.txt"), Start + 10);

    scanner.ScanPass();
    // While its entry waits in the queue, a second pass adds no entry and no log line for the
    // file.
    scanner.ScanPass();
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(log.size(), 1u);

    // With the entry gone, the unchanged file is queued a second time by the next pass.
    queue.removeFirst();
    scanner.ScanPass();
    EXPECT_EQ(queue.firstPath(), dir.file("a.txt"));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ScannerFixture, BurstKeepsThePassRunningUntilQuiet)
{
    writeFileAt(dir.file("first.txt"), Start + 10);
    const int burst = 12;
    std::set<std::string> created = { dir.file("first.txt") };
    // Another program goes on writing files while the pass lists.
    host.onEntry = [&](int entry) {
        if (entry > burst)
            return false;
        const std::string path = dir.file("burst-" + std::to_string(entry));
        writeFileAt(path, Start + 10);
        created.insert(path);
        return false;
    };

    scanner.ScanPass();

    EXPECT_FALSE(scanner.ScanBusy);
    EXPECT_GT(host.listings, 2);
    std::set<std::string> seen;
    // rfind strips the stamp only, leaving any ';' inside the name.
    for (const std::string& entry : scanner.KnownFiles())
        seen.insert(entry.substr(0, entry.rfind(';')));
    EXPECT_EQ(seen, created) << "the pass ended before the burst was over";

    // Files that arrived between the two listings of a cycle wait for the next pass.
    scanner.ScanPass();
    EXPECT_EQ(queuedPaths(), created);
    EXPECT_EQ(store.size(), created.size());
    EXPECT_EQ(log.size(), created.size());
}

TEST_F(ScannerFixture, DirectoryListedTwiceGivesEachFileOnce)
{
    writeFileAt(dir.file("a.txt"), Start + 10);
    writeFileAt(dir.file("b.txt"), Start + 10);
    // The host's listing count stays at two, because it counts calls that name the folders, not
    // directory reads.
    host.directories = { dir.path(), dir.path() + "/" };

    scanner.ScanPass();

    EXPECT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.listings, 2);
}

TEST_F(ScannerFixture, MissingOrRemovedDirectoryGivesNothing)
{
    TempDir other;
    writeFileAt(other.file("gone.txt"), Start + 10);
    writeFileAt(dir.file("a.txt"), Start + 10);
    // A missing folder, a removed one and an empty name each give no entries and raise nothing;
    // only a.txt is queued.
    host.directories = { dir.file("missing"), other.path(), dir.path(), "" };
    std::filesystem::remove_all(other.path());

    EXPECT_TRUE(scanner.ScanDirectory(other.path()).empty());
    EXPECT_TRUE(scanner.ScanDirectory(dir.file("missing")).empty());
    EXPECT_NO_THROW(scanner.ScanPass());

    EXPECT_EQ(host.calls, (std::vector<QueueCall> { { "NEW FILE", dir.file("a.txt"), dir.file("a.txt") } }));
    EXPECT_EQ(log.size(), 1u);
}

// A stop asked for while a pass lists ends it there: nothing more is
// queued, and the cut listing is not kept to stand in for the next one.
TEST_F(ScannerFixture, StopEndsThePassAndKeepsNoCutListing)
{
    for (int i = 0; i < 10; ++i)
        writeFileAt(dir.file("f" + std::to_string(i)), Start + 10);
    // The third stop check ends the pass before any file is queued.
    host.onEntry = [](int entry) { return entry >= 3; };
    scanner.ScanPass();
    EXPECT_FALSE(scanner.ScanBusy);
    EXPECT_TRUE(host.calls.empty());

    // Without a stop the next pass lists afresh and queues all ten files.
    host.onEntry = nullptr;
    scanner.ScanPass();
    EXPECT_EQ(host.calls.size(), 10u);
}

TEST_F(ScannerFixture, ErrorFromTheQueueLeavesScanBusySet)
{
    writeFileAt(dir.file("a.txt"), Start + 10);
    // The queue stores the entry and then fails on its log line, so the entry is in the store
    // while the exception leaves the pass with ScanBusy still set.
    NewFileQueue failing(store, [](const std::string&) { throw std::runtime_error("cannot write the log"); });
    host.queue = &failing;

    EXPECT_THROW(scanner.ScanPass(), std::runtime_error);
    EXPECT_TRUE(scanner.ScanBusy);
    EXPECT_EQ(failing.firstPath(), dir.file("a.txt"));
}

// One scanner that reuses unchanged listings and one that reads every
// directory every time, each with its own queue and log, over the same folders.
struct ScannerPair {
    // Each side builds host before scanner and store and log before queue, as in the fixture.
    struct Side {
        FakeHost host;
        DirectoryScanner scanner { host };
        MemoryQueueStore store;
        std::vector<std::string> log;
        NewFileQueue queue { store, [this](const std::string& line) { log.push_back(line); } };

        Side(const std::vector<std::string>& directories, bool reuse)
        {
            host.directories = directories;
            host.queue = &queue;
            scanner.MonitorStartStamp = DosStampFromTime(Start);
            scanner.setReuseListings(reuse);
        }
        // Shown lines in store order, so the two sides must agree on order as well as content.
        std::vector<std::string> queued() const
        {
            std::vector<std::string> shown;
            for (std::size_t i = 0; i < store.size(); ++i)
                shown.push_back(store.shownAt(i));
            return shown;
        }
    };
    Side reusing;
    Side reading;

    explicit ScannerPair(const std::vector<std::string>& directories)
        : reusing(directories, true)
        , reading(directories, false)
    {
    }
};

TEST(ScannerReuse, SameResultsAsListingEveryTime)
{
    TempDir root;
    const std::string in = root.file("above/in");
    const std::string other = root.file("other");
    std::filesystem::create_directories(in + "/sub");
    std::filesystem::create_directory(other);
    writeFileAt(in + "/old.txt", Start - 3600);
    writeFileAt(in + "/a.txt", Start + 10);
    writeFileAt(other + "/o.txt", Start + 10);
    writeFileAt(root.file("outside.txt"), Start - 60);
    writeFileAt(root.file("target.txt"), Start - 60);
    writeFileAt(root.file("shared.txt"), Start - 60);
    // The in folder is listed twice, with and without a slash, as in the host's list.
    ScannerPair pair({ in, other, in + "/" });

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        { "start", [] {} },
        { "create", [&] { writeFileAt(in + "/b.txt", Start + 20); } },
        { "quiet", [] {} },
        { "old file's time set later", [&] { setModified(in + "/old.txt", Start + 30); } },
        { "delete", [&] { std::filesystem::remove(in + "/a.txt"); } },
        { "rename in",
            [&] {
                // The time is set before the rename, which keeps it, so the moved-in file counts
                // as new.
                setModified(root.file("outside.txt"), Start + 40);
                std::filesystem::rename(root.file("outside.txt"), in + "/moved.txt");
            } },
        { "file in a subfolder", [&] { writeFileAt(in + "/sub/deep.txt", Start + 50); } },
        { "quiet", [] {} },
        { "folder replaced",
            [&] {
                // The watched folder is renamed away and a new one takes its name, so a listing
                // kept for the old folder must not be reused.
                std::filesystem::rename(in, root.file("above/in.old"));
                std::filesystem::create_directory(in);
                writeFileAt(in + "/c.txt", Start + 60);
            } },
        { "folder above replaced",
            [&] {
                // The folder above is replaced, so the path now leads to another folder.
                std::filesystem::rename(root.file("above"), root.file("above.old"));
                std::filesystem::create_directories(in);
                writeFileAt(in + "/d.txt", Start + 70);
            } },
        { "link in", [&] { std::filesystem::create_symlink(root.file("target.txt"), in + "/link.txt"); } },
        { "link's target changed", [&] { setModified(root.file("target.txt"), Start + 80); } },
        { "hard link in", [&] { ASSERT_EQ(::link(root.file("shared.txt").c_str(), (in + "/hard.txt").c_str()), 0); } },
        { "hard link's other name changed", [&] { setModified(root.file("shared.txt"), Start + 90); } },
        { "links gone",
            [&] {
                std::filesystem::remove(in + "/link.txt");
                std::filesystem::remove(in + "/hard.txt");
            } },
        { "quiet", [] {} },
        { "other folder written", [&] { writeFileAt(other + "/p.txt", Start + 100); } },
        { "quiet", [] {} },
    };
    for (const auto& [name, change] : steps) {
        change();
        for (const std::string& d : { in, other })
            EXPECT_EQ(pair.reusing.scanner.ScanDirectory(d), pair.reading.scanner.ScanDirectory(d)) << name;
        pair.reusing.scanner.ScanPass();
        pair.reading.scanner.ScanPass();
        EXPECT_EQ(pair.reusing.host.calls, pair.reading.host.calls) << name;
        EXPECT_EQ(pair.reusing.queued(), pair.reading.queued()) << name;
        EXPECT_EQ(pair.reusing.log, pair.reading.log) << name;
        EXPECT_EQ(pair.reusing.scanner.KnownFiles(), pair.reading.scanner.KnownFiles()) << name;
        // Taking an entry off lets the next pass queue its file again.
        if (pair.reusing.store.size() > 0) {
            pair.reusing.queue.removeFirst();
            pair.reading.queue.removeFirst();
        }
    }
    // The scanner that reuses listings must read under half the directories the other one does.
    EXPECT_LT(pair.reusing.scanner.directoriesRead(), pair.reading.scanner.directoriesRead() / 2);
}

struct ReuseCase {
    const char* name;
    std::function<void(const TempDir&)> setUp;
    // Directories read by two passes, two listings each.
    std::size_t reads;
};

// Shows only the case's name in test output.
void PrintTo(const ReuseCase& reuseCase, std::ostream* out)
{
    *out << reuseCase.name;
}

class ScannerReuseCases : public ScannerFixture, public ::testing::WithParamInterface<ReuseCase> {
protected:
    // Clears the change-notifier faults so a case that limits watches does not affect later tests.
    ~ScannerReuseCases() override { setChangeNotifierFaults({}); }
};

TEST_P(ScannerReuseCases, ReadsTheDirectoryOnlyWhenItsWatchCannotVouch)
{
    writeFileAt(dir.file("a.txt"), Start + 10);
    writeFileAt(dir.file("old.txt"), Start - 10);
    GetParam().setUp(dir);

    scanner.ScanPass();
    scanner.ScanPass();

    // Two passes make four listings; a watched, quiet folder is read once, and a folder whose
    // watch cannot vouch for it is read at every listing.
    EXPECT_EQ(scanner.directoriesRead(), GetParam().reads);
    const QueueCall a { "NEW FILE", dir.file("a.txt"), dir.file("a.txt") };
    // queueNewFile is called at both passes; keeping the second call out of the queue is the
    // queue's work.
    EXPECT_EQ(host.calls, (std::vector<QueueCall> { a, a }));
}

const ReuseCase reuseCases[] = {
    { "WatchedAndQuiet", [](const TempDir&) {}, 1 },
    { "WatchLimitReached",
        [](const TempDir&) {
            ChangeNotifierFaults faults;
            // With no watch allowed, no listing can be reused.
            faults.watchesBeforeLimit = 0;
            setChangeNotifierFaults(faults);
        },
        4 },
    { "LinkToAFileElsewhere",
        [](const TempDir& d) {
            std::filesystem::create_directory(d.file("sub"));
            writeFileAt(d.file("sub/target"), Start - 10);
            // A link to a file in another folder, whose changes the folder's own watch would not
            // see.
            std::filesystem::create_symlink(d.file("sub/target"), d.file("link"));
        },
        4 },
    { "LinkToNothingYet", [](const TempDir& d) { std::filesystem::create_symlink(d.file("none"), d.file("l")); }, 4 },
    { "FileWithAnotherHardLink",
        [](const TempDir& d) {
            writeFileAt(d.file("sub-old"), Start - 10);
            // A file with a second hard link, which can be changed through its other name.
            ASSERT_EQ(::link(d.file("sub-old").c_str(), d.file("twin").c_str()), 0);
        },
        4 },
};

INSTANTIATE_TEST_SUITE_P(Watch, ScannerReuseCases, ::testing::ValuesIn(reuseCases),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScannerFixture, NewStartOfMonitoringReadsAgain)
{
    writeFileAt(dir.file("a.txt"), Start + 10);
    scanner.ScanPass();
    // The new start is later than a.txt, so after resetLists the second pass reads the folder
    // again but queues nothing.
    scanner.MonitorStartStamp = DosStampFromTime(Start + 20);
    scanner.resetLists();
    scanner.ScanPass();
    EXPECT_EQ(scanner.directoriesRead(), 2u);
    EXPECT_EQ(host.calls.size(), 1u);
}

} // namespace
