/*
 * Runs CopyFileTo, MoveFileTo, FileSizeOf, HasAttr, DeleteFileAt and RemoveUnfinishedCopies
 * against real temporary folders. Faults are injected with setIoFaults, and what copies and moves
 * record is checked through WrittenFiles. Helpers fork a child under RLIMIT_FSIZE to act as a full
 * disk, look for a second file system under /dev/shm for moves that cannot rename, and restore the
 * working directory after tests that use relative paths. The rules checked again and again: a
 * missing target is taken for a folder, and any failure leaves the source and any file it would
 * replace unchanged. No temporary file may be left behind, and the error names a file and the
 * system's reason.
 */
#include "core/actions/file_operations.h"

#include "common/errors.h"
#include "core/actions/written_files.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

namespace {

// Fills the content with letters from a pattern of position. The i/251 term shifts that pattern,
// so a block landing at the wrong offset shows as a mismatch. Position 0 gives 'a' and position 1
// gives 'h'.
std::string bytes(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return content;
}

// Returns 0 when stat fails.
ino_t inodeOf(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// std::filesystem::is_empty throws if the path is missing, so callers pass only folders that
// exist.
bool isEmptyFolder(const std::string& path)
{
    return std::filesystem::is_empty(path);
}

// Runs `body` in a forked child whose files may not grow beyond `limit`
// bytes: a write past it fails like one on a full disk. Returns the child's
// exit code.
int runWithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    // The forked child inherits the test's state, and its limit stays inside that child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ was ignored just before, so a write past the limit returns an error and does not
        // kill the child.
        const rlimit r { limit, limit };
        // Exit code 90 means the limit could not be set, and 91 means body threw something it did
        // not catch. The parent reports -1 when the child did not exit normally.
        int code = 90;
        if (::setrlimit(RLIMIT_FSIZE, &r) == 0) {
            try {
                code = body();
            } catch (...) {
                code = 91;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second file system for moves that cannot rename, or "" when /dev/shm is
// missing or on the same file system as the temporary folder.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const TempDir& near)
    {
        // mkdtemp replaces the XXXXXX in the buffer, so pattern then holds the name of the created
        // folder.
        std::string pattern = "/dev/shm/kirvo-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        struct stat a { };
        struct stat b { };
        // The folder is kept only when its device id differs from the temporary folder's.
        // Otherwise it is removed at once and path_ stays empty, which callers test to skip the
        // moves that cannot rename.
        if (::stat(near.path().c_str(), &a) == 0 && ::stat(pattern.c_str(), &b) == 0 && a.st_dev != b.st_dev)
            path_ = pattern;
        else
            std::filesystem::remove_all(pattern);
    }
    ~OtherFileSystemDir()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Restores the working directory in its destructor, so a failed assertion does not leave later
// tests inside a temporary folder that is being deleted.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard()
        : saved_(std::filesystem::current_path())
    {
    }
    ~CurrentDirectoryGuard() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(CopyFileToTest, CopiesIntoAFolderUnderItsOwnName)
{
    TempDir dir;
    const std::string source = dir.file("report.txt");
    writeFile(source, "report");
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);

    // The target is a folder, so the copy takes the source's own name inside it. The
    // trailing-slash form that follows gives the same file, overwriting the first copy.
    CopyFileTo(source, dir.file("out"));
    EXPECT_EQ(readFile(dir.file("out/report.txt")), "report");
    CopyFileTo(source, dir.file("out/"));
    EXPECT_EQ(readFile(dir.file("out/report.txt")), "report");
    EXPECT_EQ(readFile(source), "report");
}

TEST(CopyFileToTest, ReplacesAnExistingFile)
{
    TempDir dir;
    writeFile(dir.file("src"), "new");
    writeFile(dir.file("dst"), "a much longer old content");
    CopyFileTo(dir.file("src"), dir.file("dst"));
    EXPECT_EQ(readFile(dir.file("dst")), "new");
}

TEST(CopyFileToTest, CopiesEveryLengthAroundTheChunkSize)
{
    TempDir dir;
    // Assuming the chunk is 8192 bytes, as the lengths imply, they cover an empty file, one byte,
    // one short of a chunk, exactly one, one over, and several chunks plus a remainder.
    for (const std::size_t size : { 0u, 1u, 8191u, 8192u, 8193u, 3u * 8192u + 5u }) {
        SCOPED_TRACE(size);
        const std::string content = bytes(size);
        writeFile(dir.file("src"), content);
        writeFile(dir.file("dst"), "old");
        CopyFileTo(dir.file("src"), dir.file("dst"));
        EXPECT_EQ(readFile(dir.file("dst")), content);
    }
}

TEST(CopyFileToTest, TakesAMissingTargetForAFolder)
{
    TempDir dir;
    writeFile(dir.file("src"), "x");
    try {
        // "missing" does not exist, so it is taken for a folder rather than a new file name. The
        // copy fails with the message "Cannot Create file" and nothing is created under that name.
        CopyFileTo(dir.file("src"), dir.file("missing"));
        FAIL() << "copied to a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Cannot Create file");
    }
    EXPECT_FALSE(fileExists(dir.file("missing")));
}

TEST(CopyFileToTest, SourceThatCannotBeOpenedCreatesNoTarget)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    // A missing source and a folder as a source both fail at opening, with "Cannot open file",
    // before any target is created.
    for (const std::string& source : { dir.file("missing"), dir.file("folder") }) {
        SCOPED_TRACE(source);
        try {
            CopyFileTo(source, dir.file("out"));
            FAIL() << "copied";
        } catch (const EFOpenError& e) {
            EXPECT_STREQ(e.what(), "Cannot open file");
        }
        EXPECT_TRUE(isEmptyFolder(dir.file("out")));
    }
}

TEST(CopyFileToTest, ExpandsARelativeTargetAgainstTheCurrentDirectory)
{
    TempDir dir;
    writeFile(dir.file("src"), "rel");
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    CurrentDirectoryGuard guard;
    std::filesystem::current_path(dir.path());
    writeFile(dir.file("existing"), "old");
    // "out" resolves to the folder dir/out, so the copy is named "src" inside it.
    // "./out/../existing" resolves to the existing file dir/existing, which is replaced.
    CopyFileTo(dir.file("src"), "out");
    CopyFileTo(dir.file("src"), "./out/../existing");
    EXPECT_EQ(readFile(dir.file("out/src")), "rel");
    EXPECT_EQ(readFile(dir.file("existing")), "rel");
}

TEST(CopyFileToTest, RefusesToCopyAFileOntoItself)
{
    TempDir dir;
    const std::string source = dir.file("same");
    writeFile(source, "keep me");
    ASSERT_EQ(::link(source.c_str(), dir.file("hardlink").c_str()), 0);
    // The source's own folder, its own path and a hard link to it all lead to the same file. Each
    // copy is refused and the content stays intact, as does an empty target.
    for (const std::string& target : { dir.path(), source, dir.file("hardlink") }) {
        SCOPED_TRACE(target);
        EXPECT_THROW(CopyFileTo(source, target), EFCreateError);
        EXPECT_EQ(readFile(source), "keep me");
    }
    EXPECT_THROW(CopyFileTo(source, ""), EFCreateError);
}

TEST(CopyFileToTest, FullDiskRaisesAndRemovesThePartialCopy)
{
    TempDir dir;
    const std::string source = dir.file("big");
    const std::string content = bytes(100 * 1024);
    writeFile(source, content);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    const std::string target = dir.file("out/big");

    // The 10000-byte limit is far below the 100 KiB source, so a write fails partway. The child
    // returns 1 only if the error text names the target's path, and the parent then checks that no
    // partial target remains.
    const int code = runWithFileSizeLimit(10000, [&] {
        try {
            CopyFileTo(source, dir.file("out"));
            return 0;
        } catch (const EFCreateError& e) {
            return e.reason().find(target) != std::string::npos ? 1 : 2;
        }
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(fileExists(target));
    EXPECT_EQ(readFile(source), content);
}

TEST(MoveFileToTest, RenamesIntoAFolderWithinOneFileSystem)
{
    TempDir dir;
    writeFile(dir.file("a"), "move me");
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    // An unchanged inode proves the move renamed the file rather than copying it.
    const ino_t inode = inodeOf(dir.file("a"));
    MoveFileTo(dir.file("a"), dir.file("out"));
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(readFile(dir.file("out/a")), "move me");
    EXPECT_EQ(inodeOf(dir.file("out/a")), inode);
}

TEST(MoveFileToTest, ReplacesAnExistingFile)
{
    TempDir dir;
    writeFile(dir.file("a"), "new");
    writeFile(dir.file("b"), "old and longer");
    MoveFileTo(dir.file("a"), dir.file("b"));
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(readFile(dir.file("b")), "new");
}

TEST(MoveFileToTest, MovesAcrossFileSystemsIntoAFolderOrOntoAFile)
{
    TempDir dir;
    OtherFileSystemDir other(dir);
    if (other.path().empty())
        GTEST_SKIP() << "no second file system";
    const std::string content = bytes(50000);
    writeFile(dir.file("a"), content);
    // Across file systems rename cannot work, so this move must copy into the folder and then
    // remove the source.
    MoveFileTo(dir.file("a"), other.path());
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(readFile(other.path() + "/a"), content);

    writeFile(dir.file("b"), content);
    writeFile(other.path() + "/existing", "old");
    MoveFileTo(dir.file("b"), other.path() + "/existing");
    EXPECT_FALSE(fileExists(dir.file("b")));
    EXPECT_EQ(readFile(other.path() + "/existing"), content);

    // No rename across file systems, and the copy takes a new name for a
    // missing folder: the move fails and the file stays.
    writeFile(dir.file("c"), content);
    EXPECT_THROW(MoveFileTo(dir.file("c"), other.path() + "/new-name"), EFCreateError);
    EXPECT_EQ(readFile(dir.file("c")), content);
    EXPECT_FALSE(fileExists(other.path() + "/new-name"));
}

// A typo or an unmounted disk must never turn the folder's name into a file
// that every later move overwrites.
TEST(MoveFileToTest, TakesAMissingTargetForAFolderAndLeavesTheFileWhereItIs)
{
    TempDir dir;
    writeFile(dir.file("a"), "x");
    writeFile(dir.file("b"), "y");
    EXPECT_THROW(MoveFileTo(dir.file("a"), dir.file("not-a-folder")), EFCreateError);
    EXPECT_THROW(MoveFileTo(dir.file("b"), dir.file("not-a-folder")), EFCreateError);
    EXPECT_EQ(readFile(dir.file("a")), "x");
    EXPECT_EQ(readFile(dir.file("b")), "y");
    EXPECT_FALSE(fileExists(dir.file("not-a-folder")));
}

TEST(MoveFileToTest, RefusesAReadOnlyOrMissingSourceThatCannotBeRenamed)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    const std::string readOnly = dir.file("ro");
    writeFile(readOnly, "stay");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

    // For both the read-only file and the missing one the move raises EFCantMove, and its message
    // must be exactly "Cannot move file " followed by the source path. Neither the source nor the
    // out folder may change.
    for (const std::string& source : { readOnly, dir.file("missing") }) {
        SCOPED_TRACE(source);
        try {
            MoveFileTo(source, dir.file("out"));
            FAIL() << "moved";
        } catch (const EFCantMove& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot move file " + source);
        }
    }
    EXPECT_EQ(readFile(readOnly), "stay");
    EXPECT_TRUE(isEmptyFolder(dir.file("out")));
}

TEST(MoveFileToTest, SourceSurvivesEveryFailedCopy)
{
    TempDir dir;
    const std::string source = dir.file("a");
    writeFile(source, "precious");
    // Into its own folder: the copy would be the source itself.
    EXPECT_THROW(MoveFileTo(source, dir.path()), EFCreateError);
    EXPECT_EQ(readFile(source), "precious");
    // Into a folder that does not exist below a missing parent.
    EXPECT_THROW(MoveFileTo(source, dir.file("no/such")), EFCreateError);
    EXPECT_EQ(readFile(source), "precious");
}

TEST(MoveFileToTest, FullDiskLeavesTheSourceInPlace)
{
    TempDir dir;
    OtherFileSystemDir other(dir);
    const std::string content = bytes(100 * 1024);
    const std::string source = dir.file("big");
    writeFile(source, content);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);

    // Onto an existing file the move copies, as it does across file
    // systems; the file it would have replaced stays as it was.
    writeFile(dir.file("out/big"), "old");
    // Each case pairs a target with the path its copy would take. On the same file system that
    // path already holds "old", and on the other it must stay absent, as checked at the end of the
    // loop.
    std::vector<std::pair<std::string, std::string>> cases = { { dir.file("out"), dir.file("out/big") } };
    if (!other.path().empty())
        cases.push_back({ other.path(), other.path() + "/big" });
    for (const auto& [target, copy] : cases) {
        SCOPED_TRACE(target);
        const int code = runWithFileSizeLimit(10000, [&] {
            try {
                MoveFileTo(source, target);
                return 0;
            } catch (const EFCreateError&) {
                return 1;
            }
        });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(readFile(source), content);
        EXPECT_EQ(fileExists(copy), copy == dir.file("out/big"));
    }
    EXPECT_EQ(readFile(dir.file("out/big")), "old");
    // No temporary file is left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);
    if (!other.path().empty()) {
        EXPECT_TRUE(isEmptyFolder(other.path()));
    }
}

// The path may hold the wildcards "?" and "*", and the size is taken from the first match. A
// folder gives 0, and a missing file or a pattern with no match gives -1.
TEST(FileSizeOfTest, MeasuresTheFirstMatch)
{
    TempDir dir;
    writeFile(dir.file("a.txt"), bytes(8192));
    writeFile(dir.file("b.txt"), "12");
    writeFile(dir.file("c.dat"), "");
    EXPECT_EQ(FileSizeOf(dir.file("a.txt")), 8192);
    EXPECT_EQ(FileSizeOf(dir.file("c.dat")), 0);
    // "?.txt" matches both a.txt and b.txt, and the expected 8192 is a.txt's size, so a.txt must
    // be the match taken.
    EXPECT_EQ(FileSizeOf(dir.file("?.txt")), 8192);
    EXPECT_EQ(FileSizeOf(dir.file("b*")), 2);
    EXPECT_EQ(FileSizeOf(dir.path()), 0);
    EXPECT_EQ(FileSizeOf(dir.file("missing")), -1);
    EXPECT_EQ(FileSizeOf(dir.file("*.none")), -1);

    CurrentDirectoryGuard guard;
    std::filesystem::current_path(dir.path());
    // A relative name is looked up against the working directory set above.
    EXPECT_EQ(FileSizeOf("b.txt"), 2);
}

TEST(FileSizeOfTest, SizesAreSixtyFourBits)
{
    TempDir dir;
    writeFile(dir.file("big"), "");
    constexpr std::int64_t fiveGiB = std::int64_t(5) << 30;
    // truncate makes a sparse 5 GiB file without writing data. Its size only comes out whole if no
    // 32-bit value stands in between.
    ASSERT_EQ(::truncate(dir.file("big").c_str(), fiveGiB), 0); // sparse
    EXPECT_EQ(FileSizeOf(dir.file("big")), fiveGiB);
}

TEST(HasAttrTest, TestsEveryGivenBit)
{
    TempDir dir;
    writeFile(dir.file("f"), "x");
    writeFile(dir.file("ro"), "x");
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0444), 0);
    struct Case {
        std::string path;
        std::uint16_t bits;
        bool expected;
    };
    // The expectations follow one rule: true only when every given bit is set. Bits 0 are always
    // true. A missing file gives true for any bits, even 0xFFFF.
    const Case cases[] = {
        { dir.file("f"), faReadOnly, false },
        { dir.file("f"), faDirectory, false },
        { dir.file("f"), 0, true },
        { dir.file("ro"), faReadOnly, true },
        { dir.file("ro"), faReadOnly | faDirectory, false },
        { dir.path(), faDirectory, true },
        { dir.path(), faReadOnly, false },
        { dir.file("missing"), faReadOnly, true },
        { dir.file("missing"), faDirectory, true },
        { dir.file("missing"), 0xFFFF, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.bits));
        EXPECT_EQ(HasAttr(c.path, c.bits), c.expected);
    }
}

