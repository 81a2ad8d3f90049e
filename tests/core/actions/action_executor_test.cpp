/*
 * Drives ActionExecutor::RunActions through a host double that records log lines, call order,
 * queue removals and each wait a pause asks for, over a clock that moves only inside those waits.
 * Each test sets the host's action rows and filter, runs one file, and compares the log lines
 * after the three-line header. The pause tests trace the wait lengths, while the file, process and
 * program tests use real folders, /proc and child processes. QtHost swaps in real Qt event
 * handling and the steady clock.
 */
#include "core/actions/action_executor.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "core/actions/action_row.h"
#include "core/notify/NetSend.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// The separator the executor writes as the third header line, as the empty-list test expects.
const std::string Rule(65, '-');

// The window boundary with plain values. `trace` records every call that
// matters for order; the clock moves only when events are processed.
class FakeHost : public ExecutorHost {
public:
    void addToLog(const std::string& message) override
    {
        log.push_back(message);
        trace.push_back("log:" + message);
    }
    // Drops only the front entry, so a test can see that a run removed exactly one; an empty queue
    // is left alone.
    void removeFirstQueueEntry() override
    {
        if (!queue.empty())
            queue.erase(queue.begin());
    }
    int actionRowCount() override { return static_cast<int>(rows.size()); }
    // at() throws for an index past the rows, so a run that reads beyond actionRowCount fails the
    // test.
    std::string actionRowLine(int index) override { return rows.at(static_cast<std::size_t>(index)); }
    ExceptionFilterSettings exceptionFilter() override { return filter; }
    void waitInPause(int maxWaitMs) override
    {
        // Every requested length is kept, so the pause tests can compare the whole sequence of
        // waits.
        waits.push_back(maxWaitMs);
        trace.push_back("events");
        // Without a fixed step a wait lasts exactly as long as asked.
        clock += clockStep ? *clockStep : maxWaitMs;
        // Lets a test change host state, such as the filter, in the middle of a row, as window
        // events could.
        if (onEvents)
            onEvents();
    }
    std::int64_t monotonicMilliseconds() override { return clock; }
    void clearScanBusy() override { scanBusy = false; }
    void prepareMail(const std::string& filePath) override
    {
        trace.push_back("prepare:" + filePath);
        // With prepareFails set, this throws EFOpenError, which the send-mail test expects to
        // leave RunActions before the action line is logged.
        if (prepareFails)
            throw EFOpenError("Cannot open file");
    }
    std::string mailRecipientText() override { return mailRecipient; }
    void sendPreparedMail() override { trace.push_back("send"); }

    // The log without the three header lines.
    std::vector<std::string> actionLines() const
    {
        // Fewer than three lines means not even the header was written, so there are no action
        // lines.
        return log.size() < 3 ? std::vector<std::string>() : std::vector<std::string>(log.begin() + 3, log.end());
    }

    std::vector<std::string> log;
    std::vector<std::string> trace;
    // Two entries, so a test can see that a run removes the first and keeps the second.
    std::vector<std::string> queue { "NEW FILE;/in/a;/in/a", "NEW FILE;/in/b;/in/b" };
    std::vector<std::string> rows;
    ExceptionFilterSettings filter;
    std::int64_t clock = 1'000'000;
    // When empty, each wait advances the clock by the length it asked for; when set, by this fixed
    // step instead.
    std::optional<std::int64_t> clockStep;
    std::vector<int> waits;
    std::function<void()> onEvents;
    // Starts set, so a cleared flag shows that the run reached clearScanBusy.
    bool scanBusy = true;
    bool prepareFails = false;
    std::string mailRecipient = "ops@example.org";
};

// Installs a messenger transport for one test and restores the default.
class ScriptedTransport : public MessengerTransport {
public:
    // Routes every NetSend of the test through this object until the destructor hands nullptr
    // back; copying is deleted so that only one instance does this.
    ScriptedTransport() { setMessengerTransport(this); }
    ~ScriptedTransport() override { setMessengerTransport(nullptr); }
    ScriptedTransport(const ScriptedTransport&) = delete;
    ScriptedTransport& operator=(const ScriptedTransport&) = delete;

