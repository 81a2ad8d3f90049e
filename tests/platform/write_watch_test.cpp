/*
 * Checks WriteWatch, which watches a set of folders but not their subfolders and turns the
 * kernel's change events into Reports. Each Report has a kind, a path and, for a rename between
 * watched folders, a new path. Each test sets the folders, acts on files, then drains the pending
 * reports with readReports and compares them in order. seesEverything says whether a folder is
 * watched now. rewatch takes up folders that were missing or replaced and answers Lost for each,
 * as does a queue overflow forced through changeNotifierFaults.
 */
#include "platform/write_watch.h"

#include "platform/change_notifier.h"
#include "platform/fd_io.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

using Kind = WriteWatch::Kind;
using Report = WriteWatch::Report;

// Lets gtest print Reports in failed comparisons; it sits in the global namespace, where
// WriteWatch is, so argument-dependent lookup finds it.
void PrintTo(const Report& report, std::ostream* out)
{
    // The names are looked up by the kind's value, so their order has to stay that of Kind's
    // enumerators.
    static const char* const names[] = { "Written", "Closed", "MovedIn", "Renamed", "Gone", "Lost" };
    *out << names[static_cast<int>(report.kind)] << ' ' << report.path;
    // Only a rename carries a second path.
    if (!report.newPath.empty())
        *out << " -> " << report.newPath;
}

namespace {

// Creates or appends, writes, and closes when the UniqueFd goes; on a new file in a watched folder
// this gives Written, Written, Closed. A failed ASSERT here ends only this helper.
void writeByOpenWriteClose(const std::string& path, const std::string& bytes)
{
    UniqueFd fd = openFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_TRUE(fd) << path;
    ASSERT_EQ(writeAll(fd.get(), bytes), 0);
}

TEST(WriteWatchTest, ReportsWritesClosesAndWhereFilesGo)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("outside"));
    WriteWatch watch;
    ASSERT_GE(watch.fd(), 0);
    // Trailing separators and "." are the same folder.
    watch.setFolders({ dir.file("a/"), dir.file("./b") });
    EXPECT_TRUE(watch.seesEverything(dir.file("a")));
    EXPECT_TRUE(watch.seesEverything(dir.file("b/")));
    EXPECT_FALSE(watch.seesEverything(dir.file("outside")));

    const std::string a = dir.file("a");
    const std::string b = dir.file("b");
    {
        // Creating the file already counts as a write, before any byte is written.
        UniqueFd fd = openFile(a + "/f", O_WRONLY | O_CREAT, 0644);
        ASSERT_TRUE(fd);
        // Each readReports returns only what came since the last call, so the open and the write
        // are seen apart.
        EXPECT_EQ(watch.readReports(), (std::vector<Report> { { Kind::Written, a + "/f", {} } }));
        ASSERT_EQ(writeAll(fd.get(), "data"), 0);
        EXPECT_EQ(watch.readReports(), (std::vector<Report> { { Kind::Written, a + "/f", {} } }));
    }
    // The descriptor closed at the end of the block gives Closed.
    EXPECT_EQ(watch.readReports(), (std::vector<Report> { { Kind::Closed, a + "/f", {} } }));

    // Reading and closing after reading are no writes.
    EXPECT_EQ(readFile(a + "/f"), "data");
    std::filesystem::create_directory(a + "/sub");
    writeByOpenWriteClose(a + "/sub/deep", "x");
    // A read, a new subfolder and a write inside it give nothing, since subfolders are not
    // watched.
    EXPECT_EQ(watch.readReports(), std::vector<Report> {});

    // a/f to b/g stays among watched folders and gives one Renamed with both paths; b/g to outside
    // leaves them and gives Gone.
    ASSERT_EQ(std::rename((a + "/f").c_str(), (b + "/g").c_str()), 0);
    ASSERT_EQ(std::rename((b + "/g").c_str(), dir.file("outside/g").c_str()), 0);
    writeFile(dir.file("outside/h"), "h");
    // A file written outside and moved in is MovedIn, and its unlink is Gone; the write outside
    // gives nothing.
    ASSERT_EQ(std::rename(dir.file("outside/h").c_str(), (a + "/h").c_str()), 0);
    ASSERT_EQ(::unlink((a + "/h").c_str()), 0);
    EXPECT_EQ(watch.readReports(),
        (std::vector<Report> { { Kind::Renamed, a + "/f", b + "/g" }, { Kind::Gone, b + "/g", {} },
            { Kind::MovedIn, a + "/h", {} }, { Kind::Gone, a + "/h", {} } }));

    // A folder no longer set is no longer watched.
    watch.setFolders({ b });
    writeByOpenWriteClose(a + "/late", "x");
    EXPECT_EQ(watch.readReports(), std::vector<Report> {});
    EXPECT_FALSE(watch.seesEverything(a));
}

