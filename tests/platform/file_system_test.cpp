/*
 * Exercises the platform file-system layer against real files in a fresh temporary directory per
 * test: path expansion, Windows-style attributes, entry lookup with wildcards, renames that do or
 * do not replace, descriptor helpers, temporary copy files and their cleanup, writer detection and
 * file timestamps. Most helpers report failure as an errno-style integer, 0 meaning success, and
 * the tests compare those codes directly. createTemporaryFile hands back a data descriptor and a
 * separate lock descriptor; the cleanup tests show that closing the lock, not the data descriptor,
 * is what lets removeStaleTemporaryFiles take a file away. Tests that need a second file system or
 * the right to switch user ids skip themselves when they lack it.
 */
#include "platform/file_system.h"

#include "support/forked_child.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// One row of the expandPath table: the input and the path it must turn into.
struct ExpandCase {
    std::string path;
    std::string expected; // "<cwd>" stands for the current directory
};

class ExpandPathTest : public ::testing::TestWithParam<ExpandCase> { };

TEST_P(ExpandPathTest, ResolvesAgainstTheCurrentDirectory)
{
    // Read at run time because the relative cases depend on wherever the test runner started.
    const std::string cwd = currentDirectory();
    ASSERT_FALSE(cwd.empty());
    std::string expected = GetParam().expected;
    // rfind with position 0 is a prefix test; substr(5) drops the five-character marker, and a cwd
    // of "/" becomes empty so that "<cwd>/out" yields "/out" rather than "//out".
    if (expected.rfind("<cwd>", 0) == 0)
        expected = (cwd == "/" ? std::string() : cwd) + expected.substr(5);
    EXPECT_EQ(expandPath(GetParam().path), expected);
}

// An empty path stays empty, a trailing slash is kept, "." and ".." segments and doubled slashes
// collapse, and ".." at the root stays at "/".
INSTANTIATE_TEST_SUITE_P(Paths, ExpandPathTest,
    ::testing::Values(ExpandCase { "", "" }, ExpandCase { "/srv/out", "/srv/out" },
        ExpandCase { "/srv/out/", "/srv/out/" }, ExpandCase { "/srv/./a/../out", "/srv/out" },
        ExpandCase { "/srv//out", "/srv/out" }, ExpandCase { "/..", "/" }, ExpandCase { "out", "<cwd>/out" },
        ExpandCase { "./out/x", "<cwd>/out/x" }));

// Regular files carry archive, a leading dot adds hidden, a folder gives directory alone, and a
// missing or empty path gives invalid.
TEST(FileAttributesTest, ReadsWindowsBitsFromTheMode)
{
    TempDir dir;
    const std::string file = dir.file("plain.txt");
    writeFile(file, "x");
    const std::string hidden = dir.file(".hidden");
    writeFile(hidden, "x");

    EXPECT_EQ(fileAttributes(dir.file("missing")), FileAttr::invalid);
    EXPECT_EQ(fileAttributes(""), FileAttr::invalid);
    EXPECT_EQ(fileAttributes(file), FileAttr::archive);
    EXPECT_EQ(fileAttributes(hidden), FileAttr::archive | FileAttr::hidden);
    EXPECT_EQ(fileAttributes(dir.path()), FileAttr::directory);
    // A trailing slash still resolves to the folder itself.
    EXPECT_EQ(fileAttributes(dir.path() + "/"), FileAttr::directory);

    // Any write bit, even one for others only, makes the file writable.
    ASSERT_EQ(::chmod(file.c_str(), 0002), 0);
    EXPECT_EQ(fileAttributes(file), FileAttr::archive);
    // Mode 0555 clears all three write bits, so readOnly is added.
    ASSERT_EQ(::chmod(file.c_str(), 0555), 0);
    EXPECT_EQ(fileAttributes(file), FileAttr::archive | FileAttr::readOnly);
}

