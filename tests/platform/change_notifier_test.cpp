/*
 * Tests ChangeNotifier, which watches a folder, alone or with its subtree, and reports file-system
 * changes as ChangeReports in shell terms, limited to the kinds in a mask. A Collector reads the
 * notifier as its user does: the queued reports, then a move it holds back once nothing follows
 * it. Each test changes temporary folders after the notifier is made and polls until the expected
 * reports arrive, then drains again so late extra reports still fail the comparison. Cases cover
 * each kind, moves across the watched boundary, folders filled before they are watched, a burst
 * from another process, loss of the watched folder and paths that are refused.
 */
#include "platform/change_notifier.h"

#include "support/poll.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

namespace fs = std::filesystem;

// Lets the test framework print a report in failure messages as the event in hex and both paths.
void PrintTo(const ChangeReport& report, std::ostream* out)
{
    *out << std::hex << "0x" << report.event << std::dec << " \"" << report.path1 << "\" \"" << report.path2 << '"';
}

namespace {

using namespace ShellChange;

// Tests that write files take UpdateItem, and some Attributes too, out of this mask so only the
// kinds under test arrive.
constexpr std::uint32_t everyKind = RenameItem | Create | Delete | MakeDirectory | RemoveDirectory | Attributes
    | UpdateDirectory | UpdateItem | ServerDisconnect | RenameFolder;

// Reads the way the component does: everything queued, and a held move let
// go once nothing follows it.
class Collector {
public:
    explicit Collector(ChangeNotifier& notifier)
        : notifier_(notifier)
    {
    }

    // Without the flush a move whose other half never comes, such as a file moved out, would stay
    // unreported.
    void drain()
    {
        append(notifier_.readReports());
        if (notifier_.hasPendingMove())
            append(notifier_.flushPendingMove());
    }
    // Drains on every poll, so reports pile up across polls; the result is false when pollUntil
    // gives up.
    bool waitFor(const std::function<bool(const std::vector<ChangeReport>&)>& condition)
    {
        return pollUntil([&] {
            drain();
            return condition(reports);
        });
    }
    bool waitForReport(const ChangeReport& report)
    {
        return waitFor([&](const auto& got) { return std::find(got.begin(), got.end(), report) != got.end(); });
    }
    bool waitForCount(std::size_t count)
    {
        return waitFor([&](const auto& got) { return got.size() >= count; });
    }

