#include "core/watch/monitor_fixture.h"

#include "core/watch/write_wait.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"

#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>

#include <chrono>

// How files reach the queue: through the kernel's reports of every
// monitored folder, under their final names after a rename, in folders made
// after the start, and never when this run wrote them itself.
namespace {

class MonitorArrivalTest : public MonitorTest {
protected:
    MonitorArrivalTest()
    {
        for (const char* name : { "in2", "in3" })
            std::filesystem::create_directories(dir.file(name));
        settings.setList(
            SettingsHost::List::MonitoredDirectories, { dir.file("in"), dir.file("in2"), dir.file("in3") });
    }
    // Lets the kernel's reports arrive and be handled.
    static void settle()
    {
        pollUntil([] { return false; }, 200);
    }
    std::size_t headers(const std::string& path) const { return count(" : FILE : " + path + "\n"); }
};

// A file closed in the last of several folders is queued by the kernel's
// report, with no tick and no scan pass; so is one moved in, whatever its
// time. One that was only opened for writing and closed unchanged, older
// than the start, is not new; without the scanner only the shell's folder
// is watched.
TEST_F(MonitorArrivalTest, EveryFolderQueuesAClosedOrMovedInFileAtOnce)
{
    detectors(true, true);
    std::filesystem::create_directories(dir.file("elsewhere"));
    writeFile(dir.file("elsewhere/old"), "old");
    writeFile(dir.file("in3/untouched"), "old");
    const auto past = std::filesystem::last_write_time(dir.file("in3/untouched")) - std::chrono::hours(1);
    std::filesystem::last_write_time(dir.file("elsewhere/old"), past);
    std::filesystem::last_write_time(dir.file("in3/untouched"), past);
    start();
    monitor->scanner().setMonitorStart(fileTimeNow());
    settle();
    ASSERT_TRUE(store.size() == 0) << log();

    writeFile(dir.file("in3/closed"), "x");
    std::filesystem::rename(dir.file("elsewhere/old"), dir.file("in2/moved-in"));
    UniqueFd opened = openFile(dir.file("in3/untouched"), O_WRONLY);
    ASSERT_TRUE(opened);
    opened.reset();
    writeFile(dir.file("in2/download.part"), "x");
    EXPECT_TRUE(pollUntil([&] { return store.size() == 2; }, 2000)) << log();
    settle();
    EXPECT_EQ(queued(), (std::multiset<std::string> { dir.file("in3/closed"), dir.file("in2/moved-in") }));
    EXPECT_EQ(count("New file in query --> " + dir.file("in3/closed") + "\\" + dir.file("in3/closed") + "\n"), 1u);

    monitor->stop();
    detectors(false, true);
    start();
    writeFile(dir.file("in2/no-scanner"), "x");
    writeFile(dir.file("in/shell"), "x");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(dir.file("in/shell")); }, 2000));
    settle();
    EXPECT_FALSE(queued().contains(dir.file("in2/no-scanner")));
}

// Renames within the monitored folders: a queued file keeps its place in
// the queue and the journal under its new name, leaves the queue when it
// takes a temporary name, and a file that was never queued (written under a
// temporary name) is queued under its final one. Shell and kernel reports
// of the same rename agree.
TEST_F(MonitorArrivalTest, AQueuedFileFollowsItsRename)
{
    for (const bool scanner : { false, true }) {
        SCOPED_TRACE(scanner ? "shell and scanner" : "shell only");
        restartProgram();
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("in")))
            std::filesystem::remove(entry.path());
        detectors(scanner, true);
        start();
        for (const char* name : { "a", "b", "c" })
            writeFile(dir.file("in/") + name, name);
        writeFile(dir.file("in/.d.Xy12Z9"), "d");
        ASSERT_TRUE(pollUntil([&] { return store.size() == 3; }, 2000)) << log();

        std::filesystem::rename(dir.file("in/b"), dir.file("in/b-final"));
        std::filesystem::rename(dir.file("in/c"), dir.file("in/c.tmp"));
        std::filesystem::rename(dir.file("in/.d.Xy12Z9"), dir.file("in/d"));
        ASSERT_TRUE(pollUntil([&] { return store.size() == 3 && queued().contains(dir.file("in/d")); }, 2000)) << log();
        settle();
        ASSERT_EQ(store.size(), 3u);
        EXPECT_EQ(store.pathAt(0), dir.file("in/a"));
        EXPECT_EQ(store.pathAt(1), dir.file("in/b-final"));
        // The third field follows as well: the folder for the shell's
        // entry, the path for the scanner's.
        const std::string shown = store.shownAt(1);
        EXPECT_TRUE(shown == "New File;" + dir.file("in/b-final") + ";" + dir.file("in/")
            || shown == "NEW FILE;" + dir.file("in/b-final") + ";" + dir.file("in/b-final"))
            << shown;
        EXPECT_EQ(store.pathAt(2), dir.file("in/d"));
        EXPECT_EQ(count("Queued file renamed, its entry follows : " + dir.file("in/b") + " to "), 1u);
        EXPECT_EQ(count("taken off the queue : " + dir.file("in/c") + " to " + dir.file("in/c.tmp")), 1u);

        // The journal holds the new names in their places.
        restartProgram();
        detectors(false, false);
        start();
        ASSERT_EQ(store.size(), 3u) << log();
        EXPECT_EQ(store.pathAt(1), dir.file("in/b-final"));
        EXPECT_EQ(store.pathAt(2), dir.file("in/d"));
        monitor->stop();
    }
}