// An exact name is tried before wildcard matching, so names holding *, ? or brackets are found
// literally; otherwise one match is returned, with folders reporting size 0.
TEST(FindFirstEntryTest, FindsTheNamedEntryOrTheFirstWildcardMatch)
{
    TempDir dir;
    writeFile(dir.file("b.log"), "12345");
    writeFile(dir.file("a.log"), "123");
    writeFile(dir.file("report[1].txt"), "1234567");
    writeFile(dir.file("report1.txt"), "1");
    writeFile(dir.file(".dot.log"), "12");
    writeFile(dir.file("star*.txt"), "1234");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);

    struct Case {
        std::string pattern;
        std::string path;
        std::int64_t size;
    };
    // "*.log" also matches a leading dot and must yield .dot.log ahead of a.log and b.log; "?.log"
    // fits both a.log and b.log but must yield a.log; in "report[?].txt" the brackets are literal
    // and only ? is a wildcard, so report1.txt never matches it.
    const Case cases[] = {
        { dir.file("b.log"), dir.file("b.log"), 5 },
        { dir.file("report[1].txt"), dir.file("report[1].txt"), 7 },
        { dir.file("star*.txt"), dir.file("star*.txt"), 4 },
        { dir.file("*.log"), dir.file(".dot.log"), 2 },
        { dir.file("?.log"), dir.file("a.log"), 3 },
        { dir.file("report[?].txt"), dir.file("report[1].txt"), 7 },
        { dir.file("sub"), dir.file("sub"), 0 },
        { dir.file("su*"), dir.file("sub"), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto entry = findFirstEntry(c.pattern);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->path, c.path);
        EXPECT_EQ(entry->size, c.size);
    }
    // No matching entry and an empty pattern both give an empty optional rather than an error.
    EXPECT_FALSE(findFirstEntry(dir.file("missing")).has_value());
    EXPECT_FALSE(findFirstEntry(dir.file("*.none")).has_value());
    EXPECT_FALSE(findFirstEntry("").has_value());
}

// The size field must be 64-bit: 5 << 30 is 5368709120 bytes, which a 32-bit size would wrap.
TEST(FindFirstEntryTest, MeasuresSizesBeyondFourGigabytes)
{
    TempDir dir;
    const std::string file = dir.file("big");
    writeFile(file, "");
    constexpr off_t fiveGiB = off_t(5) << 30;
    ASSERT_EQ(::truncate(file.c_str(), fiveGiB), 0); // sparse: takes no space
    const auto entry = findFirstEntry(file);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->size, fiveGiB);
}

// A taken destination gives EEXIST and keeps its content, a free one gives 0 and moves the source,
// and a vanished source gives ENOENT.
TEST(RenameNoReplaceTest, RenamesOnlyToAFreeName)
{
    TempDir dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    EXPECT_EQ(renameNoReplace(dir.file("a"), dir.file("b")), EEXIST);
    EXPECT_EQ(readFile(dir.file("b")), "b");
    EXPECT_EQ(renameNoReplace(dir.file("a"), dir.file("c")), 0);
    EXPECT_EQ(readFile(dir.file("c")), "a");
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(renameNoReplace(dir.file("a"), dir.file("d")), ENOENT);
}

// Across file systems the call returns EXDEV instead of copying, and the source is left in place.
TEST(RenameNoReplaceTest, DoesNotCrossFileSystems)
{
    TempDir dir;
    // mkdtemp rewrites the XXXXXX in place, hence the mutable data() buffer.
    std::string other = "/dev/shm/kirvo-test-XXXXXX";
    if (::mkdtemp(other.data()) == nullptr)
        GTEST_SKIP() << "no /dev/shm";
    struct stat a { };
    struct stat b { };
    ::stat(dir.path().c_str(), &a);
    ::stat(other.c_str(), &b);
    // Equal st_dev means both folders share one file system, so no cross-device rename can be
    // provoked and the test skips after cleaning up.
    if (a.st_dev == b.st_dev) {
        std::filesystem::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same file system as " << dir.path();
    }
    writeFile(dir.file("a"), "a");
    EXPECT_EQ(renameNoReplace(dir.file("a"), other + "/a"), EXDEV);
    EXPECT_TRUE(fileExists(dir.file("a")));
    std::filesystem::remove_all(other);
}