    std::int32_t send(const std::string& target, const std::string& message) override
    {
        calls.emplace_back(target, message);
        // Returned for every send, so a test sets it to choose between a quiet send and the error
        // line.
        return result;
    }
    std::int32_t result = 0;
    std::vector<std::pair<std::string, std::string>> calls;
};

// The program's current directory, for the checks that rows never change
// it.
std::string currentDirectory()
{
    return std::filesystem::current_path().string();
}

std::vector<std::string> run(FakeHost& host, const std::string& filePath)
{
    // A fresh executor runs each time, but host state such as the log carries over, so tests clear
    // host.log before a second run.
    ActionExecutor(host).RunActions(filePath);
    return host.actionLines();
}

TEST(ActionExecutor, EmptyListWritesTheHeaderAndRemovesTheQueueEntry)
{
    FakeHost host;
    ActionExecutor(host).RunActions("/in/a");
    // An empty list still writes the header: an empty line, the file line and the rule.
    EXPECT_EQ(host.log, (std::vector<std::string> { "", "FILE : /in/a", Rule }));
    // The first queue entry is removed even though no row ran.
    EXPECT_EQ(host.queue, std::vector<std::string> { "NEW FILE;/in/b;/in/b" });
    EXPECT_FALSE(host.scanBusy);
}

struct KindCase {
    std::string row;
    std::vector<std::string> expected;
};

TEST(ActionExecutor, LogLinesForEachKind)
{
    // A path under a missing folder, so no row finds or changes a real file.
    const std::string file = "/kirvo-missing/in/report.txt";
    // Each case runs one row on a fresh host. This NETSEND uses the default transport, and
    // SENDMAIL logs the host's recipient rather than the row's.
    const KindCase cases[] = {
        { pauseRow(5, false).line(), { "Action --> PAUSE   5Secs" } },
        { netSendRow("no-such-host.invalid", false).line(),
            { "Action --> NETSEND to NO-SUCH-HOST.INVALID", "  Error NetSend --> Computer could not be found" } },
        { sendMailRow("someone@example.org", false).line(), { "Action --> SENDMAIL to ops@example.org" } },
        { processRow("Stop Process", "kirvo-no-such-process", false).line(),
            { "Action --> PROCESS->STOP PROCESS ->kirvo-no-such-process" } },
        // Unknown kinds and sub-actions, and the initial empty row, are silent.
        { "=", {} },
        { "HELLO / a / b / 0=hand made", {} },
        { fileRow("", "/srv/out", false).line(), {} },
        { fileRow("FileRename", "/srv/out", false).line(), {} },
        { processRow("Restart Process", "x", false).line(), {} },
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.rows = { c.row };
        EXPECT_EQ(run(host, file), c.expected) << c.row;
        EXPECT_FALSE(host.scanBusy) << c.row;
    }
}

TEST(ActionExecutor, NetSendGoesToTheUpperCasedRecipient)
{
    ScriptedTransport transport;
    FakeHost host;
    // Quotes and slashes pass through unchanged; only letters are upper-cased, both in the log and
    // in the target handed to the transport.
    host.rows = { netSendRow("\"Name\"", false).line(), netSendRow("pc/12", false).line() };
    EXPECT_EQ(run(host, "/in/a"),
        (std::vector<std::string> { "Action --> NETSEND to \"NAME\"", "Action --> NETSEND to PC/12" }));
    const std::vector<std::pair<std::string, std::string>> expected { { "\"NAME\"", "Kirvo2 Recieved files" },
        { "PC/12", "Kirvo2 Recieved files" } };
    EXPECT_EQ(transport.calls, expected);

    // With this result from the transport, the executor adds the indented not-found line below the
    // action line.
    transport.result = 2273;
    host.log.clear();
    host.rows = { netSendRow("pc12", false).line() };
    EXPECT_EQ(run(host, "/in/a"),
        (std::vector<std::string> { "Action --> NETSEND to PC12", "  Error NetSend --> Computer could not be found" }));
}