TEST(DeleteFileAtTest, DeletesFilesOnly)
{
    TempDir dir;
    writeFile(dir.file("f"), "x");
    EXPECT_TRUE(DeleteFileAt(dir.file("f")));
    EXPECT_FALSE(fileExists(dir.file("f")));
    EXPECT_FALSE(DeleteFileAt(dir.file("f")));
    EXPECT_FALSE(DeleteFileAt(dir.path()));
    EXPECT_TRUE(fileExists(dir.path()));
}

} // namespace

namespace {

// One failing step: the faults to install, whether only a move reaches that step, and the text the
// error reason must contain.
struct IoFaultCase {
    const char* name;
    IoFaults faults;
    bool moveOnly; // only a move flushes its copy to the device
    const char* reason;
};

// The fault settings are process-wide. This guard installs them and resets them to an empty
// IoFaults on destruction, also when an exception leaves the scope. Copying is deleted so the
// reset runs only once.
class InstalledIoFaults {
public:
    explicit InstalledIoFaults(const IoFaults& faults) { setIoFaults(faults); }
    ~InstalledIoFaults() { setIoFaults({}); }
    InstalledIoFaults(const InstalledIoFaults&) = delete;
    InstalledIoFaults& operator=(const InstalledIoFaults&) = delete;
};

// A failing device at every step of a copy: the source survives, the file it
// would replace stays as it was, nothing is left under any other name, and
// the error names the file and the system's reason.
TEST(FileFaultsTest, CopyAndMoveSurviveEveryFailingStep)
{
    // readFailsAfter 65536 lets 64 KiB be read before the read fails, and 0 makes the first read
    // fail. Each expected reason is the system's text for the errno that is injected.
    const IoFaultCase cases[] = {
        { "read fails after 64 KiB", { .readFailsAfter = 65536, .readError = EIO }, false, "Input/output error" },
        { "read fails at once", { .readFailsAfter = 0, .readError = EIO }, false, "Input/output error" },
        { "disk full", { .writeError = ENOSPC }, false, "No space left on device" },
        { "quota", { .writeError = EDQUOT }, false, "Disk quota exceeded" },
        { "close fails", { .closeError = EIO }, false, "Input/output error" },
        { "sync fails", { .syncError = EIO }, true, "Input/output error" },
    };
    const std::string content = bytes(300 * 1024);
    for (const IoFaultCase& c : cases) {
        for (const bool move : { false, true }) {
            if (c.moveOnly && !move)
                continue;
            SCOPED_TRACE(std::string(c.name) + (move ? ", move" : ", copy"));
            TempDir dir;
            const std::string source = dir.file("in/report.bin");
            std::filesystem::create_directories(dir.file("in"));
            std::filesystem::create_directories(dir.file("out"));
            writeFile(source, content);
            // An existing target makes the move copy on one file system too.
            writeFile(dir.file("out/report.bin"), "old");
            std::string reason;
            try {
                // The guard lives inside the try, so the faults are gone before the checks below
                // read any file.
                InstalledIoFaults faults(c.faults);
                if (move)
                    MoveFileTo(source, dir.file("out"));
                else
                    CopyFileTo(source, dir.file("out"));
            } catch (const EStreamError& e) {
                reason = e.reason();
            }
            ASSERT_FALSE(reason.empty()) << "no error";
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            // Which path the reason names depends on the side that failed: reading the source or
            // writing the target.
            EXPECT_TRUE(reason.find(source) != std::string::npos
                || reason.find(dir.file("out/report.bin")) != std::string::npos)
                << reason;
            EXPECT_EQ(readFile(source), content);
            EXPECT_EQ(readFile(dir.file("out/report.bin")), "old");
            // The out folder must hold exactly one entry, the old file: no temporary copy is left.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);
        }
    }
}

// Copies and moves record what they wrote, by the identity it has under
// its final name, and only what they wrote: a failed copy records nothing.
// A file that changed since is forgotten.
TEST(WrittenFilesTest, CopiesAndMovesRecordWhatTheyWrote)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("out"));
    std::filesystem::create_directories(dir.file("moved"));
    writeFile(dir.file("in/a"), "a");
    writeFile(dir.file("in/b"), "b");
    // seen answers First the first time an identity it recorded is asked about, Again after that,
    // and No for anything it never recorded.
    WrittenFiles written;
    EXPECT_TRUE(written.empty());

    CopyFileTo(dir.file("in/a"), dir.file("out"), &written);
    MoveFileTo(dir.file("in/b"), dir.file("moved"), &written);
    for (const char* path : { "out/a", "moved/b" }) {
        const auto identity = fileIdentity(dir.file(path));
        ASSERT_TRUE(identity) << path;
        EXPECT_EQ(written.seen(*identity), WrittenFiles::Seen::First) << path;
        EXPECT_EQ(written.seen(*identity), WrittenFiles::Seen::Again) << path;
    }
    EXPECT_EQ(written.seen(*fileIdentity(dir.file("in/a"))), WrittenFiles::Seen::No) << "the source is not written";

    writeFile(dir.file("out/a"), "changed");
    EXPECT_EQ(written.seen(*fileIdentity(dir.file("out/a"))), WrittenFiles::Seen::No);

    // Only the folders that are asked about are recorded once they are set.
    written.clear();
    // Once folders are set, only writes into those folders are recorded. The folder is given with
    // a trailing "/".
    written.setFolders({ dir.file("moved") + "/" });
    CopyFileTo(dir.file("in/a"), dir.file("out"), &written);
    EXPECT_TRUE(written.empty());
    CopyFileTo(dir.file("in/a"), dir.file("moved"), &written);
    EXPECT_EQ(written.seen(*fileIdentity(dir.file("moved/a"))), WrittenFiles::Seen::First);

    written.clear();
    writeFile(dir.file("in/c"), std::string(100000, 'c'));
    {
        // The copy fails on a full disk, so nothing may be recorded, even though the target folder
        // is one of those set.
        InstalledIoFaults faults({ .writeError = ENOSPC });
        EXPECT_THROW(CopyFileTo(dir.file("in/c"), dir.file("moved"), &written), EStreamError);
    }
    EXPECT_TRUE(written.empty());
}