// isSameFile compares an open descriptor with whatever a path names now, so a hard link counts as
// the same file and a missing path as a different one.
TEST(FileDescriptorsTest, ReadWriteAndIdentity)
{
    TempDir dir;
    writeFile(dir.file("src"), "hello");
    UniqueFd in;
    ASSERT_EQ(openRegularForReading(dir.file("src"), in), 0);
    EXPECT_TRUE(isSameFile(in.get(), dir.file("src")));
    ASSERT_EQ(::link(dir.file("src").c_str(), dir.file("hardlink").c_str()), 0);
    EXPECT_TRUE(isSameFile(in.get(), dir.file("hardlink")));
    EXPECT_FALSE(isSameFile(in.get(), dir.file("missing")));

    UniqueFd out;
    UniqueFd lock;
    std::string temp;
    ASSERT_EQ(createTemporaryFile(dir.path(), out, lock, temp), 0);
    // The temporary lives directly in the requested folder and its name begins with
    // TemporaryFilePrefix.
    EXPECT_EQ(temp.rfind(dir.path() + "/" + TemporaryFilePrefix, 0), 0u) << temp;
    EXPECT_FALSE(isSameFile(in.get(), dir.file("dst")));
    char buffer[16];
    // readSome returns the byte count, here all 5 bytes of "hello", and 0 once the end is reached.
    const ssize_t n = readSome(in.get(), buffer, sizeof buffer);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(readSome(in.get(), buffer + n, sizeof buffer - 5), 0);
    EXPECT_EQ(writeAll(out.get(), buffer, 5), 0);
    EXPECT_EQ(syncFile(out.get()), 0);
    // closeFile reports the close result and leaves the UniqueFd empty.
    EXPECT_EQ(closeFile(out), 0);
    EXPECT_FALSE(out);
    // renameReplacing moves the finished temporary over the destination name, creating it here.
    EXPECT_EQ(renameReplacing(temp, dir.file("dst")), 0);
    EXPECT_EQ(readFile(dir.file("dst")), "hello");

    UniqueFd none;
    // A folder is refused with EISDIR, a missing file with ENOENT, and a temporary in a missing
    // folder with ENOENT.
    EXPECT_EQ(openRegularForReading(dir.path(), none), EISDIR);
    EXPECT_EQ(openRegularForReading(dir.file("missing"), none), ENOENT);
    EXPECT_EQ(createTemporaryFile(dir.file("no/such/folder"), none, lock, temp), ENOENT);
}

// The temporary name is the same short length for every file, so that any
// name that fits the folder fits a copy; only names of that form count as
// ours.
TEST(TemporaryFilesTest, NamesAreShortAndRecognisable)
{
    TempDir dir;
    UniqueFd fd;
    UniqueFd lock;
    std::string path;
    // The trailing slash on the folder must not double the separator, since the name is cut off at
    // dir.path().size() + 1.
    ASSERT_EQ(createTemporaryFile(dir.path() + "/", fd, lock, path), 0);
    const std::string name = path.substr(dir.path().size() + 1);
    // Exactly six characters follow the prefix.
    EXPECT_EQ(name.size(), std::string(TemporaryFilePrefix).size() + 6) << name;
    EXPECT_TRUE(isTemporaryFileName(name)) << name;
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The temporary is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string prefix = TemporaryFilePrefix;
    // Rejected: the bare prefix, three, seven or dotted suffixes, a changed first character, and
    // unrelated names.
    const std::string others[] = { prefix, prefix + "abc", prefix + "abcdefg", prefix + "abc.de", "x" + name.substr(1),
        "report.txt", ".report.txt.AbC123" };
    for (const std::string& other : others)
        EXPECT_FALSE(isTemporaryFileName(other)) << other;

    // Other programs' temporary names count where a list names them; ours
    // always do, an empty list names nothing else.
    const std::vector<std::string> list = { ".*.??????", "*.part" };
    EXPECT_TRUE(isTemporaryFileName(".report.txt.AbC123", list));
    EXPECT_TRUE(isTemporaryFileName("film.part", list));
    EXPECT_TRUE(isTemporaryFileName(name, list));
    EXPECT_TRUE(isTemporaryFileName(name, {}));
    EXPECT_FALSE(isTemporaryFileName("report.txt", list));
    // An empty pattern matches no name.
    EXPECT_FALSE(isTemporaryFileName("film.part", { "" }));
}

