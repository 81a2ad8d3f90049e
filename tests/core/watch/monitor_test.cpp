#include "core/watch/monitor_fixture.h"

#include "core/notify/NetSend.h"
#include "core/notify/mail_outbox.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/activity_log.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/log_text.h"
#include "platform/change_notifier.h"
#include "platform/fd_io.h"
#include "support/inotify_queue.h"
#include "support/peers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

TEST_F(MonitorTest, StartAndStopChangeStateFirstAndLogLast)
{
    settings.setList(SettingsHost::List::MonitoredDirectories, { " " });
    EXPECT_EQ(monitor->start(), Monitor::StartResult::NothingToMonitor);
    EXPECT_FALSE(monitor->monitoring());
    EXPECT_TRUE(view.changes.empty());

    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in") });
    start();
    EXPECT_TRUE(monitor->monitoring());
    EXPECT_EQ(view.changes, std::vector<bool> { true });
    EXPECT_NE(log().find(" : Kirvo2 Monitor started\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(monitor->journalPath())) << "the journal is there before the start line";

    monitor->stop();
    EXPECT_FALSE(monitor->monitoring());
    EXPECT_FALSE(monitor->tickTimer().isActive());
    EXPECT_FALSE(monitor->serviceTimer().isActive());
    EXPECT_FALSE(monitor->shell().Active());
    EXPECT_EQ(view.changes, (std::vector<bool> { true, false }));
    EXPECT_EQ(memo.lines().back().substr(memo.lines().back().find(" : ")), " : Kirvo2 Monitor stopped");
    EXPECT_EQ(view.status, "  |  Monitoring is off, 0 files waiting");
}

// A log that cannot be written never keeps Stop from stopping nor a file
// from being queued, and is reported once, not per line.
TEST_F(MonitorTest, AnUnwritableLogStopsNothingAndIsReportedOnce)
{
    start();
    std::filesystem::remove(dir.file("Kirvo2.log"));
    std::filesystem::create_directory(dir.file("Kirvo2.log")); // no file can be written there
    writeFile(dir.file("in/a"), "x");
    writeFile(dir.file("in/b"), "x");
    monitor->ScanPass();
    EXPECT_EQ(queued(), (std::multiset<std::string> { dir.file("in/a"), dir.file("in/b") }));
    monitor->stop();
    EXPECT_FALSE(monitor->monitoring());
    EXPECT_EQ(view.errors.size(), 1u);
    std::filesystem::remove(dir.file("Kirvo2.log"));
    clock.offsetMs += ActivityLog::RetryAfterFailureMs + 1000; // the log is tried again a while later
    monitor->addToLog("room again");
    monitor->addToLog("x");
    monitor->flushLog(); // lines reach the file at the end of the event loop's pass
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_NE(readFile(dir.file("Kirvo2.log")).find("room again"), std::string::npos);
}

// A failing log is reported once per failing spell: not again at each
// retry, nor at a flush in the pause before one; once a line reached the
// file (also without a flush), the next failure is a new spell and is
// reported again.
TEST_F(MonitorTest, AFailingLogIsReportedOncePerSpellAndAgainAfterItRecovered)
{
    start();
    // Every line is written at once, so that a line alone can end a spell.
    monitor->activityLog().deferFileWrites([] {}, std::chrono::milliseconds(0));
    monitor->activityLog().flush();
    const std::string path = dir.file("Kirvo2.log");
    const auto later = [&] { clock.offsetMs += ActivityLog::RetryAfterFailureMs + 1000; };
    const auto breakLog = [&] {
        std::filesystem::remove(path);
        std::filesystem::create_directory(path); // no file can be written there
    };
    view.errors.clear();

    breakLog();
    monitor->addToLog("first failure");
    for (int i = 0; i < 3; ++i) {
        monitor->addToLog("in the pause");
        monitor->flushLog();
        later();
        monitor->addToLog("retried and failing");
        monitor->flushLog();
    }
    EXPECT_EQ(view.errors.size(), 1u) << "one failing spell";

    std::filesystem::remove(path);
    later();
    monitor->addToLog("room again");
    ASSERT_NE(readFile(path).find("room again"), std::string::npos);
    EXPECT_EQ(view.errors.size(), 1u);

    breakLog();
    monitor->addToLog("failing anew");
    EXPECT_EQ(view.errors.size(), 2u) << "a new spell";
    std::filesystem::remove(path);
}

// The lines of a full-disk stretch reach the file at the first tick after
// the retry is due, without waiting for another line.
TEST_F(MonitorTest, LinesKeptOnAFullDiskReachTheFileOnTheTick)
{
    start();
    setIoFaults({ .writeError = ENOSPC });
    monitor->addToLog("on the full disk");
    monitor->flushLog();
    setIoFaults({});
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(readFile(dir.file("Kirvo2.log")).find("on the full disk"), std::string::npos);
    clock.offsetMs += ActivityLog::RetryAfterFailureMs + 1000;
    tick();
    EXPECT_NE(readFile(dir.file("Kirvo2.log")).find("on the full disk"), std::string::npos);
}

TEST_F(MonitorTest, BothDetectorsQueueAFileOnceWithTheirOwnLines)
{
    start();
    const std::string file = dir.file("in/report.txt");
    writeFile(file, "x");
    ASSERT_TRUE(pollUntil([&] { return store.size() == 1; }));
    monitor->ScanPass();
    EXPECT_EQ(queued(), std::multiset<std::string> { file });
    EXPECT_EQ(store.shownAt(0), "New File;" + file + ";" + dir.file("in/"));
    EXPECT_NE(log().find(" : Shell Activety -> File Created -> " + file + "\n"), std::string::npos);
    EXPECT_EQ(count(" : New file in query --> " + file + "\\" + dir.file("in/") + "\n"), 1u);
}

// With only shell notifications on, a burst that overflows the kernel's
// queue loses no file: the overflow is logged and every monitored folder is
// scanned at once, and every file is queued exactly once.
TEST_F(MonitorTest, OverflowWithTheScannerOffStillQueuesEveryFileOnce)
{
    detectors(false, true);
    start();
    std::set<std::string> files;
    for (int i = 0; i < 2000; ++i) {
        const std::string file = dir.file("in/f" + std::to_string(i));
        files.insert(file);
        writeFile(file, "");
    }
    // Nothing reads the kernel's reports until the test waits below.
    ASSERT_TRUE(overflowInotifyQueue(dir.file("in")));
    ASSERT_TRUE(pollUntil([&] { return store.size() == files.size(); }, 20000)) << store.size();
    pollUntil([] { return false; }, 200); // late reports must not queue again
    const std::multiset<std::string> paths = queued();
    EXPECT_EQ(paths.size(), files.size());
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), files);
    EXPECT_NE(log().find("were lost; scanning the monitored directories"), std::string::npos);
}

