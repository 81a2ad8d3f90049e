#include "common/errors.h"
#include "core/watch/activity_log.h"
#include "platform/fd_io.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace {

class FakeMemo : public LogMemo {
public:
    std::vector<std::string> memoLines { "", "" };
    bool edited = true;
    std::size_t limit = SIZE_MAX;

    void appendLine(const std::string& line) override
    {
        memoLines.push_back(line);
        if (memoLines.size() > limit)
            memoLines.erase(memoLines.begin());
    }
    std::vector<std::string> lines() const override { return memoLines; }
    bool changedElsewhere() const override { return edited; }
    void clearChangedElsewhere() override { edited = false; }
    void clear() override
    {
        memoLines.clear();
        edited = true;
    }
};

const QDateTime fixedMoment(QDate(2026, 12, 15), QTime(9, 30, 5));

std::string expectedFile(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

class ActivityLogTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeMemo memo;
    std::string path = dir.file("Kirvo2.log");
    QDateTime now = fixedMoment;
    ActivityLog log { memo, path, [this] { return now; } };
    void later() { now = now.addMSecs(ActivityLog::RetryAfterFailureMs + 1000); }
};

TEST_F(ActivityLogTest, FirstLineReplacesThePreviousRunsFile)
{
    writeFile(path, "old run\r\n");
    log.addToLog("Kirvo2 Monitor started");
    ASSERT_EQ(memo.memoLines.size(), 3u);
    EXPECT_EQ(memo.memoLines[2].substr(memo.memoLines[2].size() - 25), " : Kirvo2 Monitor started");
    EXPECT_EQ(readFile(path), "\r\n\r\n" + memo.memoLines[2] + "\r\n");
}

TEST_F(ActivityLogTest, FileStaysAnExactCopyAcrossAppendsClearsAndEdits)
{
    log.addToLog("one");
    log.addToLog("");
    log.addToLog("two");
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
    EXPECT_EQ(memo.memoLines[3], memo.memoLines[2].substr(0, memo.memoLines[2].size() - 3)) << "empty message";

    memo.clear(); // "Clear Log"
    log.addToLog("after clear");
    EXPECT_EQ(memo.memoLines.size(), 1u);
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));

    memo.memoLines[0] = "edited by the user";
    memo.edited = true;
    log.addToLog("three");
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
}

TEST_F(ActivityLogTest, FileChangedByAnotherProgramIsWrittenAnew)
{
    log.addToLog("one");
    writeFile(path, "someone else's text\r\n");
    log.addToLog("two");
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
}

TEST_F(ActivityLogTest, UnwritableFileRaisesAndTheNextWriteHoldsEveryLine)
{
    log.addToLog("before");
    // A folder where the file should be: no write can replace it, even as root.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    try {
        log.addToLog("lost?");
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_NE(memo.memoLines.back().find("lost?"), std::string::npos);
    // Until the retry time nothing tries the file again, and nothing raises.
    for (int i = 0; i < 1000; ++i)
        log.addToLog("meanwhile");
    std::filesystem::remove(path);
    log.addToLog("still waiting");
    EXPECT_FALSE(std::filesystem::exists(path));
    later();
    log.addToLog("after");
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
    EXPECT_EQ(memo.memoLines.size(), 1006u);
}

// A failed append (a full disk) leaves the file as it was; once room may be
// back one rewrite brings every line, and later lines append again. A
// read-only log is reported, not replaced.
TEST_F(ActivityLogTest, FailedAppendIsCutBackAndLaterLinesAppendAgain)
{
    log.addToLog("one");
    const std::string before = readFile(path);
    setIoFaults({ .writeError = ENOSPC });
    EXPECT_THROW(log.addToLog("lost"), EFCreateError);
    setIoFaults({});
    EXPECT_EQ(readFile(path), before);
    later();
    log.addToLog("two");
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines)) << "the line of the full disk is back too";
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    log.addToLog("three");
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino) << "appended, not rewritten";
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));

    const std::string readOnly = readFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    memo.edited = true; // forces a whole rewrite, which must not replace it
    EXPECT_THROW(log.addToLog("four"), EFCreateError);
    EXPECT_EQ(readFile(path), readOnly);
}

// Deferred writes: lines that follow a write closely reach the memo at once
// and the file at the flush, all of them in one append, in order; a flush
// with nothing kept writes nothing, and a failed flush is retried with the
// lines it missed.
TEST_F(ActivityLogTest, DeferredLinesReachTheFileInOneAppendAtTheFlush)
{
    log.addToLog("first");
    int requests = 0;
    log.deferFileWrites([&] { ++requests; }, std::chrono::hours(1));
    const std::string before = readFile(path);
    log.addToLog("second");
    log.addToLog("third");
    EXPECT_EQ(requests, 1) << "one request per burst";
    EXPECT_EQ(memo.memoLines.size(), 5u);
    EXPECT_EQ(readFile(path), before);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    log.flush();
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino) << "appended, not rewritten";
    log.flush();
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));

    setIoFaults({ .writeError = ENOSPC });
    log.addToLog("fourth");
    EXPECT_THROW(log.flush(), EFCreateError);
    setIoFaults({});
    later();
    log.addToLog("fifth");
    EXPECT_EQ(requests, 3);
    log.flush();
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines)) << "the line of the full disk is back too";
}