TEST(ActionExecutor, SendMailPreparesLogsThenSends)
{
    FakeHost host;
    host.rows = { sendMailRow("ignored", false).line() };
    ActionExecutor(host).RunActions("/in/report.txt");
    // Only the last three calls are compared, so anything traced before the row does not matter.
    const std::vector<std::string> tail(host.trace.end() - 3, host.trace.end());
    EXPECT_EQ(tail,
        (std::vector<std::string> { "prepare:/in/report.txt", "log:Action --> SENDMAIL to ops@example.org", "send" }));

    FakeHost failing;
    failing.prepareFails = true;
    failing.rows = { sendMailRow("x", false).line(), pauseRow(5, false).line() };
    // A failing prepare escapes before the row logs anything, the later pause never runs, and
    // ScanBusy stays set.
    EXPECT_THROW(ActionExecutor(failing).RunActions("/in/report.txt"), EFOpenError);
    EXPECT_TRUE(failing.actionLines().empty());
    EXPECT_TRUE(failing.scanBusy);
}

TEST(ActionExecutor, PauseLogsFirstThenWaitsTheWholeLength)
{
    FakeHost host;
    host.rows = { pauseRow(5, false).line() };
    const std::int64_t start = host.clock;
    ActionExecutor(host).RunActions("/in/a");
    const std::vector<std::string> tail(host.trace.end() - 3, host.trace.end());
    // The action line is logged before the pause's first wait.
    EXPECT_EQ(tail, (std::vector<std::string> { "log:Action --> PAUSE   5Secs", "events", "events" }));
    // Pending events first, then one wait past the whole length.
    EXPECT_EQ(host.waits, (std::vector<int> { 0, 5001 }));
    EXPECT_GT(host.clock - start, 5000);
}

TEST(ActionExecutor, PauseWhoseWaitsEndEarlyStillWaitsTheWholeLength)
{
    FakeHost host;
    host.clockStep = 1000;
    host.rows = { pauseRow(5, false).line() };
    const std::int64_t start = host.clock;
    ActionExecutor(host).RunActions("/in/a");
    // The clock moves 1000 ms per wait, and each request is what remains of 5000 ms plus one. At
    // 1000 ms elapsed it asks for 4001, down to 1 at 5000 elapsed. The pause ends only at 6000
    // elapsed, past 5000, after six waits.
    EXPECT_EQ(host.waits, (std::vector<int> { 0, 4001, 3001, 2001, 1001, 1 }));
    EXPECT_EQ(host.clock - start, 6000);
}

TEST(ActionExecutor, ZeroSecondPauseProcessesEventsOnce)
{
    FakeHost host;
    host.clockStep = 1;
    // A hand-written row line with a zero length.
    host.rows = { "PAUSE/0/PauseAdd/0=Pause 0 Secs " };
    EXPECT_EQ(run(host, "/in/a"), std::vector<std::string> { "Action --> PAUSE   0Secs" });
    // The first wait of 0 ms, for pending events, moves the clock by one, which already exceeds
    // the zero length, so no second wait follows.
    EXPECT_EQ(host.waits.size(), 1u);
}