// The same from the component's report, on any machine; a scan asked for
// while one runs runs again right after it, never inside it.
TEST_F(MonitorTest, LostReportsStartAScanPassThatNeverNests)
{
    detectors(false, true);
    settings.setFlag(SettingsHost::Flag::OnFileCreation, false); // nothing queued but by a scan
    start();
    for (int i = 0; i < 50; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "");
    // What the shell component reports when the kernel's queue overflowed.
    monitor->folderUpdated(dir.file("in"));
    const bool queuedAll = pollUntil([&] { return store.size() == 50; });
    EXPECT_TRUE(queuedAll) << store.size() << log();

    // Requests and ticks while a pass runs start no pass beside it; they
    // are answered by one more pass after it.
    const std::size_t before = monitor->scanPasses();
    monitor->requestScan();
    for (int i = 0; i < 5; ++i) {
        monitor->requestScan();
        monitor->tick();
    }
    EXPECT_EQ(monitor->scanPasses(), before + 1);
    ASSERT_TRUE(pollUntil([&] { return !monitor->scanning(); }));
    pollUntil([] { return false; }, 100);
    EXPECT_EQ(monitor->scanPasses(), before + 2);
    EXPECT_FALSE(monitor->scanner().ScanBusy);
}

// Stop ends a pass where it is: nothing it found is queued or journaled
// after the stop line, which stays the last line of the log and the
// journal; the next start takes the stop as clean and catches up nothing.
TEST_F(MonitorTest, StopDuringAScanPassIsFinal)
{
    detectors(true, false);
    const int files = 5000;
    for (int i = 0; i < files; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "");
    start();
    monitor->requestScan();
    ASSERT_TRUE(pollUntil([&] { return store.size() > 0; })) << log();
    monitor->stop();
    const std::size_t queuedAtStop = store.size();
    EXPECT_FALSE(monitor->scanning());
    pollUntil([] { return false; }, 300);
    monitor->tick();
    monitor->requestScan();
    pollUntil([] { return false; }, 300);
    EXPECT_EQ(store.size(), queuedAtStop);
    EXPECT_EQ(memo.lines().back().substr(memo.lines().back().find(" : ")), " : Kirvo2 Monitor stopped");
    const std::string journal = readFile(monitor->journalPath());
    EXPECT_TRUE(journal.ends_with("\nS\n"))
        << journal.substr(journal.size() - std::min<std::size_t>(journal.size(), 200));

    restartProgram();
    start();
    EXPECT_EQ(log().find("catching up"), std::string::npos) << log();
    EXPECT_EQ(log().find("did not end with Stop"), std::string::npos) << log();
}

