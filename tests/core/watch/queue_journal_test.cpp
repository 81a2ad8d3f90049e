#include "common/errors.h"
#include "core/watch/new_file_queue.h"
#include "core/watch/queue_journal.h"
#include "platform/fd_io.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Names a file system allows that would break a line-based or ";"-joined
// format: every byte must come back.
const std::vector<std::string> awkwardNames = {
    "plain.txt",
    "semi;colon;.txt",
    "cr\rlf\nline.txt",
    "blank and %41 percent.txt",
    "tab\tand\x7f.txt",
    "latin1-\xe9\xff.txt",
    "Q forged %0A line\nQ x y z",
};

struct JournalFixture : ::testing::Test {
    TempDir dir;
    std::string journalPath = dir.file("KirvoQueue.jnl");
    MemoryQueueStore store;
    std::vector<std::string> log;
    NewFileQueue queue { store, [this](const std::string& line) { log.push_back(line); } };

    std::string makeFile(const std::string& name)
    {
        const std::string path = dir.file(name);
        writeFile(path, "x");
        return path;
    }
};

// A second program run: a fresh queue restored from the same journal.
struct NextRun {
    MemoryQueueStore store;
    std::vector<std::string> log;
    NewFileQueue queue { store, [this](const std::string& line) { log.push_back(line); } };

    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < store.size(); ++i)
            result.push_back(store.pathAt(i));
        return result;
    }
};

TEST_F(JournalFixture, QueuedFilesComeBackInOrderWithEveryByte)
{
    RestoreQueue(queue, journalPath);
    std::vector<std::string> paths;
    for (const std::string& name : awkwardNames)
        paths.push_back(makeFile(name));
    for (const std::string& path : paths)
        queue.QueueNewFile("New File", path, dir.path() + "/");
    queue.removeFirst(); // plain.txt was handled
    queue.moveFirstToBack(); // semi;colon;.txt waits for its writer

    NextRun next;
    RestoreQueue(next.queue, journalPath);
    std::vector<std::string> expected(paths.begin() + 2, paths.end());
    expected.push_back(paths[1]);
    EXPECT_EQ(next.paths(), expected);
    ASSERT_EQ(next.log.size(), expected.size());
    EXPECT_EQ(next.log[0], "New file in query --> " + expected[0] + "\\" + dir.path() + "/");
    EXPECT_EQ(next.store.shownAt(0), "New File;" + expected[0] + ";" + dir.path() + "/");
}

// A renamed file keeps its place under its new name, in the store and in the
// journal, whatever bytes either name holds; renamed onto a queued name, one
// entry stands for the one file; a list in a store that has no direct
// access keeps its order too.
TEST_F(JournalFixture, ARenamedEntryKeepsItsPlaceInTheQueueAndTheJournal)
{
    RestoreQueue(queue, journalPath);
    std::vector<std::string> paths;
    for (const char* name : { "a", "b", "c", "d" })
        paths.push_back(makeFile(name));
    queue.QueueNewFile("New File", paths[0], dir.path() + "/");
    queue.QueueNewFile("NEW FILE", paths[1], paths[1]);
    queue.QueueNewFile("NEW FILE", paths[2], paths[2]);
    queue.QueueNewFile("NEW FILE", paths[3], paths[3]);

    const std::string awkward = dir.file(awkwardNames.back());
    std::filesystem::rename(paths[1], awkward);
    EXPECT_TRUE(queue.followRename(paths[1], awkward));
    EXPECT_EQ(store.shownAt(1), "NEW FILE;" + awkward + ";" + awkward);
    const std::string other = makeFile("sub-a");
    std::filesystem::rename(paths[0], other);
    EXPECT_TRUE(queue.followRename(paths[0], other));
    EXPECT_EQ(store.shownAt(0), "New File;" + other + ";" + dir.path() + "/");
    // Renamed over a queued file: that entry now stands for it.
    std::filesystem::rename(paths[2], paths[3]);
    EXPECT_TRUE(queue.followRename(paths[2], paths[3]));
    EXPECT_FALSE(queue.followRename(dir.file("never-queued"), dir.file("x")));
    EXPECT_FALSE(queue.contains(paths[2]));

    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), (std::vector<std::string> { other, awkward, paths[3] }));
    EXPECT_EQ(next.store.shownAt(0), store.shownAt(0));

    // The same through a store that only goes round.
    struct RoundStore : MemoryQueueStore {
        void replaceAt(std::size_t i, QueuedFile file) override { QueueStore::replaceAt(i, std::move(file)); }
        void removeAt(std::size_t i) override { QueueStore::removeAt(i); }
    } round;
    NewFileQueue roundQueue(round, [](const std::string&) {});
    for (const char* name : { "/p/1", "/p/2", "/p/3", "/p/4" })
        roundQueue.QueueNewFile("NEW FILE", name, name);
    EXPECT_TRUE(roundQueue.followRename("/p/2", "/p/two"));
    EXPECT_TRUE(roundQueue.remove("/p/3"));
    ASSERT_EQ(round.size(), 3u);
    EXPECT_EQ(round.shownAt(0), "NEW FILE;/p/1;/p/1");
    EXPECT_EQ(round.shownAt(1), "NEW FILE;/p/two;/p/two");
    EXPECT_EQ(round.shownAt(2), "NEW FILE;/p/4;/p/4");
}

