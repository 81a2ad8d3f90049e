#include "app/program_end.h"

#include "core/watch/monitor_fixture.h"
#include "support/held_messenger.h"

#include <gtest/gtest.h>

namespace {

// The status a test's stand-in for _exit was called with; -1: not called.
int leftWith = -1;
void recordLeaving(int status)
{
    leftWith = status;
}

class ProgramEndTest : public MonitorTest {
protected:
    ProgramEndTest() { leftWith = -1; }

    // Starts a run whose list for "in/first" runs its first row now.
    void runFirstRow(const std::vector<ActionRowText>& rows, const std::string& rowLine)
    {
        setRows(rows);
        start();
        writeFile(dir.file("in/first"), "1");
        monitor->ScanPass();
        monitor->tick();
        ASSERT_TRUE(pollUntil([&] { return count(rowLine) == 1; })) << log();
    }
    std::string lastFileLine() const
    {
        std::string text = readFile(dir.file("Kirvo2.log"));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text.substr(text.find_last_of('\n') + 1);
    }
};

// Every end stops the run cleanly during a long pause: the pause ends at the
// cancel, the journal records the stop and keeps the interrupted file, so
// the next start queues it again and does not take the end for a crash.
// Only the tray's exit leaves no "stopped" line.
TEST_F(ProgramEndTest, EveryEndStopsTheRunCleanly)
{
    for (const EndLine line : { EndLine::Stopped, EndLine::None }) {
        const bool logged = line == EndLine::Stopped;
        SCOPED_TRACE(logged ? "with the stopped line" : "without a line");
        restartProgram();
        std::filesystem::remove_all(dir.file("in"));
        std::filesystem::create_directories(dir.file("in"));
        std::filesystem::remove(monitor->journalPath());
        runFirstRow({ pauseRow(600, false), fileRow("FileCopy", dir.file("out"), false) }, "Action --> PAUSE");

        EXPECT_EQ(leaveProgram(*monitor, line, 3, {}, EndWaitMs, recordLeaving), 3);
        EXPECT_EQ(leftWith, -1) << "the pause ended at the cancel";
        EXPECT_FALSE(monitor->monitoring());
        EXPECT_EQ(count("Kirvo2 Monitor stopped"), logged ? 1u : 0u) << log();
        if (logged) {
            EXPECT_TRUE(lastFileLine().ends_with(" : Kirvo2 Monitor stopped")) << lastFileLine();
        }
        const std::string journal = readFile(monitor->journalPath());
        EXPECT_TRUE(journal.ends_with("S\n")) << journal;
        EXPECT_NE(journal.find(dir.file("in/first")), std::string::npos) << journal;

        restartProgram();
        start();
        EXPECT_EQ(count("did not end with Stop"), 0u) << log();
        EXPECT_TRUE(queued().contains(dir.file("in/first"))) << log();
        monitor->stop();
    }
}

// A row stuck in a blocking call past the wait is not waited for: the log
// and the journal are written, and the process leaves at once with the
// status instead of running its thread into the program's destruction.
TEST_F(ProgramEndTest, AListStuckPastTheWaitLeavesAtOnce)
{
    HeldMessenger messenger(30000);
    runFirstRow({ netSendRow("pc12", false) }, "Action --> NETSEND");
    ASSERT_TRUE(pollUntil([&] { return messenger.entered(); }));

    EXPECT_EQ(leaveProgram(*monitor, EndLine::Stopped, 4, {}, 100, recordLeaving), 4);
    EXPECT_EQ(leftWith, 4);
    EXPECT_TRUE(lastFileLine().ends_with(" : Kirvo2 Monitor stopped")) << lastFileLine();
    EXPECT_TRUE(readFile(monitor->journalPath()).ends_with("S\n"));
    messenger.release();
}

} // namespace