    std::vector<ChangeReport> reports;

private:
    void append(std::vector<ChangeReport> more) { reports.insert(reports.end(), more.begin(), more.end()); }
    ChangeNotifier& notifier_;
};

using FolderStep = std::function<void(const TempDir& in, const TempDir& out)>;

struct FolderCase {
    const char* name;
    FolderStep before;
    FolderStep action;
    std::vector<ChangeReport> expected; // paths relative to the watched folder
};

// Expected paths are written relative to the folder and made absolute here; an empty second path
// stays empty.
std::vector<ChangeReport> within(const TempDir& dir, std::vector<ChangeReport> reports)
{
    for (ChangeReport& report : reports) {
        report.path1 = dir.file(report.path1);
        if (!report.path2.empty())
            report.path2 = dir.file(report.path2);
    }
    return reports;
}

TEST(ChangeNotifier, ChangesAreReportedInShellTerms)
{
    const FolderStep nothing = [](auto&, auto&) {};
    const FolderStep fileA = [](auto& in, auto&) { writeFile(in.file("a"), ""); };
    const FolderStep folderD = [](auto& in, auto&) { fs::create_directory(in.file("d")); };
    const FolderCase cases[] = {
        { "create file", nothing, fileA, { { Create, "a", "" } } },
        { "make folder", nothing, folderD, { { MakeDirectory, "d", "" } } },
        { "delete file", fileA, [](auto& in, auto&) { fs::remove(in.file("a")); }, { { Delete, "a", "" } } },
        { "remove folder", folderD, [](auto& in, auto&) { fs::remove(in.file("d")); },
            { { RemoveDirectory, "d", "" } } },
        { "rename file", fileA, [](auto& in, auto&) { fs::rename(in.file("a"), in.file("b")); },
            { { RenameItem, "a", "b" } } },
        { "rename folder", folderD, [](auto& in, auto&) { fs::rename(in.file("d"), in.file("e")); },
            { { RenameFolder, "d", "e" } } },
        { "move file out", fileA, [](auto& in, auto& out) { fs::rename(in.file("a"), out.file("a")); },
            { { Delete, "a", "" } } },
        { "move file in", [](auto&, auto& out) { writeFile(out.file("a"), ""); },
            [](auto& in, auto& out) { fs::rename(out.file("a"), in.file("a")); }, { { Create, "a", "" } } },
        { "move folder out", folderD, [](auto& in, auto& out) { fs::rename(in.file("d"), out.file("d")); },
            { { RemoveDirectory, "d", "" } } },
        { "move folder in", [](auto&, auto& out) { fs::create_directory(out.file("d")); },
            [](auto& in, auto& out) { fs::rename(out.file("d"), in.file("d")); }, { { MakeDirectory, "d", "" } } },
        { "move out, then another in under the same name",
            [](auto& in, auto& out) {
                writeFile(in.file("a"), "");
                writeFile(out.file("b"), "");
            },
            [](auto& in, auto& out) {
                // Both renames come before any read, yet the reports must be a Delete and a Create
                // of a, not a rename.
                fs::rename(in.file("a"), out.file("a"));
                fs::rename(out.file("b"), in.file("a"));
            },
            { { Delete, "a", "" }, { Create, "a", "" } } },
        { "attributes", fileA, [](auto& in, auto&) { fs::permissions(in.file("a"), fs::perms::owner_read); },
            { { Attributes, "a", "" } } },
    };
    // Each case gets fresh folders, and the notifier is made after the before step, so the setup
    // is not reported.
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in;
        TempDir out;
        c.before(in, out);
        ChangeNotifier notifier(in.path(), false, everyKind & ~UpdateItem);
        Collector collector(notifier);
        c.action(in, out);
        const std::vector<ChangeReport> expected = within(in, c.expected);
        // Waits for the expected count, then drains once more so a surplus report makes the
        // equality fail.
        ASSERT_TRUE(collector.waitForCount(expected.size()));
        collector.drain();
        EXPECT_EQ(collector.reports, expected);
    }
}

TEST(ChangeNotifier, WrittenContentsAreAnUpdateOfTheItem)
{
    TempDir in;
    writeFile(in.file("a"), "");
    // Only UpdateItem is watched, so the file's creation earlier is not reported and writing into
    // it is.
    ChangeNotifier notifier(in.path(), false, UpdateItem);
    Collector collector(notifier);
    writeFile(in.file("a"), "more");
    EXPECT_TRUE(collector.waitForReport({ UpdateItem, in.file("a"), "" }));
}

TEST(ChangeNotifier, OnlyKindsInTheMaskAreReported)
{
    TempDir in;
    writeFile(in.file("old"), "");
    // With only Create in the mask, the deletion and the new folder produce nothing, which the
    // exact list after draining proves.
    ChangeNotifier notifier(in.path(), false, Create);
    Collector collector(notifier);
    fs::remove(in.file("old"));
    fs::create_directory(in.file("folder"));
    writeFile(in.file("new"), "");
    ASSERT_TRUE(collector.waitForReport({ Create, in.file("new"), "" }));
    collector.drain();
    EXPECT_EQ(collector.reports, (std::vector<ChangeReport> { { Create, in.file("new"), "" } }));
}

TEST(ChangeNotifier, SubTreeFollowsNewFolders)
{
    TempDir in;
    fs::create_directories(in.file("sub"));
    // A folder made below a watched subfolder is watched once reported, and a rename between two
    // watched folders comes as one RenameItem carrying both paths.
    ChangeNotifier notifier(in.path(), true, everyKind);
    Collector collector(notifier);

    fs::create_directory(in.file("sub/new"));
    ASSERT_TRUE(collector.waitForReport({ MakeDirectory, in.file("sub/new"), "" }));
    writeFile(in.file("sub/new/f.txt"), "");
    EXPECT_TRUE(collector.waitForReport({ Create, in.file("sub/new/f.txt"), "" }));
    fs::rename(in.file("sub/new/f.txt"), in.file("g.txt"));
    EXPECT_TRUE(collector.waitForReport({ RenameItem, in.file("sub/new/f.txt"), in.file("g.txt") }));
}