// The temporary names come from the options file, the usual ones by
// default.
TEST_F(MonitorArrivalTest, TemporaryNamesAreAnOption)
{
    EXPECT_EQ(temporaryNamePatterns(" *.partial ;; x?~ ;"), (std::vector<std::string> { "*.partial", "x?~" }));
    monitor->start();
    for (const char* name : { ".a.txt.Q1w2E3", "b.part", "c.crdownload", "d.tmp", "e~", ".kirvo-copy-AbC123" })
        EXPECT_TRUE(monitor->isTemporary(dir.file("in/") + name)) << name;
    for (const char* name : { "a.txt", ".a.txt", "b.part.txt", "tmp", ".bashrc" })
        EXPECT_FALSE(monitor->isTemporary(dir.file("in/") + name)) << name;
    monitor->stop();
    options.setText(Option::TemporaryNames, "*.partial");
    monitor->start();
    EXPECT_TRUE(monitor->isTemporary(dir.file("in/b.partial")));
    EXPECT_FALSE(monitor->isTemporary(dir.file("in/b.part")));
    monitor->stop();
}

// What rsync, mv and a browser do, with shell notifications only and a copy
// row: each file is handled once under its final name, never under a
// temporary one, and nothing fails.
TEST_F(MonitorArrivalTest, RsyncAndARenamedDownloadAreHandledOnceUnderTheirFinalNames)
{
    const QString rsync = QStandardPaths::findExecutable("rsync");
    if (rsync.isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/install-deps.sh installs it)";
    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in") });
    detectors(false, true);
    setRows({ fileRow("FileCopy", dir.file("out"), false) });
    setOption(Option::ActAtOnce, true);
    setOption(Option::WorkThroughQueue, true);
    start();

    std::filesystem::create_directories(dir.file("source"));
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("r" + std::to_string(i) + ".dat");
        writeFile(dir.file("source/" + names.back()), std::string(20000 + i, 'r'));
    }
    QProcess copy;
    copy.start(rsync, { "-a", QString::fromStdString(dir.file("source/")), QString::fromStdString(dir.file("in/")) });
    ASSERT_TRUE(copy.waitForFinished(20000));
    ASSERT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();

    std::filesystem::create_directories(dir.file("moved"));
    for (int i = 0; i < 3; ++i) {
        names.push_back("m" + std::to_string(i));
        writeFile(dir.file("moved/" + names.back()), "m");
        std::filesystem::rename(dir.file("moved/" + names.back()), dir.file("in/" + names.back()));
    }
    writeFile(dir.file("in/page.html.part"), "downloaded");
    std::filesystem::rename(dir.file("in/page.html.part"), dir.file("in/page.html"));
    names.push_back("page.html");

    EXPECT_TRUE(pollUntil(
        [&] {
            return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return fileExists(dir.file("out/" + name)); })
                && store.size() == 0 && !monitor->actionsRunning();
        },
        10000))
        << log();
    settle();
    for (const std::string& name : names)
        EXPECT_EQ(headers(dir.file("in/" + name)), 1u) << name;
    EXPECT_EQ(count("ERROR"), 0u) << log();
    EXPECT_EQ(count(" : FILE : " + dir.file("in/.")), 0u) << "no temporary name is acted on";
    EXPECT_EQ(count(".part\n"), 1u) << "the download's rename is logged, not acted on";
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A folder missing at the start is said once, and watched and scanned when
// it appears; as the only, shell-watched folder too.
TEST_F(MonitorArrivalTest, AFolderMadeAfterTheStartIsWatchedOnceItAppears)
{
    const std::string later = dir.file("later");
    for (const bool alone : { false, true }) {
        SCOPED_TRACE(alone ? "the only folder" : "beside another");
        restartProgram();
        std::filesystem::remove_all(later);
        settings.setList(SettingsHost::List::MonitoredDirectories,
            alone ? std::vector<std::string> { later } : std::vector<std::string> { dir.file("in"), later });
        detectors(!alone, true);
        start();
        EXPECT_EQ(count(later + " does not exist yet; watching for it\n"), 1u) << log();
        tick();
        EXPECT_EQ(count("Monitored directory is gone"), 0u);
        EXPECT_EQ(count("Cannot watch"), 0u) << "said once, not once more by the shell component";
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();

        std::filesystem::create_directory(later);
        writeFile(later + "/early", "e");
        tick();
        EXPECT_EQ(count("Monitored directory has appeared, watching it : " + later + "\n"), 1u) << log();
        EXPECT_TRUE(queued().contains(later + "/early")) << log();
        writeFile(later + "/after", "a");
        EXPECT_TRUE(pollUntil([&] { return queued().contains(later + "/after"); }, 2000)) << log();
        EXPECT_EQ(count("does not exist yet"), 1u);
        monitor->stop();
    }
}