// A monitored folder deleted and made again, or renamed away and back, is
// logged and watched again; what arrived meanwhile is found.
TEST_F(MonitorTest, VanishedFolderIsLoggedAndWatchedAgainWhenBack)
{
    detectors(false, true);
    start();
    const std::string in = dir.file("in");

    std::filesystem::remove_all(in);
    tick();
    EXPECT_NE(log().find("Monitored directory is gone : " + in), std::string::npos);
    EXPECT_NE(view.status.find("a monitored directory is missing"), std::string::npos);
    std::filesystem::create_directory(in);
    writeFile(in + "/while-away", "");
    tick();
    EXPECT_NE(log().find("Monitored directory is back, watching it again : " + in), std::string::npos);
    EXPECT_EQ(queued(), std::multiset<std::string> { in + "/while-away" });
    writeFile(in + "/after", "");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(in + "/after"); }));

    // Away and back between two ticks: no tick saw it gone, but its watch
    // was lost all the same. The tick comes once the component has said so.
    bool disconnected = false;
    const auto disconnect = monitor->shell().OnServerDisconnect;
    monitor->shell().OnServerDisconnect = [&](QObject* sender, const std::string& path) {
        disconnect(sender, path);
        disconnected = true;
    };
    std::filesystem::rename(in, dir.file("elsewhere"));
    std::filesystem::rename(dir.file("elsewhere"), in);
    ASSERT_TRUE(pollUntil([&] { return disconnected; }));
    tick();
    writeFile(in + "/after-rename", "");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(in + "/after-rename"); }));
}