TEST(ChangeNotifier, FolderFilledBeforeItsCreationIsReadIsReportedWithItsContentOnce)
{
    TempDir in;
    // The folder and its content appear before the notifier can watch them; each is reported
    // exactly once, the folder first and the rest in any order, and a later file proves d/e is
    // watched.
    ChangeNotifier notifier(in.path(), true, everyKind & ~(Attributes | UpdateItem));
    Collector collector(notifier);
    fs::create_directories(in.file("d/e"));
    writeFile(in.file("d/f"), "");
    writeFile(in.file("d/e/g"), "");

    const std::vector<ChangeReport> expected = { { MakeDirectory, in.file("d"), "" },
        { MakeDirectory, in.file("d/e"), "" }, { Create, in.file("d/f"), "" }, { Create, in.file("d/e/g"), "" } };
    ASSERT_TRUE(collector.waitForCount(expected.size()));
    collector.drain();
    ASSERT_EQ(collector.reports.size(), expected.size());
    EXPECT_EQ(collector.reports.front(), expected.front());
    for (const ChangeReport& report : expected)
        EXPECT_EQ(std::count(collector.reports.begin(), collector.reports.end(), report), 1);

    writeFile(in.file("d/e/later"), "");
    EXPECT_TRUE(collector.waitForReport({ Create, in.file("d/e/later"), "" }));
}

// Another process makes folders and files in them while the reports are
// read: every one is reported, none twice.
TEST(ChangeNotifier, BurstOfNewFoldersFromAnotherProcess)
{
    TempDir in;
    ChangeNotifier notifier(in.path(), true, Create | MakeDirectory);
    Collector collector(notifier);
    QProcess writer;
    // The shell script makes 200 folders, each with one file, while the reports are read: 400
    // reports expected.
    writer.start("/bin/sh",
        { "-c", "cd \"$0\" && i=0; while [ $i -lt 200 ]; do mkdir d$i && : > d$i/f; i=$((i+1)); done",
            QString::fromStdString(in.path()) });
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(collector.waitFor(
        [&](const auto& got) { return writer.state() == QProcess::NotRunning && got.size() >= 400; }));
    collector.drain();
    ASSERT_EQ(writer.exitCode(), 0);
    std::map<std::string, int> seen;
    for (const ChangeReport& report : collector.reports)
        ++seen[std::to_string(report.event) + report.path1];
    for (int i = 0; i < 200; ++i) {
        const std::string dir = in.file("d" + std::to_string(i));
        EXPECT_EQ((seen[std::to_string(MakeDirectory) + dir]), 1) << dir;
        EXPECT_EQ((seen[std::to_string(Create) + dir + "/f"]), 1) << dir;
    }
    // Exactly 400 reports means none beyond the folders and files made.
    EXPECT_EQ(collector.reports.size(), 400u);
}

TEST(ChangeNotifier, RenamedFolderReportsUnderItsNewName)
{
    TempDir in;
    fs::create_directories(in.file("a/b"));
    ChangeNotifier notifier(in.path(), true, Create | RenameFolder);
    Collector collector(notifier);
    fs::rename(in.file("a"), in.file("z"));
    // After the rename, reports for the folder's content use the new name z.
    ASSERT_TRUE(collector.waitForReport({ RenameFolder, in.file("a"), in.file("z") }));
    writeFile(in.file("z/b/f"), "");
    EXPECT_TRUE(collector.waitForReport({ Create, in.file("z/b/f"), "" }));
}

TEST(ChangeNotifier, FolderMovedOutIsNoLongerWatched)
{
    TempDir in;
    TempDir out;
    fs::create_directories(in.file("a/b"));
    ChangeNotifier notifier(in.path(), true, everyKind & ~(Attributes | UpdateItem));
    Collector collector(notifier);
    // Writes under the moved folder are not reported; the marker's report shows later events were
    // read, and the list is exactly the removal and the marker.
    fs::rename(in.file("a"), out.file("a"));
    writeFile(out.file("a/b/f"), "");
    writeFile(in.file("marker"), "");
    ASSERT_TRUE(collector.waitForReport({ Create, in.file("marker"), "" }));
    collector.drain();
    EXPECT_EQ(collector.reports,
        (std::vector<ChangeReport> { { RemoveDirectory, in.file("a"), "" }, { Create, in.file("marker"), "" } }));
}