// What a copy cut off by a crash left behind goes; a copy in progress, here
// or in another process, and everybody else's files stay.
TEST(TemporaryFilesTest, OnlyStaleOnesAreRemoved)
{
    TempDir dir;
    UniqueFd held;
    UniqueFd heldLock;
    std::string inUse;
    // This file's lock stays held in heldLock, so it counts as in use.
    ASSERT_EQ(createTemporaryFile(dir.path(), held, heldLock, inUse), 0);
    // The data descriptor closes before the rename; the lock must outlast it.
    held.reset();

    std::string stale;
    {
        UniqueFd fd;
        UniqueFd lock;
        ASSERT_EQ(createTemporaryFile(dir.path(), fd, lock, stale), 0);
        ASSERT_EQ(writeAll(fd.get(), "partial"), 0);
    }
    const std::string prefix = TemporaryFilePrefix;
    writeFile(dir.file("report.txt"), "keep");
    // A wrong-length name, a folder and a symbolic link of the right form are all left alone; only
    // regular files qualify.
    writeFile(dir.file(prefix + "ab.txt"), "keep");
    std::filesystem::create_directory(dir.file(prefix + "Dir123"));
    std::filesystem::create_symlink(dir.file("report.txt"), dir.file(prefix + "Lnk123"));

    // The return value lists the paths actually removed.
    EXPECT_EQ(removeStaleTemporaryFiles(dir.path()), std::vector<std::string> { stale });
    EXPECT_FALSE(fileExists(stale));
    EXPECT_TRUE(fileExists(inUse));
    for (const std::string& name :
        { std::string("report.txt"), prefix + "ab.txt", prefix + "Dir123", prefix + "Lnk123" })
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_EQ(readFile(dir.file("report.txt")), "keep");

    // Dropping the last lock makes the first temporary stale too; the trailing slash must still
    // produce the same path spelling as inUse.
    heldLock.reset();
    EXPECT_EQ(removeStaleTemporaryFiles(dir.path() + "/"), std::vector<std::string> { inUse });
    // A missing folder removes nothing and reports nothing.
    EXPECT_TRUE(removeStaleTemporaryFiles(dir.file("missing")).empty());
}

// None of these may block, and none is a file a copy could read to its end.
TEST(FileDescriptorsTest, SpecialFilesAreRefusedWithoutBlocking)
{
    // A FIFO, a link to it and a link to a device are all refused; links are judged by what they
    // point to.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir.file("fifo"), dir.file("link-to-fifo"));
    std::filesystem::create_symlink("/dev/zero", dir.file("link-to-zero"));
    for (const std::string& path : { dir.file("fifo"), dir.file("link-to-fifo"), dir.file("link-to-zero") }) {
        UniqueFd fd;
        // Opening a FIFO for reading would block until a writer appears, so the refusal must come
        // before any blocking open.
        EXPECT_EQ(openRegularForReading(path, fd), ENotRegularFile) << path;
        EXPECT_EQ(pathKind(path), PathKind::Other) << path;
        EXPECT_FALSE(isOpenForWriting(path)) << path;
    }
    // ENotRegularFile is a code of this layer, and errorText gives its message.
    EXPECT_EQ(errorText(ENotRegularFile), "It is not a regular file");
}