// Only regular files are queued, by name exactly as it stands; a file that
// another process still writes waits behind the others, and a move row then
// carries it whole.
TEST_F(MonitorTest, SpecialFilesStayOutAndAFileBeingWrittenWaits)
{
    setRows({ fileRow("FileMove", dir.file("out"), false) });
    start();

    ASSERT_EQ(::mkfifo(dir.file("in/fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("in/zero"));
    UniqueFd writer = openFile(dir.file("in/Report.txt"), O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writeAll(writer.get(), std::string("first half ")), 0);
    writeFile(dir.file("in/REPORT.TXT"), "other file");
    ASSERT_TRUE(pollUntil([&] { return store.size() == 2; }));
    monitor->ScanPass();
    EXPECT_EQ(queued(), (std::multiset<std::string> { dir.file("in/Report.txt"), dir.file("in/REPORT.TXT") }));

    tick();
    EXPECT_EQ(readFile(dir.file("out/REPORT.TXT")), "other file");
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/Report.txt") });
    tick();
    const std::string waitLine = "File is still being written, waiting : " + dir.file("in/Report.txt");
    EXPECT_EQ(count(waitLine), 1u);

    ASSERT_EQ(writeAll(writer.get(), std::string("second half")), 0);
    writer.reset();
    tick();
    EXPECT_EQ(readFile(dir.file("out/Report.txt")), "first half second half");
    EXPECT_FALSE(std::filesystem::exists(dir.file("in/Report.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/fifo")));
}

// The two queue options and the status line.
TEST_F(MonitorTest, WholeQueueOnATickAndEachFileOnlyOnce)
{
    detectors(true, false);
    setRows({ fileRow("FileCopy", dir.file("out"), false) });
    start();
    for (int i = 0; i < 5; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "x");

    monitor->ScanPass();
    ASSERT_EQ(store.size(), 5u);
    settings.setFlag(SettingsHost::Flag::AdvancedChecker, false); // ticks take files, no more
    tick();
    EXPECT_EQ(store.size(), 4u) << "one file per tick by default";
    setOption(Option::WorkThroughQueue, true);
    tick();
    EXPECT_TRUE(pollUntil([&] { return store.size() == 0 && !monitor->actionsRunning(); }));
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/f4")));

    // Without the option the scanner queues every file again; with it only
    // files that changed.
    monitor->ScanPass();
    EXPECT_EQ(store.size(), 5u);
    tick();
    EXPECT_TRUE(pollUntil([&] { return store.size() == 0 && !monitor->actionsRunning(); }));
    setOption(Option::EachFileOnce, true);
    tick();
    monitor->ScanPass();
    EXPECT_EQ(store.size(), 0u);
    std::filesystem::last_write_time(
        dir.file("in/f2"), std::filesystem::last_write_time(dir.file("in/f2")) + std::chrono::seconds(4));
    monitor->ScanPass();
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/f2") });
    tick();
    pollUntil([&] { return store.size() == 0 && !monitor->actionsRunning(); });
    EXPECT_EQ(
        view.status, "  |  Monitoring 1 folder: nothing (shell notifications and scanner are off), 0 files waiting");
}

// With "Act as soon as a file is complete" every file is handled the moment
// its writer closes it, with no tick at all; one still open waits for that.
TEST_F(MonitorTest, ActAtOnceHandlesEveryCompleteFileWithoutATick)
{
    detectors(false, true);
    setOption(Option::ActAtOnce, true);
    setRows({ fileRow("FileCopy", dir.file("out"), false) });
    start();

    for (int i = 0; i < 20; ++i)
        writeFile(dir.file("in/quick" + std::to_string(i)), "done");
    EXPECT_TRUE(pollUntil([&] { return readFile(dir.file("out/quick19")) == "done"; }, 5000));
    EXPECT_TRUE(pollUntil([&] { return store.size() == 0; }, 5000)) << "every complete file, not the first only";

    // A file still being written holds back none written after it, and its
    // own close report hands it on, long after acting at once stopped looking.
    UniqueFd writer = openFile(dir.file("in/slow"), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(writeAll(writer.get(), std::string("first ")), 0);
    writeFile(dir.file("in/after-slow"), "a");
    EXPECT_TRUE(pollUntil([&] { return readFile(dir.file("out/after-slow")) == "a"; }, 3000));
    pollUntil([] { return false; }, 2500);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/slow")));
    ASSERT_EQ(writeAll(writer.get(), std::string("second")), 0);
    writer.reset();
    EXPECT_TRUE(pollUntil([&] { return readFile(dir.file("out/slow")) == "first second"; }, 3000));
    EXPECT_FALSE(monitor->tickTimer().isActive());
}

// A pause row holds nothing but its own list: the monitor's thread stays
// free, files are queued meanwhile, and Stop ends the pause at once and
// keeps the interrupted file queued and in the journal.
TEST_F(MonitorTest, APauseHoldsNothingAndStopKeepsTheInterruptedFile)
{
    setRows({ pauseRow(60, false), fileRow("FileCopy", dir.file("out"), false) });
    start();
    writeFile(dir.file("in/first"), "1");
    monitor->ScanPass();
    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; }));
    EXPECT_TRUE(monitor->actionsRunning());

    // The worst gap of a 10 ms timer while the pause runs and files arrive.
    GapMeter gaps;
    writeFile(dir.file("in/second"), "2");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(dir.file("in/second")); }, 1500));
    pollUntil([] { return false; }, 300);
    // Waiting on the pause would be a gap of a minute; a loaded machine under
    // a sanitizer was seen to leave 570 ms between two beats by itself.
    EXPECT_LT(gaps.stop(), 1500) << "the monitor's thread never waits on the pause";

    QElapsedTimer stopping;
    stopping.start();
    monitor->stop();
    EXPECT_TRUE(pollUntil([&] { return !monitor->actionsRunning(); }, 1000));
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(store.pathAt(0), dir.file("in/first")) << "the interrupted file is first again";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/first")));
    EXPECT_NE(readFile(monitor->journalPath()).find(dir.file("in/first")), std::string::npos);
}