// A file system whose range copy reports the end of a file that is not
// empty (some FUSE and network file systems do): the bytes are read
// instead, and a move still delivers the whole file.
TEST(FileFaultsTest, RangeCopyThatEndsAtOnceIsReadInstead)
{
    const std::string content = bytes(300 * 1024);
    TempDir dir;
    OtherFileSystemDir other(dir);
    std::filesystem::create_directories(dir.file("out"));
    struct Case {
        const char* name;
        bool move;
        std::string target;
        std::string copy;
    };
    std::vector<Case> cases = {
        { "copy", false, dir.file("out"), dir.file("out/report.bin") },
        { "move onto a file", true, dir.file("out/report.bin"), dir.file("out/report.bin") },
    };
    if (!other.path().empty())
        cases.push_back({ "move to another file system", true, other.path(), other.path() + "/report.bin" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("report.bin");
        writeFile(source, content);
        {
            InstalledIoFaults faults({ .rangeCopyEndsAtOnce = true });
            if (c.move)
                MoveFileTo(source, c.target);
            else
                CopyFileTo(source, c.target);
        }
        EXPECT_EQ(readFile(c.copy), content);
        EXPECT_EQ(fileExists(source), !c.move);
    }
}

// A source that gives fewer bytes than its size says: the copy is not
// complete, so it fails, and a move leaves the source where it is.
TEST(FileFaultsTest, CopyShorterThanTheSourceFailsAndTheSourceStays)
{
    const std::string content = bytes(300 * 1024);
    for (const bool rangeCopy : { true, false }) {
        for (const bool move : { false, true }) {
            SCOPED_TRACE(std::string(rangeCopy ? "range copy" : "read") + (move ? ", move" : ", copy"));
            TempDir dir;
            std::filesystem::create_directories(dir.file("out"));
            const std::string source = dir.file("report.bin");
            writeFile(source, content);
            writeFile(dir.file("out/report.bin"), "old");
            std::string reason;
            try {
                // endOfFileAfter makes the source end after 64 KiB of its 300 KiB.
                // rangeCopyEndsAtOnce, as the inverse of rangeCopy, decides whether the copy goes
                // through the range-copy path or the read path. 307200 in the expected reason is
                // 300 * 1024.
                InstalledIoFaults faults({ .endOfFileAfter = 65536, .rangeCopyEndsAtOnce = !rangeCopy });
                if (move)
                    MoveFileTo(source, dir.file("out"));
                else
                    CopyFileTo(source, dir.file("out"));
            } catch (const EFOpenError& e) {
                reason = e.reason();
            }
            EXPECT_NE(reason.find("Only 65536 of its 307200 bytes could be copied"), std::string::npos) << reason;
            EXPECT_NE(reason.find(source), std::string::npos) << reason;
            EXPECT_EQ(readFile(source), content);
            EXPECT_EQ(readFile(dir.file("out/report.bin")), "old");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);
        }
    }
}

