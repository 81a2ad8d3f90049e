/*
 * Tests NewFileQueue, which appends each newly seen path to a QueueStore and sends one log line
 * per new entry to the callback given at construction. A path counts as queued from the moment it
 * is stored until it is removed, whether it was queued through the queue or was already in the
 * store. Matching is by the exact path text. The ShellFileCreation tests cover the free functions
 * that decide whether a created file is queued and that build the shell activity log lines.
 */
#include "core/watch/new_file_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct QueueFixture : ::testing::Test {
    MemoryQueueStore store;
    std::vector<std::string> log;
    // The lambda captures this, so each log line lands in the fixture's own vector in call order.
    NewFileQueue queue { store, [this](const std::string& line) { log.push_back(line); } };
};

TEST_F(QueueFixture, EntryAndLogLineAsTheyStand)
{
    // The entry is shown as kind, path and folder joined by ";". The log line puts a single
    // backslash between path and folder, since the "\\" in the expected text is one character.
    queue.QueueNewFile("NEW FILE", "/in/report.txt", "/in/report.txt");
    queue.QueueNewFile("New File", "/in/b.txt", "/in/");

    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.shownAt(0), "NEW FILE;/in/report.txt;/in/report.txt");
    EXPECT_EQ(store.shownAt(1), "New File;/in/b.txt;/in/");
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "New file in query --> /in/report.txt\\/in/report.txt", "New file in query --> /in/b.txt\\/in/" }));
    EXPECT_EQ(queue.firstPath(), "/in/report.txt");
}

// Names that differ only in letter case are two files on this system.
TEST_F(QueueFixture, SamePathInOtherLetterCaseIsAnotherFile)
{
    queue.QueueNewFile("New File", "/in/Report.txt", "/in/");
    queue.QueueNewFile("NEW FILE", "/in/REPORT.TXT", "/in/REPORT.TXT");
    // This is an exact repeat of the first path, so it is dropped and writes no log line, even
    // with a different kind and folder. That leaves 2 entries and 2 lines.
    queue.QueueNewFile("NEW FILE", "/in/Report.txt", "/in/Report.txt");

    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.pathAt(1), "/in/REPORT.TXT");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(QueueFixture, EntryMovedBehindTheOthersStaysQueuedOnce)
{
    queue.QueueNewFile("NEW FILE", "/in/a", "/in/a");
    queue.QueueNewFile("NEW FILE", "/in/b", "/in/b");
    // After the move the order is /in/b, /in/a. Queuing /in/a again is still a duplicate, so
    // nothing is appended.
    queue.moveFirstToBack();
    queue.QueueNewFile("NEW FILE", "/in/a", "/in/a");
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.shownAt(0), "NEW FILE;/in/b;/in/b");
    EXPECT_EQ(store.shownAt(1), "NEW FILE;/in/a;/in/a");
}

TEST_F(QueueFixture, PathThatIsPartOfAQueuedPathIsAnotherFile)
{
    queue.QueueNewFile("NEW FILE", "/in/a.txt.bak", "/in/a.txt.bak");
    queue.QueueNewFile("NEW FILE", "/in/a.txt", "/in/a.txt");
    // The earlier "/in/a.txt.bak" is matched whole. The later "/in/a.txt" being a prefix of it
    // does not make either a duplicate of the other.
    queue.QueueNewFile("NEW FILE", "/in/a.txt.bak", "/in/a.txt.bak");

    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.pathAt(1), "/in/a.txt");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(QueueFixture, PathWithSemicolonComesBackExactly)
{
    queue.QueueNewFile("NEW FILE", "/in/a;b;c.txt", "/in/a;b;c.txt");

    // The shown text does not escape the ";" inside the path, but firstPath returns the stored
    // path field unchanged.
    EXPECT_EQ(store.shownAt(0), "NEW FILE;/in/a;b;c.txt;/in/a;b;c.txt");
    EXPECT_EQ(queue.firstPath(), "/in/a;b;c.txt");
}