// A relay that accepts and never answers and a messenger peer that only
// sends keep-alives hold their own rows only: the monitor's thread never
// waits (a 10 ms timer's worst gap stays small), files are queued meanwhile,
// each row ends with its error line, and the next row runs.
TEST_F(MonitorTest, SilentAndChattyPeersHoldNothingElse)
{
    FakeMessengerPeer silentRelay("silent");
    FakeMessengerPeer chatty("keep-alive");
    LanMessengerTransport messenger(MessengerPeer { chatty.port(), 300 });
    MessengerTransport* previous = setMessengerTransport(&messenger);
    settings.setText(SettingsHost::Text::MailHostText, "127.0.0.1:" + std::to_string(silentRelay.port()));
    settings.setText(SettingsHost::Text::MailRecipientText, "a@example.com");
    setRows({ sendMailRow("a@example.com", false), netSendRow("127.0.0.1", false),
        fileRow("FileCopy", dir.file("out"), false) });
    monitor->setMailTimeoutMs(1500);
    start();
    writeFile(dir.file("in/first"), "1");
    monitor->ScanPass();

    GapMeter gaps;
    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> SENDMAIL") == 1; }));
    writeFile(dir.file("in/second"), "2");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(dir.file("in/second")); }, 1500)) << "queued meanwhile";
    EXPECT_TRUE(pollUntil([&] { return fileExists(dir.file("out/first")) && !monitor->actionsRunning(); }, 20000))
        << log();
    const qint64 worst = gaps.stop();
    setMessengerTransport(previous);
    EXPECT_LT(worst, 100) << "the monitor's thread never waits on a peer";
    EXPECT_NE(log().find("  Mail not sent : "), std::string::npos) << "the reason stands under the mail row";
    EXPECT_NE(log().find("  Error NetSend --> "), std::string::npos) << log() << testing::PrintToString(view.mailLines);
    EXPECT_TRUE(std::any_of(view.mailLines.begin(), view.mailLines.end(), [](const std::string& line) {
        return line.find("imeout") != std::string::npos || line.find("timed out") != std::string::npos;
    })) << "the mail log says why";
}

// A kill while a list runs loses no file: the journal keeps the file until
// its list has ended, and the next start runs the list again.
TEST_F(MonitorTest, AKillDuringAListLosesNoFile)
{
    setRows({ pauseRow(60, false), fileRow("FileCopy", dir.file("out"), false) });
    start();
    writeFile(dir.file("in/first"), "1");
    writeFile(dir.file("in/second"), "2");
    monitor->ScanPass();
    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; }));

    restartProgram(); // no Stop
    setRows({ fileRow("FileCopy", dir.file("out"), false) });
    setOption(Option::WorkThroughQueue, true);
    settings.setFlag(SettingsHost::Flag::AdvancedChecker, false);
    start();
    EXPECT_NE(log().find("Queued again from the last run : 2 files"), std::string::npos) << log();
    tick();
    EXPECT_TRUE(pollUntil([&] { return fileExists(dir.file("out/second")) && !monitor->actionsRunning(); }));
    EXPECT_EQ(readFile(dir.file("out/first")), "1");
}

// Working through the queue, the next file's list waits on the worker
// behind the running one. A kill keeps both in the journal; Stop puts both
// back at the head of the queue in their order.
TEST_F(MonitorTest, TheListWaitingBehindTheRunningOneIsNeverLost)
{
    setOption(Option::WorkThroughQueue, true);
    setRows({ pauseRow(60, false), fileRow("FileCopy", dir.file("out"), false) });
    // The scanner alone: the shell component's late reports of the files'
    // creation would queue the running ones again as new versions.
    detectors(true, false);
    start();
    for (const char* name : { "first", "second", "third" })
        writeFile(dir.file(std::string("in/") + name), name);
    monitor->ScanPass();
    ASSERT_EQ(store.size(), 3u);
    const std::vector<std::string> order { store.pathAt(0), store.pathAt(1), store.pathAt(2) };
    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; }));
    EXPECT_EQ(store.size(), 1u) << "the second file waits on the worker";

    restartProgram(); // no Stop
    start();
    EXPECT_NE(log().find("Queued again from the last run : 3 files"), std::string::npos) << log();
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ((std::vector<std::string> { store.pathAt(0), store.pathAt(1), store.pathAt(2) }), order);

    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; }));
    EXPECT_EQ(store.size(), 1u);
    monitor->stop();
    EXPECT_TRUE(pollUntil([&] { return !monitor->actionsRunning(); }, 1000));
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ((std::vector<std::string> { store.pathAt(0), store.pathAt(1), store.pathAt(2) }), order);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