// The temporary name does not grow with the file's, so the longest name a
// file system allows copies and moves like any other, also to another file
// system, and a failure leaves nothing behind.
TEST(FileFaultsTest, LongestFileNameCopiesAndMoves)
{
    TempDir dir;
    OtherFileSystemDir other(dir);
    // 251 letters plus ".txt" make 255, the usual longest name one folder entry may have.
    const std::string name = std::string(251, 'n') + ".txt";
    ASSERT_EQ(name.size(), 255u);
    std::filesystem::create_directories(dir.file("out"));
    const std::string source = dir.file(name);
    const std::string content = bytes(100 * 1024);
    writeFile(source, content);

    CopyFileTo(source, dir.file("out"));
    EXPECT_EQ(readFile(dir.file("out/" + name)), content);
    // Onto the existing copy the move copies too.
    MoveFileTo(source, dir.file("out/" + name));
    EXPECT_EQ(readFile(dir.file("out/" + name)), content);
    EXPECT_FALSE(fileExists(source));

    if (other.path().empty())
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << dir.path()
                     << ": the move to another file system is not tried";
    writeFile(source, content);
    CopyFileTo(source, other.path());
    EXPECT_EQ(readFile(other.path() + "/" + name), content);
    std::filesystem::remove(other.path() + "/" + name);
    {
        InstalledIoFaults faults({ .writeError = ENOSPC });
        // The move across file systems fails on the injected full disk, and nothing may appear on
        // the other side. The move repeated below without faults then has to succeed.
        EXPECT_THROW(MoveFileTo(source, other.path()), EFCreateError);
    }
    EXPECT_TRUE(isEmptyFolder(other.path()));
    EXPECT_EQ(readFile(source), content);
    MoveFileTo(source, other.path());
    EXPECT_EQ(readFile(other.path() + "/" + name), content);
    EXPECT_FALSE(fileExists(source));
}