// A read lease where the caller may take one, /proc elsewhere; the fallback
// is what an ordinary user meets with a file another user owns.
TEST(FileDescriptorsTest, FileHeldOpenForWritingIsSeenUntilItIsClosed)
{
    // The path form, the descriptor form and the /proc-based check must all see a writer while one
    // is open and none once it closes.
    TempDir dir;
    const std::string path = dir.file("growing");
    writeFile(path, "part");
    EXPECT_FALSE(isOpenForWriting(path));
    {
        UniqueFd writer = openFile(path, O_WRONLY | O_APPEND);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(isOpenForWriting(path));
        EXPECT_TRUE(isOpenForWritingByProc(path));
        UniqueFd reader = openFile(path, O_RDONLY);
        // The descriptor form sees a writer holding a different descriptor of the same file.
        EXPECT_TRUE(isOpenForWriting(reader.get()));
    }
    EXPECT_FALSE(isOpenForWriting(path));
    EXPECT_FALSE(isOpenForWritingByProc(path));
    UniqueFd reader = openFile(path, O_RDONLY);
    EXPECT_FALSE(isOpenForWriting(reader.get()));
    EXPECT_FALSE(isOpenForWriting(dir.file("missing")));
}

// The tri-state answer a file's writers get: what the lease or /proc sees,
// and Unknown where this process cannot see every writer.
TEST(WritersOfTest, SeesOwnWritersAndAdmitsWhatItCannotSee)
{
    // A missing path and a folder both answer None rather than Unknown.
    TempDir dir;
    const std::string path = dir.file("growing");
    writeFile(path, "part");
    EXPECT_EQ(writersOf(path), Writers::None);
    {
        UniqueFd writer = openFile(path, O_WRONLY | O_APPEND);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writersOf(path), Writers::Some);
    }
    EXPECT_EQ(writersOf(path), Writers::None);
    EXPECT_EQ(writersOf(dir.file("missing")), Writers::None);
    EXPECT_EQ(writersOf(dir.path()), Writers::None);

    if (!canTakeOtherUserIds())
        GTEST_SKIP() << "only root can look at a file as another user";
    // An ordinary user asking about another user's file can tell neither a
    // writer nor its absence.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held open for writing" : "closed");
        // An empty UniqueFd stands for the case with no writer open.
        UniqueFd writer = held ? openFile(path, O_WRONLY | O_APPEND) : UniqueFd();
        // The child must not hold the writer's descriptor itself.
        const int inherited = writer.get();
        // The child runs as ThirdUserId; the lambda's return value becomes its exit status, which
        // wait() returns, so the Writers value passes through as an int.
        ForkedChild asker(
            [&](const ForkedChild::Ready&) {
                if (inherited >= 0)
                    ::close(inherited);
                return static_cast<int>(writersOf(path));
            },
            ThirdUserId, ThirdGroupId);
        EXPECT_EQ(asker.wait(), static_cast<int>(Writers::Unknown));
    }
}

// A file written after the start of monitoring never carries an earlier
// time, however soon after the start it is written.
TEST(FileTimeNowTest, FilesWrittenAfterwardsAreNeverStampedEarlier)
{
    // Repeated 200 times so that coarse timestamp granularity has many chances to stamp a file
    // before fileTimeNow.
    TempDir dir;
    const std::string path = dir.file("f");
    for (int i = 0; i < 200; ++i) {
        const std::int64_t before = fileTimeNow();
        writeFile(path, std::to_string(i));
        const auto identity = fileIdentity(path);
        ASSERT_TRUE(identity);
        ASSERT_GE(identity->modifiedNs, before) << i;
    }
}

// Removing an existing file gives 0, removing it again gives ENOENT, and a folder is refused with
// some nonzero code.
TEST(FileSystemTest, RemoveFile)
{
    TempDir dir;
    writeFile(dir.file("f"), "x");
    EXPECT_EQ(removeFile(dir.file("f")), 0);
    EXPECT_EQ(removeFile(dir.file("f")), ENOENT);
    EXPECT_NE(removeFile(dir.path()), 0);
}

} // namespace