// The journal is trusted only for what it may hold: entries of folders not
// monitored now are dropped with one line, and a name with CR LF is logged
// on one line but queued under its real name.
TEST_F(MonitorTest, TheJournalRestoresOnlyFilesOfFoldersMonitoredNow)
{
    std::filesystem::create_directories(dir.file("old"));
    const std::string forged = dir.file("in/a.txt\r\n15.12.2026 09:30:05 : Kirvo2 Monitor stopped");
    writeFile(forged, "x");
    writeFile(dir.file("old/b"), "x");
    writeFile(dir.file("old/c"), "x");
    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in"), dir.file("old") });
    start();
    monitor->queue().QueueNewFile("NEW FILE", forged, forged);
    monitor->queue().QueueNewFile("NEW FILE", dir.file("old/b"), dir.file("old/b"));
    monitor->queue().QueueNewFile("NEW FILE", dir.file("old/c"), dir.file("old/c"));
    EXPECT_EQ(log().find("\n15.12.2026"), std::string::npos);

    restartProgram();
    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in") });
    start();
    EXPECT_EQ(queued(), std::multiset<std::string> { forged });
    EXPECT_NE(log().find("lie outside the monitored directories were dropped : 2"), std::string::npos) << log();
    EXPECT_NE(log().find(" : New file in query --> " + EscapeLogText(forged + "\\" + forged) + "\n"), std::string::npos)
        << log();
}

// After a kill, the first scan also takes the files that arrived since the
// journal last wrote, once; after a clean Stop only when asked to.
TEST_F(MonitorTest, TheFirstScanAfterAKillCatchesUp)
{
    detectors(true, false);
    const auto startAsIs = [&] {
        ASSERT_EQ(monitor->start(), Monitor::StartResult::Started);
        monitor->tickTimer().stop();
    };
    startAsIs();
    restartProgram(); // killed
    writeFile(dir.file("in/while-down"), "x");
    startAsIs();
    EXPECT_NE(log().find("The last run did not end with Stop"), std::string::npos) << log();
    monitor->tick();
    scanned();
    EXPECT_TRUE(queued().contains(dir.file("in/while-down"))) << log();
    EXPECT_NE(log().find("Files found by catching up : 1"), std::string::npos) << log();

    const std::size_t before = store.size();
    monitor->requestScan(); // the start stamp holds again
    scanned();
    EXPECT_EQ(store.size(), before);

    monitor->stop();
    restartProgram(); // a clean end this time
    writeFile(dir.file("in/after-stop"), "x");
    // Written while monitoring was off, a moment before the next start.
    std::filesystem::last_write_time(dir.file("in/after-stop"),
        std::filesystem::last_write_time(dir.file("in/after-stop")) - std::chrono::seconds(1));
    startAsIs();
    monitor->tick();
    scanned();
    EXPECT_FALSE(queued().contains(dir.file("in/after-stop")))
        << "after a clean Stop monitoring starts from the moment of Start";
    monitor->stop();

    setOption(Option::CatchUpAfterStop, true);
    restartProgram();
    startAsIs();
    monitor->tick();
    scanned();
    EXPECT_TRUE(queued().contains(dir.file("in/after-stop"))) << log();
}

TEST_F(MonitorTest, TheFirstTickTellsTheViewOnce)
{
    start();
    tick();
    tick();
    EXPECT_EQ(view.firstTicks, 1);
    monitor->stop();
    start();
    tick();
    EXPECT_EQ(view.firstTicks, 2);
}

// The log in memory keeps as many lines as LogLines says (a value out of
// range gives the default); Kirvo2.log keeps every line.
TEST_F(MonitorTest, LogInMemoryKeepsTheLinesTheOptionsSayAndTheFileKeepsAll)
{
    options.setInteger(Option::LogLines, 100);
    start();
    for (int i = 0; i < 300; ++i)
        monitor->addToLog("line " + std::to_string(i));
    const std::vector<std::string> lines = memo.lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_TRUE(lines.back().ends_with(" : line 299"));
    monitor->flushLog();
    const std::string file = readFile(dir.file("Kirvo2.log"));
    EXPECT_NE(file.find(" : Kirvo2 Monitor started\r\n"), std::string::npos);
    for (const int i : { 0, 150, 299 })
        EXPECT_NE(file.find(" : line " + std::to_string(i) + "\r\n"), std::string::npos) << i;

    monitor->stop();
    options.setInteger(Option::LogLines, 5);
    start();
    for (int i = 0; i < 200; ++i)
        monitor->addToLog("more " + std::to_string(i));
    EXPECT_GT(memo.lines().size(), 100u) << "a limit below the least one gives the default";
}

} // namespace