// The window's own event handling and clock.
// Handles pending events, then keeps handling them as they come until
// `maxWaitMs` have passed.
void processPendingEvents(int maxWaitMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A zero or negative length only handles what is already pending, as a pause's first wait
    // asks.
    if (maxWaitMs <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A precise timer asks Qt for millisecond accuracy instead of the coarse default.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(maxWaitMs);
    // A nested event loop keeps handling events as they arrive until the timer quits it.
    loop.exec();
}

std::int64_t steadyMilliseconds()
{
    // Milliseconds of the steady clock, which never goes backwards, so elapsed pause time cannot
    // turn negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps FakeHost's log, queue and filter, but makes pauses wait for real and counts each wait in
// turns.
class QtHost : public FakeHost {
public:
    void waitInPause(int maxWaitMs) override
    {
        ++turns;
        processPendingEvents(maxWaitMs);
    }
    std::int64_t monotonicMilliseconds() override { return steadyMilliseconds(); }
    int turns = 0;
};

TEST(ActionExecutor, PauseHandlesWindowEvents)
{
    QtHost host;
    host.rows = { "PAUSE/0/PauseAdd/0=Pause 0 Secs " };
    bool handled = false;
    // A zero-length single-shot timer fires only when events are processed, so handled proves that
    // the pause turned the event loop.
    QTimer::singleShot(0, [&handled] { handled = true; });
    ActionExecutor(host).RunActions("/in/a");
    EXPECT_TRUE(handled);
    EXPECT_GE(host.turns, 1);
    EXPECT_FALSE(host.scanBusy);
}

TEST(ActionExecutor, FilterSkipsFlaggedRowsOnly)
{
    FakeHost host;
    // One test switched on: names that contain "report".
    host.filter.nameContains = true;
    host.filter.nameContainsText = "report";
    // Only flagged rows consult the filter. The rows flagged true, and the hand-made row ending in
    // -1, are skipped with a line naming their kind, while the unflagged pause runs.
    host.rows = {
        fileRow("FileDelete", "NA", true).line(),
        "HELLO / a / b / -1=hand made",
        pauseRow(1, true).line(),
        pauseRow(5, false).line(),
    };
    EXPECT_EQ(run(host, "/kirvo-missing/report.txt"),
        (std::vector<std::string> { "Exception filter activated --> FILE Action will not execute",
            "Exception filter activated --> HELLO Action will not execute",
            "Exception filter activated --> PAUSE Action will not execute", "Action --> PAUSE   5Secs" }));

    // A flagged row runs when no switched-on test matches.
    host.log.clear();
    host.rows = { pauseRow(1, true).line() };
    EXPECT_EQ(run(host, "/kirvo-missing/other.txt"), std::vector<std::string> { "Action --> PAUSE   1Secs" });
}

TEST(ActionExecutor, FilterIsReadLiveForEveryRow)
{
    FakeHost host;
    // Switched on while the first row's pause handles events.
    host.onEvents = [&host] {
        host.filter.extensionIn = true;
        host.filter.extensionInList = ".txt";
    };
    host.rows = { pauseRow(1, true).line(), pauseRow(1, true).line() };
    EXPECT_EQ(run(host, "/in/a.txt"),
        (std::vector<std::string> {
            "Action --> PAUSE   1Secs", "Exception filter activated --> PAUSE Action will not execute" }));
}

TEST(ActionExecutor, MissingFileCountsAsLargest)
{
    FakeHost host;
    host.filter.sizeAbove = true;
    // With no file to measure, the size counts as above any limit, so even this limit skips the
    // flagged row.
    host.filter.sizeAboveLimit = "4194302";
    host.rows = { pauseRow(1, true).line() };
    EXPECT_EQ(run(host, "/kirvo-missing/report.txt"),
        std::vector<std::string> { "Exception filter activated --> PAUSE Action will not execute" });
}

struct EndingCase {
    const char* what;
    std::vector<std::string> rows;
    std::function<void(FakeHost&)> setup;
    std::vector<std::string> expectedLines;
};

// These errors end the run at their row: later rows do not run and ScanBusy
// stays set, while the queue entry is gone already.
TEST(ActionExecutor, ErrorsThatEndTheRun)
{
    const std::string five = "Action --> PAUSE   5Secs";
    // Each case throws EConvertError. The External row's flag field is not boolean text; the pause
    // length fails after its line is logged in upper case; and the size limit fails when the
    // flagged row consults the filter, before any line is written.
    const EndingCase cases[] = {
        { "flag not a boolean",
            { pauseRow(5, false).line(),
                "External  /  C:\\Tools\\conv.exe  /  /Par1 /Par2 / 0=C:\\Tools\\conv.exe --> /Par1 /Par2",
                pauseRow(5, false).line() },
            nullptr, { five } },
        { "pause length not an integer", { "PAUSE/five/PauseAdd/0=x", pauseRow(5, false).line() }, nullptr,
            { "Action --> PAUSE   FIVESecs" } },
        { "size limit not an integer", { pauseRow(5, true).line(), pauseRow(5, false).line() },
            [](FakeHost& h) {
                h.filter.sizeBelow = true;
                h.filter.sizeBelowLimit = "10 KB";
            },
            {} },
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.rows = c.rows;
        if (c.setup)
            c.setup(host);
        EXPECT_THROW(ActionExecutor(host).RunActions("/in/a"), EConvertError) << c.what;
        EXPECT_EQ(host.actionLines(), c.expectedLines) << c.what;
        EXPECT_TRUE(host.scanBusy) << c.what;
        // The queue entry is removed before the first row, so it is gone even though the run ended
        // with an error.
        EXPECT_EQ(host.queue.size(), 1u) << c.what;
    }

    // Starting in a missing folder throws a runtime_error naming the path after the action line is
    // written, and the following pause never runs.
    const EndingCase folderCases[] = {
        { "start process in a missing folder",
            { processRow("Start Process", "/kirvo-missing/dir/prog", false).line(), pauseRow(5, false).line() },
            nullptr, { "Action --> PROCESS->START PROCESS -> /kirvo-missing/dir/prog" } },
        { "external application in a missing folder",
            { externalRow("/kirvo-missing/app", "", false).line(), pauseRow(5, false).line() }, nullptr,
            { "Action --> EXTERNAL-> Start app. /kirvo-missing/app " } },
    };
    for (const auto& c : folderCases) {
        FakeHost host;
        host.rows = c.rows;
        try {
            ActionExecutor(host).RunActions("/in/a");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("/kirvo-missing/"), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(host.actionLines(), c.expectedLines) << c.what;
        EXPECT_TRUE(host.scanBusy) << c.what;
    }
}

TEST(ActionExecutor, FlagZeroNeverConsultsTheFilter)
{
    FakeHost host;
    host.filter.sizeBelow = true;
    // A limit that would throw if parsed shows that an unflagged row never reads the filter.
    host.filter.sizeBelowLimit = "not a number";
    host.rows = { pauseRow(1, false).line() };
    EXPECT_EQ(run(host, "/in/a"), std::vector<std::string> { "Action --> PAUSE   1Secs" });
}

TEST(ActionExecutor, CopyMoveAndDeleteRealFiles)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("In"));
    std::filesystem::create_directory(dir.file("Out"));
    std::filesystem::create_directory(dir.file("Moved"));
    const std::string file = dir.file("In/report.txt");
    writeFile(file, "report body");

    FakeHost host;
    // Sub-actions in any case; the targets keep the case they were typed in.
    host.rows = {
        fileRow("filecopy", dir.file("Out"), false).line(),
        fileRow("FileMove", dir.file("Moved"), false).line(),
        fileRow("FileDelete", "NA", false).line(),
    };
    // The copy line has two spaces before the sub-action, while move and delete have none. The
    // delete fails because the move already took the file away, so its error line follows.
    EXPECT_EQ(run(host, file),
        (std::vector<std::string> {
            "Action --> FILE " + file + "<->  FILECOPY " + dir.file("Out"),
            "Action --> FILE " + file + "<->FILEMOVE " + dir.file("Moved"),
            "Action --> FILE " + file + "<->FILEDELETE NA",
            "ERROR, File was not deleted :" + file,
        }));
    EXPECT_EQ(readFile(dir.file("Out/report.txt")), "report body");
    EXPECT_EQ(readFile(dir.file("Moved/report.txt")), "report body");
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(host.scanBusy);

    const std::string other = dir.file("In/other.txt");
    writeFile(other, "x");
    host.log.clear();
    host.rows = { fileRow("FileDelete", "NA", false).line() };
    // A delete that succeeds writes nothing beyond its action line.
    EXPECT_EQ(run(host, other), std::vector<std::string> { "Action --> FILE " + other + "<->FILEDELETE NA" });
    EXPECT_FALSE(fileExists(other));
}

TEST(ActionExecutor, FailedCopyAndMoveAreLoggedAndTheRunGoesOn)
{
    TempDir dir;
    const std::string file = dir.file("report.txt");
    writeFile(file, "report body");
    // A folder that does not exist, so the copy fails when it creates the target file.
    const std::string missingFolder = dir.file("missing/sub");

    FakeHost host;
    host.rows = {
        fileRow("FileCopy", missingFolder, false).line(),
        pauseRow(1, false).line(),
    };
    // A failed copy logs the error and an indented reason, leaves the source in place, and the
    // next row still runs.
    EXPECT_EQ(run(host, file),
        (std::vector<std::string> {
            "Action --> FILE " + file + "<->  FILECOPY " + missingFolder,
            "ERROR, File was not copied : " + file,
            "  Cannot create file \"" + missingFolder + "/report.txt\". No such file or directory",
            "Action --> PAUSE   1Secs",
        }));
    EXPECT_EQ(readFile(file), "report body");

    const std::string gone = dir.file("gone.txt");
    host.log.clear();
    // Moving a missing file into its own folder: the target is the folder plus the file name, so
    // the message shows the same path twice.
    host.rows = { fileRow("FileMove", dir.path(), false).line(), pauseRow(1, false).line() };
    EXPECT_EQ(run(host, gone),
        (std::vector<std::string> {
            "Action --> FILE " + gone + "<->FILEMOVE " + dir.path(),
            "ERROR, The File was not moved :" + gone,
            "  Cannot move file \"" + gone + "\" to \"" + gone + "\". No such file or directory",
            "Action --> PAUSE   1Secs",
        }));
    EXPECT_FALSE(host.scanBusy);
}

// A started program runs in the folder of its program file, whatever its
// arguments hold, and this program's own current directory stays where it
// was: a relative path on any other thread means what it meant before.
TEST(ActionExecutor, StartedProgramsRunInTheirFolderAndTheProgramStaysWhereItIs)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("tools"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string script = dir.file("tools/where.sh");
    // The script writes its physical working directory into the file named by its first argument.
    writeFile(script, "#!/bin/sh\npwd -P > \"$1\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Taken before any row runs, to show that the rows leave it unchanged.
    const std::string before = currentDirectory();

    struct Case {
        const char* what; // also the name of the file the program writes
        std::function<std::string(const std::string& out)> row;
    };
    const Case cases[] = {
        { "process",
            [&](const std::string& out) { return processRow("Start Process", script + " " + out, false).line(); } },
        { "external", [&](const std::string& out) { return externalRow(script, out, false).line(); } },
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("elsewhere/") + c.what;
        FakeHost host;
        host.rows = { c.row(out), pauseRow(0, false).line() };
        EXPECT_NO_THROW(run(host, "/in/a")) << c.what;
        EXPECT_EQ(currentDirectory(), before) << c.what;
        // The started program runs on its own, so the test polls until the file holds a whole
        // line.
        ASSERT_TRUE(pollUntil([&] { return readFile(out).ends_with("\n"); })) << c.what;
        // canonical resolves symlinks in the temporary path, as pwd -P does, so both sides name
        // the same folder.
        EXPECT_EQ(readFile(out), std::filesystem::canonical(dir.file("tools")).string() + "\n") << c.what;
    }
}

TEST(ActionExecutor, ProgramThatCannotStartGetsItsReasonBelowTheLine)
{
    TempDir dir;
    const std::string program = dir.file("no-such-program");
    FakeHost host;
    host.rows = { externalRow(program, "arg", false).line() };
    // The action line comes first, then the reason the program could not start, indented by two
    // spaces.
    EXPECT_EQ(run(host, "/in/a"),
        (std::vector<std::string> { "Action --> EXTERNAL-> Start app. " + program + " arg",
            "  Cannot start \"" + program + "\": No such file or directory" }));
}

// Pids of running processes whose executable is `path`.
std::vector<pid_t> processesRunning(const std::string& path)
{
    std::vector<pid_t> pids;
    std::error_code ignored;
    // The error code keeps a missing or unreadable /proc from throwing; the list is then empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        // Reading exe fails for processes that have ended or cannot be inspected; those are
        // skipped.
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string() == path)
            pids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return pids;
}

TEST(ActionExecutor, StartAndStopARealProcess)
{
    const std::string before = currentDirectory();
    TempDir dir;
    const std::string program = dir.file("kirvo-sleeper");
    // A copy of sleep under a name of its own, so the lookup by executable path and the stop by
    // file name match only this process.
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    FakeHost host;
    host.rows = { processRow("Start Process", program + " 300", false).line() };
    EXPECT_EQ(
        run(host, "/in/a"), std::vector<std::string> { "Action --> PROCESS->START PROCESS -> " + program + " 300" });
    EXPECT_EQ(currentDirectory(), before);
    const bool started = pollUntil([&] { return processesRunning(program).size() == 1; });

    host.log.clear();
    // The stop row names the program by its file name, which is what the log line shows.
    host.rows = { processRow("Stop Process", stopProcessFileName(program), false).line() };
    EXPECT_EQ(run(host, "/in/a"), std::vector<std::string> { "Action --> PROCESS->STOP PROCESS ->kirvo-sleeper" });
    const bool stopped = pollUntil([&] { return processesRunning(program).empty(); });

    // Any copy still running is killed before the checks, so a failing test leaves no sleeper
    // behind.
    for (pid_t pid : processesRunning(program))
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
}

} // namespace