// Lines kept while the file failed do not wait for the next line once the
// retry is due: retryDue() says so (a timer asks it), and a flush then
// writes them; before that nothing is due, and after it nothing is kept.
TEST_F(ActivityLogTest, KeptLinesAreDueForTheFileWithoutANewLine)
{
    log.addToLog("before");
    EXPECT_FALSE(log.retryDue()) << "nothing kept";
    setIoFaults({ .writeError = ENOSPC });
    EXPECT_THROW(log.addToLog("full disk"), EFCreateError);
    for (int i = 0; i < 100; ++i)
        log.addToLog("meanwhile " + std::to_string(i));
    setIoFaults({});
    EXPECT_FALSE(log.retryDue()) << "within the wait after the failure";
    log.flush();
    EXPECT_EQ(readFile(path).find("full disk"), std::string::npos) << "no try within the wait";
    later();
    EXPECT_TRUE(log.retryDue());
    log.flush();
    EXPECT_EQ(readFile(path), expectedFile(memo.memoLines));
    EXPECT_FALSE(log.retryDue());
    EXPECT_FALSE(log.hasKeptLines());
}

// A burst handled in one pass of the event loop logs far more than the
// lines a file that fails may keep before the flush comes: the file gets
// every line all the same, and the lines held back stay bounded.
TEST_F(ActivityLogTest, ALongBurstBeforeTheFlushLosesNoLine)
{
    memo.limit = 100;
    log.addToLog("first");
    int requests = 0;
    log.deferFileWrites([&] { ++requests; }, std::chrono::hours(1));
    const std::string padding(200, 'x');
    std::string expected = readFile(path);
    const std::size_t lines = 3 * ActivityLog::MaximumKeptBytes / padding.size();
    for (std::size_t i = 0; i < lines; ++i) {
        log.addToLog(std::to_string(i) + padding);
        expected += memo.memoLines.back() + "\r\n";
    }
    EXPECT_GT(readFile(path).size(), ActivityLog::MaximumKeptBytes) << "written before the flush";
    log.flush();
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(requests, 1);
}

// The memo keeps its latest lines only; the file keeps every line, those
// of a stretch when it could not be written too.
// What stands at the log's name instead of a regular file, itself or as the
// target of a link there.
class LogOverOddTest : public ActivityLogTest, public ::testing::WithParamInterface<OddCase> { };

// The log is never written through a link, nor into a device or FIFO: each
// try raises the error the caller reports, and what stands there is left
// as it was.
TEST_P(LogOverOddTest, IsRefusedAndLeftAsItIs)
{
    const auto [kind, viaLink] = GetParam();
    std::filesystem::create_directory(dir.file("elsewhere"));
    const std::string target = viaLink ? dir.file("elsewhere/target") : path;
    if (!makeOdd(kind, target))
        GTEST_SKIP() << "cannot make a " << oddName(kind) << " here (a device node needs root)";
    if (viaLink)
        std::filesystem::create_symlink(target, path);
    const std::string expected
        = fileCreateMessage(path, viaLink ? "It is a symbolic link, not used" : "It is not a regular file");
    for (const char* line : { "first", "after the pause" }) {
        try {
            log.addToLog(line);
            ADD_FAILURE() << "written";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        later();
    }
    EXPECT_EQ(memo.memoLines.size(), 4u);
    EXPECT_TRUE(isUntouched(kind, target));
    EXPECT_EQ(std::filesystem::is_symlink(path), viaLink);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogOverOddTest, ::testing::ValuesIn(stateFileCases()), oddCaseName);

// A log moved away and replaced by a link to it still looks as written
// (stat() follows the link); the append that comes next must not go
// through the link either.
TEST_F(ActivityLogTest, LogMovedBehindALinkIsNotAppendedTo)
{
    log.addToLog("one");
    const std::string written = readFile(path);
    const std::string moved = dir.file("moved.log");
    std::filesystem::rename(path, moved);
    std::filesystem::create_symlink(moved, path);
    try {
        log.addToLog("two");
        ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), fileCreateMessage(path, "It is a symbolic link, not used"));
    }
    EXPECT_EQ(readFile(moved), written);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST_F(ActivityLogTest, FileKeepsEveryLineWhileTheMemoKeepsItsLatest)
{
    memo.limit = 4;
    std::vector<std::string> all { "", "" };
    // Every line reaches the memo, also one whose write fails.
    const auto logged = [&](const std::string& message) {
        try {
            log.addToLog(message);
        } catch (...) {
            all.push_back(memo.memoLines.back());
            throw;
        }
        all.push_back(memo.memoLines.back());
    };
    for (int i = 0; i < 10; ++i)
        logged("line " + std::to_string(i));
    EXPECT_EQ(memo.memoLines.size(), 4u);
    EXPECT_EQ(readFile(path), expectedFile(all));

    setIoFaults({ .writeError = ENOSPC });
    EXPECT_THROW(logged("full disk"), EFCreateError);
    setIoFaults({});
    logged("meanwhile");
    later();
    logged("room again");
    EXPECT_EQ(readFile(path), expectedFile(all));

    // More lines than the memo keeps while the file cannot be written: the
    // file still gets every one of them.
    setIoFaults({ .writeError = ENOSPC });
    EXPECT_THROW(logged("full again"), EFCreateError);
    setIoFaults({});
    for (int i = 0; i < 6; ++i)
        logged("lost " + std::to_string(i));
    later();
    logged("back");
    EXPECT_EQ(readFile(path), expectedFile(all));
}

} // namespace