namespace {

// Ten files arrive with a mail row while the relay is down; the program is
// killed (no Stop) before any retry, and after the restart the relay comes
// up: every file's mail reaches it, and nothing claimed "Sending finished"
// while it was down.
TEST_F(MonitorTest, MailsOfABurstWhileTheRelayIsDownArriveLaterEvenAfterAKill)
{
    const std::uint16_t port = unusedPort();
    settings.setText(SettingsHost::Text::MailHostText, "127.0.0.1:" + std::to_string(port));
    settings.setText(SettingsHost::Text::MailRecipientText, "a@example.com");
    settings.setText(SettingsHost::Text::MailSubjectText, "New : %%1");
    options.setInteger(Option::MailRetrySeconds, 1);
    setRows({ sendMailRow("a@example.com", false) });
    start();
    for (int i = 0; i < 10; ++i)
        writeFile(dir.file("in/file" + std::to_string(i)), "x");
    monitor->ScanPass();
    // The lists run in the order the files were queued.
    std::vector<std::string> handled;
    for (const std::string& line : memo.lines())
        if (const std::size_t at = line.find(dir.file("in/file"));
            at != std::string::npos && line.find("New file in query") != std::string::npos)
            handled.push_back("New : " + line.substr(at + dir.file("in/").size(), 5));
    ASSERT_EQ(handled.size(), 10u) << log();
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(count("  Mail not sent : "), 1u) << "only the first tries the relay\n" << log();
    EXPECT_EQ(count("  Mail queued, sent later"), 10u) << log();
    EXPECT_EQ(std::count(view.mailLines.begin(), view.mailLines.end(), "Sending finished"), 0);
    EXPECT_EQ(monitor->outbox().waiting(), 10u);

    restartProgram();
    EXPECT_EQ(monitor->outbox().waiting(), 10u) << "read when the monitor is made";
    SmtpPeer::Options relayOptions;
    relayOptions.port = port;
    SmtpPeer relay(relayOptions);
    start();
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() == 10; }, 30000)) << log();
    std::vector<std::string> subjects;
    for (const SmtpPeer::Mail& mail : relay.received())
        subjects.push_back(headerOf(mail.data, "Subject"));
    EXPECT_EQ(subjects, handled) << "oldest first";
    EXPECT_TRUE(pollUntil([&] { return count("Mail sent later : ") == 10; }, 5000)) << log();
    EXPECT_EQ(monitor->outbox().waiting(), 0u);
}

// When the watchdog gives up on a service, a mail says so, once mail is set
// up; without a host or a recipient nothing is sent or kept.
TEST_F(MonitorTest, AGivenUpServiceIsToldByMailWhenMailIsSetUp)
{
    SmtpPeer relay;
    settings.setText(SettingsHost::Text::MailRecipientText, "a@example.com");
    start();
    monitor->giveUpAlert("cups", "Access denied");
    EXPECT_EQ(monitor->outbox().waiting(), 0u) << "no host: no mail";

    settings.setText(SettingsHost::Text::MailHostText, "127.0.0.1:" + std::to_string(relay.port()));
    tick();
    monitor->giveUpAlert("cups", "Access denied");
    ASSERT_TRUE(pollUntil([&] { return relay.received().size() == 1; }, 10000)) << log();
    const std::string mail = relay.received().front().data;
    EXPECT_NE(headerOf(mail, "Subject").find("cups"), std::string::npos) << mail;
    EXPECT_NE(bodyOf(mail).find("Access denied"), std::string::npos) << mail;
    EXPECT_TRUE(pollUntil([&] { return count("Mail sent : ") == 1; }, 5000)) << log();
}

} // namespace

namespace {

// With a digest period, the first file's mail goes at once and the mails
// of the next files wait for the digest, each with a line under its row.
TEST_F(MonitorTest, MailsWithinADigestPeriodAreKeptForTheDigest)
{
    SmtpPeer relay;
    settings.setText(SettingsHost::Text::MailHostText, "127.0.0.1:" + std::to_string(relay.port()));
    settings.setText(SettingsHost::Text::MailRecipientText, "a@example.com");
    options.setInteger(Option::MailDigestMinutes, 10);
    setRows({ sendMailRow("a@example.com", false) });
    start();
    for (const char* name : { "a", "b", "c" })
        writeFile(dir.file(std::string("in/") + name), "x");
    monitor->ScanPass();
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(relay.received().size(), 1u) << log();
    EXPECT_EQ(count("  Mail kept for the digest, sent when its period ends"), 2u) << log();
    EXPECT_EQ(monitor->outbox().held(), 2u);
}

} // namespace