namespace {

// The test below starts copies of this test program under a name of their
// own; these variables tell a copy which part it plays.
constexpr const char* SelfRole = "KIRVO_SELF_STOP_ROLE";
constexpr const char* SelfName = "KIRVO_SELF_STOP_NAME";

// Runs only inside such a copy: "wait" waits to be stopped; "stop" runs a
// Stop Process row that names the copies' program, so it matches the copy
// itself and the waiting one, and prints its log lines.
TEST(ActionExecutorAsChild, PlayRole)
{
    // In a normal test run the variable is absent, so the test is skipped.
    const char* role = std::getenv(SelfRole);
    if (role == nullptr)
        GTEST_SKIP() << "only in a copy started by StopProcessNeverStopsTheProgramItself";
    if (std::string(role) == "wait") {
        // Waits forever; only a signal ends it.
        for (;;)
            ::pause();
    }
    FakeHost host;
    // The row carries the copies' upper-cased file name, taken from the environment.
    host.rows = { processRow("Stop Process", std::getenv(SelfName), false).line() };
    for (const std::string& line : run(host, "/in/a"))
        std::printf("%s\n", line.c_str());
}

TEST(ActionExecutor, StopProcessNeverStopsTheProgramItself)
{
    TempDir dir;
    // The pid in the name makes it unique to this run, so the Stop row matches only the two copies
    // started here.
    const std::string program = dir.file("kirvo-self-" + std::to_string(::getpid()));
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);
    // Each copy runs only the role test.
    const QStringList arguments { "--gtest_filter=ActionExecutorAsChild.PlayRole" };