TEST(ChangeNotifier, FolderMovedInIsWatchedWithItsContent)
{
    TempDir in;
    TempDir out;
    fs::create_directories(out.file("m/n"));
    writeFile(out.file("m/x"), "");
    ChangeNotifier notifier(in.path(), true, Create | MakeDirectory);
    Collector collector(notifier);
    // The folder moved in is reported first; its subfolder and file come after in any order, so
    // both lists are sorted by path before comparing.
    fs::rename(out.file("m"), in.file("m"));
    ASSERT_TRUE(collector.waitForCount(3));
    EXPECT_EQ(collector.reports.front(), (ChangeReport { MakeDirectory, in.file("m"), "" }));
    writeFile(in.file("m/n/y"), "");
    ASSERT_TRUE(collector.waitForReport({ Create, in.file("m/n/y"), "" }));
    collector.drain();
    std::vector<ChangeReport> got(collector.reports.begin() + 1, collector.reports.end());
    std::vector<ChangeReport> expected
        = { { MakeDirectory, in.file("m/n"), "" }, { Create, in.file("m/x"), "" }, { Create, in.file("m/n/y"), "" } };
    const auto byPath = [](const ChangeReport& a, const ChangeReport& b) { return a.path1 < b.path1; };
    std::sort(got.begin(), got.end(), byPath);
    std::sort(expected.begin(), expected.end(), byPath);
    EXPECT_EQ(got, expected);
}

TEST(ChangeNotifier, WithoutSubTreeFoldersBelowAreNotWatched)
{
    TempDir in;
    fs::create_directory(in.file("sub"));
    // The trailing slash is accepted; without the subtree the file in sub gives no report.
    ChangeNotifier notifier(in.path() + "/", false, Create);
    Collector collector(notifier);
    writeFile(in.file("sub/f"), "");
    writeFile(in.file("marker"), "");
    ASSERT_TRUE(collector.waitForReport({ Create, in.file("marker"), "" }));
    collector.drain();
    EXPECT_EQ(collector.reports, (std::vector<ChangeReport> { { Create, in.file("marker"), "" } }));
}

TEST(ChangeNotifier, WatchedFolderGoneIsAServerDisconnect)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& watched, const std::string& elsewhere)> remove;
    };
    const Case cases[] = {
        { "deleted", [](auto& watched, auto&) { fs::remove_all(watched); } },
        { "moved away", [](auto& watched, auto& elsewhere) { fs::rename(watched, elsewhere); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        const std::string watched = top.file("watched");
        fs::create_directories(watched + "/sub");
        ChangeNotifier notifier(watched, true, everyKind);
        Collector collector(notifier);
        c.remove(watched, top.file("elsewhere"));
        // Exactly one ServerDisconnect, and it must be the last report; in the moved case a write
        // into the moved tree afterwards adds nothing.
        ASSERT_TRUE(collector.waitForReport({ ServerDisconnect, watched, "" }));
        if (fs::exists(top.file("elsewhere")))
            writeFile(top.file("elsewhere/sub/f"), "");
        collector.drain();
        EXPECT_EQ(std::count(collector.reports.begin(), collector.reports.end(),
                      ChangeReport { ServerDisconnect, watched, "" }),
            1);
        EXPECT_EQ(collector.reports.back(), (ChangeReport { ServerDisconnect, watched, "" }));
    }
}

TEST(ChangeNotifier, FolderThatCannotBeWatchedIsRefused)
{
    TempDir in;
    writeFile(in.file("plain"), "");
    // A missing path, a plain file and the empty path each throw EChangeNotifierError that is not
    // the watch-limit kind and quotes the path in its message.
    for (const std::string& path : { in.file("missing"), in.file("plain"), std::string() }) {
        SCOPED_TRACE(path);
        try {
            ChangeNotifier notifier(path, true, everyKind);
            ADD_FAILURE() << "watching succeeded";
        } catch (const EChangeNotifierError& error) {
            EXPECT_FALSE(error.watchLimit());
            EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos) << error.what();
        }
    }
}

TEST(ChangeNotifier, DescriptorIsNonBlockingAndClosedOnExec)
{
    TempDir in;
    ChangeNotifier notifier(in.path(), false, everyKind);
    EXPECT_TRUE(::fcntl(notifier.fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(notifier.fd(), F_GETFD) & FD_CLOEXEC);
    // The descriptor is non-blocking and closed on exec, and reading with nothing queued gives an
    // empty list instead of waiting.
    EXPECT_TRUE(notifier.readReports().empty());
}

} // namespace