// What a copy cut off by a crash left in a target folder goes at the next
// start; a copy in progress and every other file stay.
TEST(FileFaultsTest, UnfinishedCopiesAreRemovedFromTheTargetFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    writeFile(dir.file("out/done.txt"), "done");
    std::string stale;
    {
        UniqueFd fd;
        UniqueFd lock;
        // createTemporaryFile returns 0 on success and fills the descriptor, its lock and the
        // name. Leaving this block closes both, which turns the file into a stale leftover. The
        // second one keeps its lock held, so RemoveUnfinishedCopies must leave it.
        ASSERT_EQ(createTemporaryFile(dir.file("out"), fd, lock, stale), 0);
    }
    UniqueFd held;
    UniqueFd heldLock;
    std::string inProgress;
    ASSERT_EQ(createTemporaryFile(dir.file("out"), held, heldLock, inProgress), 0);

    // A target that names a file stands for its folder.
    for (const std::string& target : { dir.file("out"), dir.file("out/done.txt") }) {
        SCOPED_TRACE(target);
        // The first pass removes the stale file, so the second pass, with a file as target,
        // expects an empty list.
        const std::vector<std::string> expected
            = fileExists(stale) ? std::vector<std::string> { stale } : std::vector<std::string> {};
        EXPECT_EQ(RemoveUnfinishedCopies(target), expected);
        EXPECT_FALSE(fileExists(stale));
        EXPECT_TRUE(fileExists(inProgress));
        EXPECT_EQ(readFile(dir.file("out/done.txt")), "done");
    }
    EXPECT_TRUE(RemoveUnfinishedCopies(dir.file("missing")).empty());
}