    QProcess waiter;
    QProcessEnvironment waiterEnvironment = QProcessEnvironment::systemEnvironment();
    waiterEnvironment.insert(SelfRole, "wait");
    waiter.setProcessEnvironment(waiterEnvironment);
    waiter.start(QString::fromStdString(program), arguments);
    ASSERT_TRUE(waiter.waitForStarted(10000));
    // Waits until the waiter shows up in /proc, so the stopper is sure to find it.
    ASSERT_TRUE(pollUntil([&] { return processesRunning(program).size() == 1; }, 10000));

    QProcess stopper;
    QProcessEnvironment stopperEnvironment = QProcessEnvironment::systemEnvironment();
    stopperEnvironment.insert(SelfRole, "stop");
    // Upper case: the name matches in any letter case.
    stopperEnvironment.insert(SelfName, QString::fromStdString(UpperCase(ExtractFileName(program))));
    stopper.setProcessEnvironment(stopperEnvironment);
    stopper.start(QString::fromStdString(program), arguments);
    ASSERT_TRUE(stopper.waitForStarted(10000));
    const qint64 stopperPid = stopper.processId();
    const bool stopperEnded = stopper.waitForFinished(30000);
    const bool waiterEnded = waiter.waitForFinished(10000);
    // Both waits are bounded, and a copy still running afterwards is killed, so no copy outlives
    // the test.
    if (!waiterEnded)
        waiter.kill();
    if (!stopperEnded)
        stopper.kill();

    ASSERT_TRUE(stopperEnded);
    EXPECT_EQ(stopper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stopper.exitCode(), 0);
    const std::string output = stopper.readAllStandardOutput().toStdString();
    // The stopper's output must show the stop line with the upper-cased name, followed by the line
    // that skips its own pid.
    EXPECT_NE(output.find("Action --> PROCESS->STOP PROCESS ->" + UpperCase(ExtractFileName(program)) + "\n"
                  + "Process " + std::to_string(stopperPid) + " is Kirvo2 itself and was not stopped\n"),
        std::string::npos)
        << output;
    EXPECT_TRUE(waiterEnded) << "the other process of the same name was not stopped";
    // The waiter was ended by a signal, which QProcess reports as a crash exit.
    EXPECT_EQ(waiter.exitStatus(), QProcess::CrashExit);
}

} // namespace
