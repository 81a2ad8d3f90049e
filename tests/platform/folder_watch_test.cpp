/*
 * Checks FolderWatch::unchangedSinceLastAsked, which says whether a folder's own entries stayed
 * the same since the previous question, on top of a change notifier whose faults the tests can
 * inject. The first question about a folder answers false; that question sets up the watch, so the
 * next one answers true unless something changed in between. A folder that cannot be watched,
 * because of the watch limit or because it does not exist, is never reported unchanged. A last
 * test checks which file-system types are trusted to report every change at all.
 */
#include "platform/folder_watch.h"

#include "platform/change_notifier.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Clears any injected notifier faults when the fixture is torn down, so one test's fault never
// reaches the next.
struct FaultsReset {
    ~FaultsReset() { setChangeNotifierFaults({}); }
};

// The watched folder is <root>/above/in; beside it lie a file and a folder
// that are not watched.
struct FolderWatchFixture : ::testing::Test {
    TempDir root;
    std::string folder = root.file("above/in");
    FolderWatch watch;
    FaultsReset faultsReset;

    // Builds the watched folder with a subfolder and one file, plus an unwatched file two levels
    // up.
    FolderWatchFixture()
    {
        fs::create_directories(folder + "/sub");
        writeFile(folder + "/a.txt", "a");
        writeFile(root.file("outside.txt"), "o");
    }
};

struct ChangeCase {
    const char* name;
    std::function<void(FolderWatchFixture&)> change;
    // The answer to the first question after the change; the one after that
    // is always "unchanged", once the watch stands again.
    bool unchanged;
};

// Sets both access and modification time to the same whole second; flags 0 means a symbolic link
// is followed.
void setTimes(const std::string& path, std::time_t moment)
{
    const timespec times[2] = { { moment, 0 }, { moment, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const ChangeCase& changeCase, std::ostream* out)
{
    *out << changeCase.name;
}

class FolderWatchChange : public FolderWatchFixture, public ::testing::WithParamInterface<ChangeCase> { };

// The first two questions make sure the watch stands before the change is made.
TEST_P(FolderWatchChange, ReportsEveryChangeOfTheEntriesOnce)
{
    EXPECT_FALSE(watch.unchangedSinceLastAsked(folder)) << "first question";
    EXPECT_TRUE(watch.unchangedSinceLastAsked(folder)) << "nothing happened";

    GetParam().change(*this);

    EXPECT_EQ(watch.unchangedSinceLastAsked(folder), GetParam().unchanged);
    EXPECT_TRUE(watch.unchangedSinceLastAsked(folder)) << "the watch did not stand again";
}

// Writing content, setting times and changing the mode of a direct entry all count, as do
// creating, deleting and renaming entries or making a subfolder; changes inside a subfolder or
// beside the folder do not.
const ChangeCase changeCases[] = {
    { "FileCreated", [](FolderWatchFixture& f) { writeFile(f.folder + "/new.txt", "n"); }, false },
    { "FileWritten",
        [](FolderWatchFixture& f) {
            const int fd = ::open((f.folder + "/a.txt").c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "more", 4), 4);
            ::close(fd);
        },
        false },
    { "FileTimeSet", [](FolderWatchFixture& f) { setTimes(f.folder + "/a.txt", 1000000000); }, false },
    { "FileModeChanged", [](FolderWatchFixture& f) { ::chmod((f.folder + "/a.txt").c_str(), 0600); }, false },
    { "FileDeleted", [](FolderWatchFixture& f) { fs::remove(f.folder + "/a.txt"); }, false },
    { "FileRenamedIn", [](FolderWatchFixture& f) { fs::rename(f.root.file("outside.txt"), f.folder + "/in.txt"); },
        false },
    { "FileRenamedOut", [](FolderWatchFixture& f) { fs::rename(f.folder + "/a.txt", f.root.file("out.txt")); }, false },
    { "FileRenamedWithin", [](FolderWatchFixture& f) { fs::rename(f.folder + "/a.txt", f.folder + "/b.txt"); }, false },
    { "SubfolderMade", [](FolderWatchFixture& f) { fs::create_directory(f.folder + "/sub2"); }, false },
    { "FileInSubfolderIsNoChangeOfTheFolder", [](FolderWatchFixture& f) { writeFile(f.folder + "/sub/deep.txt", "d"); },
        true },
    { "FileOutsideIsNoChange", [](FolderWatchFixture& f) { writeFile(f.root.file("outside.txt"), "x"); }, true },
    { "FolderDeletedAndMadeAgain",
        [](FolderWatchFixture& f) {
            // The folder's path stays the same but it is a new folder, which must still be
            // noticed.
            fs::remove_all(f.folder);
            fs::create_directory(f.folder);
        },
        false },
    { "FolderRenamedAwayAndReplaced",
        [](FolderWatchFixture& f) {
            fs::rename(f.folder, f.root.file("above/old"));
            fs::create_directory(f.folder);
        },
        false },
    // No report reaches the watch of the folder itself.
    { "FolderAboveRenamedAwayAndReplaced",
        [](FolderWatchFixture& f) {
            fs::rename(f.root.file("above"), f.root.file("above.old"));
            fs::create_directories(f.folder);
        },
        false },
    { "ReportsLostInAnOverflow",
        [](FolderWatchFixture&) {
            // Lost reports leave the watch unable to vouch for anything, so the next answer must
            // be false.
            ChangeNotifierFaults faults;
            faults.overflowOnNextRead = true;
            setChangeNotifierFaults(faults);
        },
        false },
};

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Changes, FolderWatchChange, ::testing::ValuesIn(changeCases),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FolderWatchFixture, FolderThatCannotBeWatchedIsNeverVouchedFor)
{
    ChangeNotifierFaults faults;
    // With no watch allowed, every question, however often repeated, answers false.
    faults.watchesBeforeLimit = 0;
    setChangeNotifierFaults(faults);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(watch.unchangedSinceLastAsked(folder)) << "at the watch limit, question " << i;

    setChangeNotifierFaults({});
    const std::string missing = root.file("missing");
    // A missing folder answers false each time; once created it starts a watch like any other.
    EXPECT_FALSE(watch.unchangedSinceLastAsked(missing));
    EXPECT_FALSE(watch.unchangedSinceLastAsked(missing));
    fs::create_directory(missing);
    EXPECT_FALSE(watch.unchangedSinceLastAsked(missing)) << "watched only from now on";
    EXPECT_TRUE(watch.unchangedSinceLastAsked(missing));
}