// Copy rows from A to B and from B to A run once per file: what a row wrote
// into a monitored folder is skipped with a line, by every detector, until
// it changes.
TEST_F(MonitorArrivalTest, WhatARowWroteIsNotQueuedAgainUntilItChanges)
{
    detectors(true, true);
    setRows({ fileRow("FileCopy", dir.file("in2"), false), fileRow("FileCopy", dir.file("in"), false),
        fileRow("FileMove", dir.file("in3"), false) });
    setOption(Option::ActAtOnce, true);
    start();
    writeFile(dir.file("in/f"), "payload");
    EXPECT_TRUE(pollUntil([&] { return fileExists(dir.file("in3/f")) && !monitor->actionsRunning(); }, 5000)) << log();
    for (int i = 0; i < 3; ++i) {
        settle();
        tick();
    }
    EXPECT_EQ(store.size(), 0u) << log();
    EXPECT_EQ(headers(dir.file("in/f")), 1u) << log();
    EXPECT_EQ(headers(dir.file("in2/f")), 0u) << log();
    EXPECT_EQ(headers(dir.file("in3/f")), 0u) << log();
    EXPECT_EQ(count("Written by an action of this run, not queued as new : " + dir.file("in2/f") + "\n"), 1u) << log();
    EXPECT_EQ(count("Written by an action of this run, not queued as new : " + dir.file("in3/f") + "\n"), 1u) << log();

    // Changed afterwards, it is new as usual.
    setRows({});
    writeFile(dir.file("in2/f"), "changed by someone");
    EXPECT_TRUE(pollUntil([&] { return headers(dir.file("in2/f")) == 1; }, 3000)) << log();
}

} // namespace

namespace {

// A file whose list runs and that is renamed meanwhile (by the list's own
// program, or by its writer) is not queued again under its new name, by any
// detector; a new file of that name later is.
TEST_F(MonitorArrivalTest, ARenameOfAFileWhoseListRunsQueuesNothing)
{
    detectors(true, true);
    setRows({ pauseRow(60, false) });
    start();
    monitor->scanner().setMonitorStart(fileTimeNow());
    writeFile(dir.file("in/report"), "x");
    ASSERT_TRUE(pollUntil([&] { return store.size() == 1; })) << log();
    monitor->tick();
    ASSERT_TRUE(pollUntil([&] { return count("Action --> PAUSE") == 1; })) << log();
    ASSERT_EQ(store.size(), 0u);

    std::filesystem::rename(dir.file("in/report"), dir.file("in/report-renamed"));
    settle();
    monitor->ScanPass();
    settle();
    EXPECT_EQ(store.size(), 0u) << log();
    monitor->stop();
}

// A second Start in the same program takes what is still queued like a
// journal read at start: entries of folders no longer monitored, and of
// files that are gone, are dropped with one line each.
TEST_F(MonitorArrivalTest, ASecondStartDropsWhatTheNewSettingsWouldNotQueue)
{
    detectors(true, false);
    start();
    for (const char* name : { "in/kept", "in/gone", "in2/elsewhere", "in2/elsewhere2" })
        writeFile(dir.file(name), "x");
    monitor->ScanPass();
    ASSERT_EQ(store.size(), 4u) << log();
    monitor->stop();

    std::filesystem::remove(dir.file("in/gone"));
    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in") });
    start();
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/kept") });
    EXPECT_EQ(count("Queued files that lie outside the monitored directories were dropped : 2\n"), 1u) << log();
    EXPECT_EQ(count("Queued files that are gone were dropped : 1\n"), 1u) << log();
    monitor->stop();

    // The journal let them go too.
    restartProgram();
    settings.setList(SettingsHost::List::MonitoredDirectories, { dir.file("in"), dir.file("in2") });
    detectors(false, false);
    start();
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/kept") }) << log();
}

} // namespace