// None of these may block the window or fill the disk.
TEST(FileFaultsTest, SpecialFilesAreRefusedAsSourcesAndTargets)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    // A FIFO, a link to it and a link to /dev/zero are all refused as sources with EFOpenError. A
    // FIFO, /dev/null and a folder standing where the copy's name would go are refused as targets
    // with EFCreateError.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir.file("fifo"), dir.file("link-to-fifo"));
    std::filesystem::create_symlink("/dev/zero", dir.file("link-to-zero"));
    for (const char* name : { "fifo", "link-to-fifo", "link-to-zero" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(CopyFileTo(dir.file(name), dir.file("out")), EFOpenError);
        EXPECT_THROW(MoveFileTo(dir.file(name), dir.file("out")), EFOpenError);
    }
    EXPECT_TRUE(isEmptyFolder(dir.file("out")));

    writeFile(dir.file("a"), "x");
    EXPECT_THROW(CopyFileTo(dir.file("a"), dir.file("fifo")), EFCreateError);
    EXPECT_THROW(CopyFileTo(dir.file("a"), "/dev/null"), EFCreateError);
    std::filesystem::create_directories(dir.file("out2/a"));
    // out2/a is a folder that already holds the name the copy of "a" would take.
    EXPECT_THROW(CopyFileTo(dir.file("a"), dir.file("out2")), EFCreateError);
    EXPECT_EQ(readFile(dir.file("a")), "x");
}