TEST_F(QueueFixture, TakenEntryCanBeQueuedAgain)
{
    queue.QueueNewFile("NEW FILE", "/in/a.txt", "/in/a.txt");
    queue.QueueNewFile("NEW FILE", "/in/b.txt", "/in/b.txt");
    queue.removeFirst();
    EXPECT_EQ(queue.firstPath(), "/in/b.txt");

    // "/in/a.txt" was removed, and this path differs in letter case anyway, so it is appended.
    // "/in/b.txt" is still queued and is skipped, giving log lines a, b and A, three in all.
    queue.QueueNewFile("New File", "/IN/A.TXT", "/IN/");
    queue.QueueNewFile("NEW FILE", "/in/b.txt", "/in/b.txt");

    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.pathAt(1), "/IN/A.TXT");
    EXPECT_EQ(log.size(), 3u);

    queue.removeFirst();
    queue.removeFirst();
    EXPECT_TRUE(queue.empty());
    // On an empty queue firstPath gives an empty string, and the next removeFirst leaves the queue
    // empty without throwing.
    EXPECT_EQ(queue.firstPath(), "");
    queue.removeFirst();
    EXPECT_TRUE(queue.empty());
}

// Entries are taken off in one round of the queue: the others keep their
// order and stay queued, the dropped ones can be queued again.
TEST_F(QueueFixture, RemoveWhereKeepsTheOrderOfTheOthers)
{
    for (const char* path : { "/in/a", "/out/b", "/in/c", "/out/d", "/in/e" })
        queue.QueueNewFile("NEW FILE", path, path);
    std::vector<std::string> asked;
    // The predicate is called once per entry in queue order. The return value is the count of
    // entries dropped.
    const std::size_t removed = queue.removeWhere([&](const std::string& path) {
        asked.push_back(path);
        return path.starts_with("/out/");
    });
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(asked, (std::vector<std::string> { "/in/a", "/out/b", "/in/c", "/out/d", "/in/e" }));
    ASSERT_EQ(store.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(store.pathAt(i), std::string("/in/") + "ace"[i]);
    EXPECT_FALSE(queue.contains("/out/b"));
    EXPECT_TRUE(queue.contains("/in/c"));
    queue.QueueNewFile("NEW FILE", "/out/b", "/out/b");
    // The dropped path is treated as new and goes to the back, at index 3.
    EXPECT_EQ(store.pathAt(3), "/out/b");
}

TEST(NewFileQueue, FailingLogLeavesTheEntryQueued)
{
    MemoryQueueStore store;
    // The callback throws after the entry has been stored. The exception reaches the caller, but
    // the entry stays.
    NewFileQueue queue(store, [](const std::string&) { throw std::runtime_error("log file not writable"); });

    EXPECT_THROW(queue.QueueNewFile("NEW FILE", "/in/a.txt", "/in/a.txt"), std::runtime_error);
    EXPECT_EQ(queue.firstPath(), "/in/a.txt");
    // Still known as queued: no second entry.
    EXPECT_NO_THROW(queue.QueueNewFile("NEW FILE", "/in/a.txt", "/in/a.txt"));
    EXPECT_EQ(store.size(), 1u);
}

TEST(NewFileQueue, EntriesAlreadyInTheStoreCount)
{
    MemoryQueueStore store;
    // The entry is placed straight in the store before the queue is built.
    store.append(QueuedFile::fromShown("NEW FILE;/in/a.txt;/in/a.txt", "/in/a.txt"));
    int lines = 0;
    NewFileQueue queue(store, [&lines](const std::string&) { ++lines; });

    // The store already holds this path, so nothing is appended and the callback is never called.
    queue.QueueNewFile("New File", "/in/a.txt", "/in/");
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(lines, 0);
}

TEST(NewFileQueue, BurstOfDistinctFilesAllQueued)
{
    MemoryQueueStore store;
    NewFileQueue queue(store, [](const std::string&) {});
    // The second round repeats every path of the first, so the store keeps 20000 entries.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20000; ++i)
            queue.QueueNewFile("NEW FILE", "/in/f" + std::to_string(i), "/in/f" + std::to_string(i));
    EXPECT_EQ(store.size(), 20000u);
}

// One row of the decision table: the path as the shell reports it, the monitored folders, and
// whether it should be queued.
struct CreateCase {
    const char* path;
    std::vector<std::string> monitored;
    bool queued;
};

TEST(ShellFileCreation, QueueDecisionTable)
{
    // A file is queued only when its folder, trimmed and taken up to the last "/", equals a
    // monitored folder exactly in letter case. Both "/in" and "/in/" match "/in/a.txt". A
    // subfolder or parent folder does not match, and an empty entry matches nothing.
    const CreateCase cases[] = {
        { "/in/a.txt", { "/in" }, true },
        { "/in/a.txt", { "/other", "/in" }, true },
        { "/in/a.txt", { "/in/" }, true },
        { "/in/sub/a.txt", { "/in" }, false },
        { "/in/sub/a.txt", { "/in", "/in/sub" }, true },
        { "/in/a.txt", { "/in/sub" }, false }, // folder is a leading part of a monitored path
        { "/i/a.txt", { "/in" }, false },
        { "/In/a.txt", { "/in" }, false }, // letter case counts
        { "/in/a.txt", { "/IN" }, false },
        { "  /in/a.txt \r\n", { "/in" }, true }, // blanks and control characters trimmed
        { "a.txt", { "/in" }, false }, // no folder at all
        { "a.txt", { "" }, false },
        { "/a.txt", { "/" }, true }, // root
        { "/a.txt", { "" }, false },
        { "/in/a.txt", {}, false },
        { "", { "/in" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShouldQueueCreatedFile(c.path, c.monitored), c.queued) << '"' << c.path << '"';

    // The explicit length keeps both NUL bytes, which the C-string constructor would stop at. The
    // folder still comes out as "/in/".
    const std::string withNul("/in/a\0.txt\0", 11);
    EXPECT_TRUE(ShouldQueueCreatedFile(withNul, { "/in" }));
    EXPECT_EQ(CreatedFileFolder(withNul), "/in/");
    EXPECT_EQ(CreatedFileFolder(" /in/sub/a.txt "), "/in/sub/");
    EXPECT_EQ(CreatedFileFolder("a.txt"), "");
}

TEST(ShellFileCreation, LogLines)
{
    // Each builder returns an optional holding the line.
    EXPECT_EQ(FileCreatedLogLine("/in/a.txt"), "Shell Activety -> File Created -> /in/a.txt");
    EXPECT_EQ(FileDeletedLogLine("/in/a.txt"), "Shell Activety -> File Deleted -> /in/a.txt");
    EXPECT_EQ(DirectoryCreatedLogLine("/in/d"), "Shell Activety -> Directory Created -> /in/d");
    EXPECT_EQ(RenameLogLine("/in/a", "/in/b"), "Shell Activety -> Rename -> /in/a to /in/b");
    // The path is logged as reported, untrimmed.
    EXPECT_EQ(FileCreatedLogLine(" /in/a "), "Shell Activety -> File Created ->  /in/a ");
    EXPECT_EQ(RenameLogLine("/in/a", ""), "Shell Activety -> Rename -> /in/a to ");

    // An empty or whitespace-only path gives no line. For a rename only an empty old path does
    // this, since an empty new path still gives a line.
    EXPECT_FALSE(FileCreatedLogLine(" \t").has_value());
    EXPECT_FALSE(FileDeletedLogLine("").has_value());
    EXPECT_FALSE(DirectoryCreatedLogLine("\n").has_value());
    EXPECT_FALSE(RenameLogLine("", "/in/b").has_value());
}

} // namespace