TEST_F(FolderWatchFixture, SpellingsOfOneFolderShareAWatchAndOutliveEachOther)
{
    // The trailing slash makes a second spelling of the same folder; each spelling keeps its own
    // answer, so both first questions are false.
    const std::string other = folder + "/";
    EXPECT_FALSE(watch.unchangedSinceLastAsked(folder));
    EXPECT_FALSE(watch.unchangedSinceLastAsked(other));
    writeFile(folder + "/new.txt", "n");
    EXPECT_FALSE(watch.unchangedSinceLastAsked(folder));
    EXPECT_FALSE(watch.unchangedSinceLastAsked(other));

    // Dropping one spelling leaves the kernel's watch to the other.
    watch.keepOnly({ other });
    EXPECT_TRUE(watch.unchangedSinceLastAsked(other));
    writeFile(folder + "/newer.txt", "n");
    EXPECT_FALSE(watch.unchangedSinceLastAsked(other));
}

TEST(InotifySeesEveryChange, NetworkAndUserSpaceFileSystemsAreNotTrusted)
{
    // Network and user-space file systems can change without the local kernel seeing it, so a
    // watch on them cannot vouch for a folder.
    for (const long type : std::initializer_list<long> {
             NFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, FUSE_SUPER_MAGIC, V9FS_MAGIC, CEPH_SUPER_MAGIC })
        EXPECT_FALSE(inotifySeesEveryChange(type)) << std::hex << type;
    // statfs gives CIFS's magic number sign-extended on some systems.
    EXPECT_FALSE(inotifySeesEveryChange(static_cast<long>(static_cast<std::int32_t>(CIFS_SUPER_MAGIC))));
    for (const long type :
        std::initializer_list<long> { EXT4_SUPER_MAGIC, TMPFS_MAGIC, BTRFS_SUPER_MAGIC, XFS_SUPER_MAGIC })
        EXPECT_TRUE(inotifySeesEveryChange(type)) << std::hex << type;
}

} // namespace
