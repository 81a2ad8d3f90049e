/*
 * Tests three pieces of the watch queue against plain standard containers. QueuedFile must keep
 * its message, path and extra and rebuild them from its shown "message;path;extra" text. PathTable
 * goes through randomized inserts and erases and is checked against a std::map of counts.
 * JournaledEntries is checked against a std::list under queued, taken, movedBack and renamed.
 * Every randomized test uses a fixed seed, so a failing run repeats exactly.
 */
#include "core/watch/path_table.h"
#include "core/watch/queue_journal.h"
#include "core/watch/queued_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// One entry to build; `what` names the case in failure messages.
struct EntryCase {
    const char* what;
    std::string message;
    std::string path;
    std::string extra;
};

// Every field comes back byte for byte, however the extra is kept.
TEST(QueuedFile, KeepsEveryFieldWhereverTheExtraLies)
{
    // The cases cover a path holding the ';' separator, an extra equal to the path, its folder, an
    // unrelated folder and a longer string, and empty fields. The last case builds strings with
    // explicit lengths (8 and 5 bytes), so the embedded NUL and the bytes after it are part of the
    // value.
    const EntryCase cases[] = {
        { "extra is the path", "NEW FILE", "/in/a;b.txt", "/in/a;b.txt" },
        { "extra is the folder", "New File", "/in/c.txt", "/in/" },
        { "extra elsewhere", "NEW FILE", "/in/d.txt", "/other/" },
        { "extra longer than the path", "NEW FILE", "/in/e", "/in/e/f" },
        { "empty extra", "NEW FILE", "/in/g", "" },
        { "empty everything", "", "", "" },
        { "bytes of every kind", "m", std::string("/in/\0\r\n\xff", 8), std::string("/in/\0", 5) },
    };
    for (const EntryCase& c : cases) {
        const QueuedFile file(c.message, c.path, c.extra);
        EXPECT_EQ(file.message(), c.message) << c.what;
        EXPECT_EQ(file.path(), c.path) << c.what;
        EXPECT_EQ(file.extra(), c.extra) << c.what;
        // The shown text is the three fields joined by ';', so the all-empty case must show ";;".
        EXPECT_EQ(file.shownText(), c.message + ";" + c.path + ";" + c.extra) << c.what;
        const QueuedFile copy = file;
        // This compares pointers, not contents: the copy must refer to the same storage as the
        // original.
        EXPECT_EQ(copy.path().data(), file.path().data()) << c.what << ": a copy shares the bytes";
        // The path is passed separately, so message and extra must come back even when the path
        // itself holds ';'.
        const QueuedFile shown = QueuedFile::fromShown(file.shownText(), c.path);
        EXPECT_EQ(shown.message(), c.message) << c.what;
        EXPECT_EQ(shown.extra(), c.extra) << c.what;
    }
    // A shown text that does not have the given path as its middle field is kept exactly as given,
    // and path() still returns the path passed in.
    const QueuedFile odd = QueuedFile::fromShown("odd;entry", "/in/elsewhere.txt");
    EXPECT_EQ(odd.shownText(), "odd;entry");
    EXPECT_EQ(odd.path(), "/in/elsewhere.txt");
    // A default-constructed QueuedFile tests false.
    EXPECT_FALSE(QueuedFile());
}