TEST_F(JournalFixture, OnlyFilesThatStillExistComeBackEachOnce)
{
    RestoreQueue(queue, journalPath);
    const std::string kept = makeFile("kept.txt");
    const std::string gone = makeFile("gone.txt");
    const std::string folder = dir.file("now-a-folder");
    queue.QueueNewFile("NEW FILE", kept, kept);
    queue.QueueNewFile("NEW FILE", gone, gone);
    queue.QueueNewFile("NEW FILE", folder, folder);
    std::filesystem::remove(gone);
    std::filesystem::create_directory(folder);

    NextRun next;
    next.queue.QueueNewFile("NEW FILE", kept, kept); // found again before the restore
    RestoreQueue(next.queue, journalPath);
    RestoreQueue(next.queue, journalPath); // a second Start Monitor of the run
    EXPECT_EQ(next.paths(), std::vector<std::string> { kept });
    EXPECT_EQ(next.log.size(), 1u);
}

struct TornCase {
    const char* what;
    std::string content;
    std::vector<std::string> paths;
};

TEST(QueueJournal, LinesThatWereCutOffOrAreNotTheJournalsDoNotCount)
{
    const TornCase cases[] = {
        { "whole lines", "Q m /a /a\nQ m /b%0A /b\n", { "/a", "/b\n" } },
        { "cut in a field", "Q m /a /a\nQ m /b /", { "/a" } },
        { "cut in an escape", "Q m /a /a\nQ m /b%0", { "/a" } },
        { "cut before its line feed", "Q m /a /a\nT /a", { "/a" } },
        { "taken and moved", "Q m /a x\nQ m /b x\nQ m /c x\nT /b\nB /a\n", { "/c", "/a" } },
        { "bad escape", "Q m /a%zz x\nQ m /b x\n", { "/b" } },
        { "raw control byte", "Q m /a\r x\nQ m /b x\n", { "/b" } },
        { "too few fields", "Q m /a\nQ m /b x\n", { "/b" } },
        { "too many fields", "Q m /a x y\nT /b c\nQ m /b x\n", { "/b" } },
        { "unknown letter", "X m /a x\n\nQ m /b x\n", { "/b" } },
        { "empty file", "", {} },
    };
    for (const TornCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("j"), c.content);
        std::vector<std::string> paths;
        for (const JournalEntry& entry : QueueJournal(dir.file("j")).readFile())
            paths.push_back(entry.path);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

// The queue's files are in the journal the moment they are queued: a kill
// -9 of the process that queued them loses none, and a line it was cut off
// in does not count.
TEST_F(JournalFixture, KilledProcessLosesNoQueuedFile)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i)
        paths.push_back(makeFile("file" + std::to_string(i) + (i % 5 == 0 ? "\r\n;x" : ".txt")));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        MemoryQueueStore childStore;
        NewFileQueue childQueue(childStore, [](const std::string&) {});
        RestoreQueue(childQueue, journalPath);
        for (const std::string& path : paths)
            childQueue.QueueNewFile("NEW FILE", path, path);
        childQueue.removeFirst();
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the child did not queue its files";
    ASSERT_TRUE(WIFSIGNALED(status));

    // What a kill in the middle of a write would leave.
    std::string torn = readFile(journalPath) + "Q NEW%20FILE " + dir.file("half");
    writeFile(journalPath, torn);

    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), std::vector<std::string>(paths.begin() + 1, paths.end()));
}