// inotify reports every writer to anyone who may read the folder, which is
// what an ordinary user needs for another user's writer.
TEST(WriteWatchTest, ReportsAnotherUsersWriter)
{
    if (!canTakeOtherUserIds())
        GTEST_SKIP() << "only root can start a writer of another user";
    TempDir dir;
    // Open to all, so the child running as another user may create a file here.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    WriteWatch watch;
    watch.setFolders({ dir.path() });
    const std::string path = dir.file("theirs");
    ForkedChild writer(
        [&](const ForkedChild::Ready&) {
            UniqueFd fd = openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
            // Exit code 0 only when creating, writing and closing all succeed.
            return fd && writeAll(fd.get(), "theirs") == 0 && closeFile(fd) == 0 ? 0 : 1;
        },
        OtherUserId, OtherGroupId);
    ASSERT_EQ(writer.wait(), 0);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Shows the file was made by the other user, so the reports below came from their writer.
    EXPECT_EQ(st.st_uid, OtherUserId);
    EXPECT_EQ(watch.readReports(),
        (std::vector<Report> { { Kind::Written, path, {} }, { Kind::Written, path, {} }, { Kind::Closed, path, {} } }));
}

// Reports that may be missing are said to be: the folder's going, a folder
// that comes back, and an overflow of the kernel's queue.
TEST(WriteWatchTest, SaysWhenReportsMayHaveBeenLost)
{
    TempDir dir;
    const std::string a = dir.file("a");
    const std::string b = dir.file("b");
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    WriteWatch watch;
    // later does not exist yet; it stays in the set but is not seen.
    watch.setFolders({ a, b, dir.file("later") });
    EXPECT_FALSE(watch.seesEverything(dir.file("later")));

    std::filesystem::remove_all(a);
    // The test only needs Lost for a to be among the reports, so it searches rather than comparing
    // the whole list.
    const auto reports = watch.readReports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), Report { Kind::Lost, a, {} }), reports.end());
    EXPECT_FALSE(watch.seesEverything(a));
    // While a is missing there is nothing to take up.
    EXPECT_EQ(watch.rewatch(), std::vector<Report> {});

    std::filesystem::create_directories(a);
    std::filesystem::create_directories(dir.file("later"));
    // Both folders that appeared are taken up, each with Lost, since anything written before the
    // watch began went unseen.
    const auto back = watch.rewatch();
    EXPECT_EQ(back.size(), 2u);
    EXPECT_NE(std::find(back.begin(), back.end(), Report { Kind::Lost, a, {} }), back.end());
    EXPECT_NE(std::find(back.begin(), back.end(), Report { Kind::Lost, dir.file("later"), {} }), back.end());
    EXPECT_TRUE(watch.seesEverything(a));
    // A second call finds nothing left to take up.
    EXPECT_EQ(watch.rewatch(), std::vector<Report> {});
    writeByOpenWriteClose(a + "/f", "x");
    EXPECT_EQ(watch.readReports(),
        (std::vector<Report> {
            { Kind::Written, a + "/f", {} }, { Kind::Written, a + "/f", {} }, { Kind::Closed, a + "/f", {} } }));

    // A folder replaced under its name is watched anew.
    std::filesystem::rename(b, dir.file("b-old"));
    std::filesystem::create_directories(b);
    // Drains what the rename reported; rewatch then finds a new folder under b's name and answers
    // Lost for it.
    watch.readReports();
    EXPECT_EQ(watch.rewatch(), (std::vector<Report> { { Kind::Lost, b, {} } }));

    writeByOpenWriteClose(a + "/g", "x");
    // The forced overflow takes the place of the reports for g's write: readReports gives just
    // Lost for each of the three folders.
    changeNotifierFaults().overflowOnNextRead = true;
    const auto overflow = watch.readReports();
    // Cleared at once, so no later read or test overflows.
    changeNotifierFaults() = {};
    EXPECT_EQ(overflow.size(), 3u);
    for (const std::string& folder : { a, b, dir.file("later") })
        EXPECT_NE(std::find(overflow.begin(), overflow.end(), Report { Kind::Lost, folder, {} }), overflow.end())
            << folder;
    // An overflow loses reports but leaves the folders watched.
    EXPECT_TRUE(watch.seesEverything(a));
}

} // namespace