// Random inserts and removals of paths that repeat, against a plain
// multiset: every path is found as often as it was put in, also after the
// table grew, shrank and shifted values into the holes of removed ones.
TEST(PathTable, FindsWhatAMultisetFinds)
{
    // Key extractor: the table looks values up by the string_view of their path.
    struct PathOf {
        std::string_view operator()(const QueuedFile& file) const { return file.path(); }
    };
    PathTable<QueuedFile, PathOf> table;
    std::map<std::string, int> reference;
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 4000; ++step) {
            // Round 1 draws from only 50 paths, so the same path is inserted many times. Rounds 0
            // and 2 draw from 3000, so the table grows.
            const std::string path = "/in/f" + std::to_string(random() % (round == 1 ? 50 : 3000));
            // Two steps in three insert, so the table keeps growing across rounds while the erases
            // punch holes in it.
            if (random() % 3 != 0) {
                table.insert(QueuedFile("NEW FILE", path, path));
                ++reference[path];
            } else {
                // Erasing an absent path must report false. Indexing the map also adds a zero
                // count, which the checks below then expect as count 0 and contains false.
                const bool had = reference[path] > 0;
                // One erase removes a single copy, so the reference count drops by one only.
                EXPECT_EQ(table.erase(path), had) << path;
                if (had)
                    --reference[path];
            }
        }
        std::size_t total = 0;
        for (const auto& [path, count] : reference) {
            // ASSERT stops at the first path whose count differs, so a broken table does not flood
            // the output.
            ASSERT_EQ(table.count(path), static_cast<std::size_t>(count)) << path;
            EXPECT_EQ(table.contains(path), count > 0) << path;
            total += static_cast<std::size_t>(count);
        }
        EXPECT_EQ(table.size(), total);
    }
    // Drains every copy one erase at a time, so each must still succeed until the table is empty.
    for (const auto& [path, count] : reference)
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(table.erase(path)) << path;
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.contains("/in/f1"));
}

// The journal's entries in memory against a plain list under every kind of
// change, in numbers that make it close up its holes many times: the order
// and the fields stay what the list says.
TEST(JournaledEntries, KeepTheOrderOfAPlainListThroughEveryChange)
{
    // Model: the reference list holds each path at most once, in the order the journal must
    // report.
    JournaledEntries entries;
    std::list<JournalEntry> reference;
    // Linear search is enough because the reference never holds a path twice.
    const auto find = [&reference](const std::string& path) {
        return std::find_if(
            reference.begin(), reference.end(), [&path](const JournalEntry& e) { return e.path == path; });
    };
    std::mt19937 random(11);
    for (int step = 0; step < 30000; ++step) {
        const std::string path = "/in/f" + std::to_string(random() % 400);
        const std::string other = "/in/f" + std::to_string(random() % 400);
        // Cases 0 and 1 queue (two steps in five), so the journal keeps growing while the other
        // cases remove and reorder entries.
        switch (random() % 5) {
        case 0:
        case 1: {
            entries.queued(QueuedFile("NEW FILE", path, "/in/"));
            // Queuing a path already present drops the old entry and appends the new one at the
            // end.
            if (const auto it = find(path); it != reference.end())
                reference.erase(it);
            reference.push_back({ "NEW FILE", path, "/in/" });
            break;
        }
        case 2: {
            const auto it = find(path);
            // taken reports whether the path was present and removes it.
            EXPECT_EQ(entries.taken(path), it != reference.end());
            if (it != reference.end())
                reference.erase(it);
            break;
        }
        case 3: {
            const auto it = find(path);
            // movedBack keeps the fields and moves the entry to the end.
            EXPECT_EQ(entries.movedBack(path), it != reference.end());
            if (it != reference.end())
                reference.splice(reference.end(), reference, it);
            break;
        }
        case 4: {
            const auto it = find(path);
            // renamed rewrites the entry in place, keeping its position, and reports whether the
            // old path existed.
            EXPECT_EQ(entries.renamed(path, QueuedFile("New File", other, other)), it != reference.end());
            if (it == reference.end())
                break;
            *it = { "New File", other, other };
            // After a rename onto another path, any other entry already holding that path is
            // dropped, so paths stay unique. Renaming a path to itself only replaces its fields.
            if (other != path)
                for (auto same = reference.begin(); same != reference.end(); ++same)
                    if (same != it && same->path == other) {
                        reference.erase(same);
                        break;
                    }
            break;
        }
        }
        // The full comparison is costly, so it runs every 997 steps and on the last one; the size
        // is checked at every step.
        if (step % 997 == 0 || step == 29999) {
            ASSERT_EQ(entries.entries(), std::vector<JournalEntry>(reference.begin(), reference.end()))
                << "step " << step;
        }
        ASSERT_EQ(entries.size(), reference.size()) << "step " << step;
    }
}

} // namespace