TEST_F(JournalFixture, FileIsWrittenAnewWhenItHoldsFarMoreLinesThanTheQueue)
{
    RestoreQueue(queue, journalPath);
    const std::string waiting = makeFile("waiting.txt");
    const std::string busy = makeFile("busy.txt");
    queue.QueueNewFile("NEW FILE", waiting, waiting);
    for (int i = 0; i < 5000; ++i) {
        queue.QueueNewFile("NEW FILE", busy, busy);
        queue.moveFirstToBack();
        queue.removeFirst();
    }
    const QueueJournal& journal = *queue.journal();
    EXPECT_LT(journal.fileLines(), 1100u);
    EXPECT_EQ(journal.size(), 1u);

    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), std::vector<std::string> { waiting });
}

TEST_F(JournalFixture, FailedWriteIsRaisedAfterTheLogLineAndMendedByTheNextChange)
{
    RestoreQueue(queue, journalPath);
    const std::string a = makeFile("a.txt");
    const std::string b = makeFile("b.txt");
    IoFaults faults;
    faults.writeError = ENOSPC;
    setIoFaults(faults);
    EXPECT_THROW(queue.QueueNewFile("NEW FILE", a, a), EFCreateError);
    setIoFaults({});
    EXPECT_EQ(queue.firstPath(), a);
    EXPECT_EQ(log.size(), 1u);

    queue.journal()->setRetryMs(0);
    queue.QueueNewFile("NEW FILE", b, b);
    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), (std::vector<std::string> { a, b }));
}

// While the journal cannot be written (a full disk), a change costs no
// rewrite of the whole file: the file is tried again once the retry time
// has come, at a change or when asked, and then holds every change.
TEST_F(JournalFixture, AFailingJournalIsTriedAgainOnlyWhenItsTimeHasCome)
{
    RestoreQueue(queue, journalPath);
    QueueJournal& journal = *queue.journal();
    journal.setRetryMs(60000);
    IoFaults faults;
    faults.writeError = ENOSPC;
    setIoFaults(faults);
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(makeFile("f" + std::to_string(i)));
        try {
            queue.QueueNewFile("NEW FILE", files.back(), files.back());
        } catch (const EFCreateError&) {
        }
    }
    const std::size_t tried = journal.rewrites();
    EXPECT_LE(tried, 1u);
    EXPECT_TRUE(journal.failing());
    setIoFaults({});
    EXPECT_FALSE(journal.retryIfDue().empty()) << "not yet";
    journal.setRetryMs(0);
    EXPECT_EQ(journal.retryIfDue(), "");
    EXPECT_FALSE(journal.failing());

    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), files);
}

// A cut list's finished rows and the ends of lists come back from the
// journal: a new version of the file (queued again) and its end (taken)
// forget the rows, a rename carries them.
TEST(QueueJournal, RowsDoneAndFinishedListsComeBack)
{
    TempDir dir;
    for (const char* name : { "a", "b", "c", "d" })
        writeFile(dir.file(name), "x");
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"), d = dir.file("d");
    writeFile(dir.file("j"),
        "Q m " + a + " x\nD " + a + " 2 k1\n" // a: two rows ran
            + "Q m " + b + " x\nD " + b + " 3 k1\nQ m " + b + " x\n" // b: queued again, from the top
            + "Q m " + c + " x\nD " + c + " 1 k1\nR " + c + " m " + d + " x\nD " + d + " 2 k2\n" // c renamed to d
            + "Q m /gone x\nD /gone 1 k1\nT /gone\nF /gone 1234\n" + "D " + a + " x k1\nF /bad -5\n");
    QueueJournal journal(dir.file("j"));
    const std::vector<JournalEntry> entries = journal.readFile();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (JournalEntry { "m", a, "x", 2, "k1" }));
    EXPECT_EQ(entries[1], (JournalEntry { "m", b, "x", 0, "" }));
    EXPECT_EQ(entries[2], (JournalEntry { "m", d, "x", 2, "k2" }));
    EXPECT_EQ(journal.lastRun().finished, (std::unordered_map<std::string, std::int64_t> { { "/gone", 1234 } }));
}