TEST(FileFaultsTest, FileStillOpenForWritingIsNotCopiedOrMoved)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    const std::string source = dir.file("growing");
    writeFile(source, "first half");
    {
        // The open descriptor keeps the source open for writing until the block ends; after that,
        // the same copy succeeds.
        UniqueFd writer = openFile(source, O_WRONLY | O_APPEND);
        ASSERT_TRUE(writer);
        try {
            CopyFileTo(source, dir.file("out"));
            FAIL() << "copied";
        } catch (const EFOpenError& e) {
            EXPECT_NE(e.reason().find("still open for writing"), std::string::npos) << e.reason();
        }
        EXPECT_THROW(MoveFileTo(source, dir.file("out")), EFOpenError);
        EXPECT_TRUE(isEmptyFolder(dir.file("out")));
    }
    CopyFileTo(source, dir.file("out"));
    EXPECT_EQ(readFile(dir.file("out/growing")), "first half");
}

// A copy is never more readable than its source.
TEST(FileFaultsTest, CopyTakesTheSourcesPermissionBits)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    for (const mode_t mode : { 0600, 0640, 0755 }) {
        SCOPED_TRACE(mode);
        const std::string source = dir.file("secret");
        writeFile(source, "s");
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        CopyFileTo(source, dir.file("out"));
        struct stat st { };
        ASSERT_EQ(::stat(dir.file("out/secret").c_str(), &st), 0);
        // umask can only be read by setting it, so it is set to 0 and put back at once. The copy's
        // mode must be the source's bits less that mask, for example 0640 with mask 022 staying
        // 0640.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 0777, mode & ~mask);
        std::filesystem::remove(source);
    }
}

} // namespace