namespace {

// The mail options as a run reads them; unknown or out-of-range values give
// the defaults.
TEST_F(MonitorTest, MailOptionsAreReadWithTheirDefaults)
{
    const struct {
        const char* security;
        MailSecurity expected;
    } cases[] = {
        { "none", MailSecurity::None },
        { "StartTLS", MailSecurity::StartTls },
        { " tls ", MailSecurity::Tls },
        { "ssl", MailSecurity::None },
        { "", MailSecurity::None },
    };
    for (const auto& c : cases) {
        options.setText(Option::MailSecurity, c.security);
        EXPECT_EQ(monitorSettingsOf(settings, options).mailSecurity, c.expected) << c.security;
    }
    MonitorSettings defaults = monitorSettingsOf(settings, OptionsFile(dir.file("Config/missing.lst")));
    EXPECT_EQ(defaults.mailRetrySeconds, 30);
    EXPECT_EQ(defaults.mailDigestMinutes, 0);
    EXPECT_EQ(defaults.mailCaFile, "");
    options.setText(Option::MailCaFile, " /etc/relay-ca.pem ");
    options.setInteger(Option::MailRetrySeconds, 0);
    options.setInteger(Option::MailDigestMinutes, 15);
    const MonitorSettings set = monitorSettingsOf(settings, options);
    EXPECT_EQ(set.mailCaFile, "/etc/relay-ca.pem");
    EXPECT_EQ(set.mailRetrySeconds, 30) << "a pause of 0 would hammer the relay";
    EXPECT_EQ(set.mailDigestMinutes, 15);
}

} // namespace

namespace {

// A list cut by a kill goes on at the row that was cut: the rows before it
// do not run again, the cut row and those after it do. After a change of
// the list, the file runs from its first row, with a line that says why.
TEST_F(MonitorTest, ACutListGoesOnAtTheRowThatWasCut)
{
    for (const char* name : { "out1", "out2", "out4", "out5" })
        std::filesystem::create_directories(dir.file(name));
    std::vector<ActionRowText> rows = { fileRow("FileCopy", dir.file("out1"), false),
        fileRow("FileCopy", dir.file("out2"), false), pauseRow(3, false), fileRow("FileCopy", dir.file("out4"), false),
        fileRow("FileCopy", dir.file("out5"), false) };
    setRows(rows);
    detectors(false, false);
    const auto cutDuringThePause = [&](const std::string& name) {
        restartProgram();
        start();
        writeFile(dir.file("in/" + name), "x");
        monitor->requestScan();
        scanned();
        monitor->tick();
        ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; }, 10000)) << log();
        restartProgram(); // a kill during the third row
        for (const char* out : { "out1", "out2" })
            std::filesystem::remove(dir.file(std::string(out) + "/" + name));
    };

    cutDuringThePause("report");
    start();
    tick();
    EXPECT_EQ(count("The action list of " + dir.file("in/report") + " was cut; it goes on at row 3 of 5"), 1u) << log();
    EXPECT_EQ(count("Action --> PAUSE"), 1u);
    for (const char* out : { "out4", "out5" })
        EXPECT_TRUE(fileExists(dir.file(std::string(out) + "/report"))) << out << log();
    for (const char* out : { "out1", "out2" })
        EXPECT_FALSE(fileExists(dir.file(std::string(out) + "/report"))) << out << " ran again";
    monitor->stop();
    std::filesystem::remove(dir.file("in/report"));

    cutDuringThePause("second");
    rows.pop_back();
    setRows(rows);
    start();
    tick();
    EXPECT_EQ(count("was cut, and the action list has changed since; it runs from its first row"), 1u) << log();
    EXPECT_TRUE(fileExists(dir.file("out1/second")));
    EXPECT_TRUE(fileExists(dir.file("out4/second")));
    monitor->stop();
}

// After a kill the catch-up takes what arrived while the program was down,
// not the files whose lists the last run finished.
TEST_F(MonitorTest, TheCatchUpAfterAKillLeavesFinishedFiles)
{
    setRows({ fileRow("FileCopy", dir.file("out"), false) });
    detectors(true, false);
    setOption(Option::WorkThroughQueue, true);
    ASSERT_EQ(monitor->start(), Monitor::StartResult::Started);
    monitor->tickTimer().stop();
    for (int i = 0; i < 20; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "x");
    monitor->ScanPass();
    tick();
    ASSERT_TRUE(pollUntil([&] { return count(" : FILE : ") == 20 && !monitor->actionsRunning(); }, 20000)) << log();

    restartProgram(); // killed
    writeFile(dir.file("in/while-down"), "x");
    ASSERT_EQ(monitor->start(), Monitor::StartResult::Started);
    monitor->tickTimer().stop();
    monitor->tick();
    scanned();
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/while-down") }) << log();
    EXPECT_EQ(count("Files found by catching up : 1\n"), 1u) << log();
}

} // namespace