// Rewriting the journal keeps the rows done of the files it holds, and the
// ends of lists of the last moments, which the catch-up after a crash needs.
TEST_F(JournalFixture, ARewriteKeepsRowsDoneAndRecentEnds)
{
    RestoreQueue(queue, journalPath);
    const std::string running = makeFile("running");
    const std::string busy = makeFile("busy");
    queue.QueueNewFile("NEW FILE", running, running);
    QueueJournal& journal = *queue.journal();
    EXPECT_EQ(journal.recordRowsDone(running, 3, ActionListKey({ "row" })), "");
    journal.recordFinished(busy, 1000000000LL * 3600 * 24 * 365 * 50);
    for (int i = 0; i < 3000; ++i) {
        queue.QueueNewFile("NEW FILE", busy, busy);
        queue.moveFirstToBack();
        queue.removeFirst();
    }
    EXPECT_LT(journal.fileLines(), 1100u);
    QueueJournal read(journalPath);
    const std::vector<JournalEntry> entries = read.readFile();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].resumeRow, 3);
    EXPECT_EQ(entries[0].listKey, ActionListKey({ "row" }));
    EXPECT_TRUE(read.lastRun().finished.contains(busy));
    EXPECT_NE(ActionListKey({ "row" }), ActionListKey({ "row", "" }));
    EXPECT_NE(ActionListKey({ "ab", "c" }), ActionListKey({ "a", "bc" }));
}

// A start with nothing to queue again empties the journal where it stands
// (no rewrite, no flush to the disk).
TEST_F(JournalFixture, StartWithNothingQueuedEmptiesTheJournalInPlace)
{
    writeFile(journalPath, "Q NEW%20FILE /gone /gone\nS\n");
    struct stat before { };
    ASSERT_EQ(::stat(journalPath.c_str(), &before), 0);
    RestoreQueue(queue, journalPath);
    struct stat after { };
    ASSERT_EQ(::stat(journalPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(journalPath), "");
    const std::string a = makeFile("a.txt");
    queue.QueueNewFile("NEW FILE", a, a);
    NextRun next;
    RestoreQueue(next.queue, journalPath);
    EXPECT_EQ(next.paths(), std::vector<std::string> { a });
    EXPECT_FALSE(next.queue.journal()->lastRun().stopped);
}

// What stands at the journal's name instead of a regular file, itself or
// as the target of a link there.
struct JournalOverOddTest : JournalFixture, ::testing::WithParamInterface<OddCase> { };

// The journal is never opened through a link, nor where a device, FIFO or
// folder stands: the start reports it, once, queuing goes on in memory, and
// what stands there is left as it was (as root, a journal that was a link
// to a device node once had the node replaced by a regular file).
TEST_P(JournalOverOddTest, IsReportedOnceAndLeftAsItIs)
{
    const auto [kind, viaLink] = GetParam();
    std::filesystem::create_directory(dir.file("elsewhere"));
    const std::string target = viaLink ? dir.file("elsewhere/target") : journalPath;
    if (!makeOdd(kind, target))
        GTEST_SKIP() << "cannot make a " << oddName(kind) << " here (a device node needs root)";
    if (viaLink)
        std::filesystem::create_symlink(target, journalPath);
    const std::string reason = viaLink ? "It is a symbolic link, not used" : "It is not a regular file";
    const auto expectRefused = [&] {
        try {
            RestoreQueue(queue, journalPath);
            ADD_FAILURE() << "the journal was opened";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), fileCreateMessage(journalPath, reason));
        }
    };
    expectRefused();
    const std::string a = makeFile("a.txt");
    const std::string b = makeFile("b.txt");
    EXPECT_NO_THROW(queue.QueueNewFile("NEW FILE", a, a));
    EXPECT_NO_THROW(queue.QueueNewFile("NEW FILE", b, b));
    queue.removeFirst();
    // The next start, with a file queued, would write the journal whole.
    expectRefused();
    EXPECT_TRUE(isUntouched(kind, target));
    EXPECT_EQ(std::filesystem::is_symlink(journalPath), viaLink);
    EXPECT_EQ(store.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalOverOddTest, ::testing::ValuesIn(stateFileCases()), oddCaseName);

TEST_F(JournalFixture, JournalThatCannotBeWrittenIsReportedAtRestore)
{
    const std::string path = dir.file("no-such-folder/KirvoQueue.jnl");
    EXPECT_THROW(RestoreQueue(queue, path), EFCreateError);
    // Queuing goes on in memory, and the next Start Monitor tries again.
    const std::string a = makeFile("a.txt");
    queue.QueueNewFile("NEW FILE", a, a);
    std::filesystem::create_directory(dir.file("no-such-folder"));
    RestoreQueue(queue, path);
    NextRun next;
    RestoreQueue(next.queue, path);
    EXPECT_EQ(next.paths(), std::vector<std::string> { a });
}

} // namespace
