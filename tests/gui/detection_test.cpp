#include "core/actions/action_row.h"
#include "core/settings/options_file.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/new_file_queue.h"
#include "gui/kirvoUnit1.h"
#include "platform/change_notifier.h"
#include "platform/fd_io.h"
#include "support/poll.h"
#include "support/scripted_boxes.h"
#include "support/sysctl_override.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>

namespace {

class DetectionTest : public ::testing::Test {
protected:
    DetectionTest()
    {
        std::filesystem::create_directory(dir.file("in"));
        form.Mondirs->addItem(QString::fromStdString(dir.file("in")));
        boxes.answerNext(BoxAnswer::No);
    }

    // The paths in the queue, each as often as it is queued.
    std::multiset<std::string> queued()
    {
        std::multiset<std::string> paths;
        for (std::size_t i = 0; i < form.newFileQueue().size(); ++i)
            paths.insert(form.ListBox2->item(static_cast<int>(i))->text().section(';', 1, 1).toStdString());
        return paths;
    }

    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form { dir.path() + "/", { "kirvo2" } };
};

TEST_F(DetectionTest, BothDetectorsQueueAFileOnceWithTheirOwnLines)
{
    form.dxButton1Click();
    form.Timer1->stop(); // nothing takes entries off while the test looks
    form.scanner().MonitorStartStamp = 0;
    const std::string file = dir.file("in/report.txt");
    writeFile(file, "x");
    ASSERT_TRUE(pollUntil([&] { return form.newFileQueue().size() == 1; }));
    form.ScanPass();
    EXPECT_EQ(queued(), std::multiset<std::string> { file });
    EXPECT_EQ(form.ListBox2->item(0)->text().toStdString(), "New File;" + file + ";" + dir.file("in/"));
    const std::string log = form.Loggen->toPlainText().toStdString();
    EXPECT_NE(log.find(" : Shell Activety -> File Created -> " + file + "\n"), std::string::npos);
    EXPECT_NE(log.find(" : New file in query --> " + file + "\\" + dir.file("in/") + "\n"), std::string::npos);
    EXPECT_EQ(log.find("New file in query"), log.rfind("New file in query")) << "one line only";
}

// With only shell notifications on, a burst that overflows the kernel's
// queue loses no file: the overflow is logged and every monitored folder is
// scanned at once, and every file is queued exactly once.
TEST_F(DetectionTest, OverflowWithTheScannerOffStillQueuesEveryFileOnce)
{
    form.dxCheckbox3->setChecked(false);
    form.dxCheckbox4->setChecked(true);
    form.dxCheckbox1->setChecked(true);
    {
        // The queue's size is fixed when the watch is made.
        SysctlOverride small("/proc/sys/fs/inotify/max_queued_events", "16");
        if (!small.written())
            GTEST_SKIP() << "the inotify queue size cannot be changed here";
        form.dxButton1Click();
    }
    form.Timer1->stop();
    // Files of the start's own two-second step are not newer than it.
    form.scanner().MonitorStartStamp = 0;
    std::set<std::string> files;
    for (int i = 0; i < 2000; ++i) {
        const std::string file = dir.file("in/f" + std::to_string(i));
        files.insert(file);
        writeFile(file, "");
    }
    ASSERT_TRUE(pollUntil([&] { return form.newFileQueue().size() == files.size(); }, 20000))
        << form.newFileQueue().size();
    pollUntil([] { return false; }, 200); // late reports must not queue again
    const std::multiset<std::string> paths = queued();
    EXPECT_EQ(paths.size(), files.size());
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), files);
    EXPECT_NE(form.Loggen->toPlainText().toStdString().find("were lost; scanning the monitored directories"),
        std::string::npos);
}

// The same through the notifier's fault seam, on any machine.
TEST_F(DetectionTest, LostReportsFromTheSeamStartAScanPass)
{
    form.dxCheckbox3->setChecked(false);
    form.dxCheckbox4->setChecked(true);
    form.dxCheckbox1->setChecked(false); // nothing queued but by the scan
    form.dxButton1Click();
    form.Timer1->stop();
    form.scanner().MonitorStartStamp = 0;
    setChangeNotifierFaults({ .overflowOnNextRead = true });
    for (int i = 0; i < 50; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "");
    const bool queuedAll = pollUntil([&] { return form.newFileQueue().size() == 50; });
    setChangeNotifierFaults({});
    EXPECT_TRUE(queuedAll) << form.newFileQueue().size();
}

// A monitored folder deleted and made again, or renamed away and back, is
// logged and watched again; what arrived meanwhile is found.
TEST_F(DetectionTest, VanishedFolderIsLoggedAndWatchedAgainWhenBack)
{
    form.dxCheckbox3->setChecked(false);
    form.dxCheckbox4->setChecked(true);
    form.dxCheckbox1->setChecked(true);
    form.dxButton1Click();
    form.Timer1->stop();
    form.scanner().MonitorStartStamp = 0;
    const std::string in = dir.file("in");
    const auto log = [&] { return form.Loggen->toPlainText().toStdString(); };

    std::filesystem::remove_all(in);
    form.Timer1Timer();
    form.Timer1->stop();
    EXPECT_NE(log().find("Monitored directory is gone : " + in), std::string::npos);
    std::filesystem::create_directory(in);
    writeFile(in + "/while-away", "");
    form.Timer1Timer();
    form.Timer1->stop();
    EXPECT_NE(log().find("Monitored directory is back, watching it again : " + in), std::string::npos);
    EXPECT_EQ(queued(), std::multiset<std::string> { in + "/while-away" });
    writeFile(in + "/after", "");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(in + "/after"); }));

    // Away and back between two ticks: no tick saw it gone, but its watch
    // was lost all the same.
    std::filesystem::rename(in, dir.file("elsewhere"));
    std::filesystem::rename(dir.file("elsewhere"), in);
    pollUntil([] { return false; }, 100);
    form.Timer1Timer();
    form.Timer1->stop();
    writeFile(in + "/after-rename", "");
    EXPECT_TRUE(pollUntil([&] { return queued().contains(in + "/after-rename"); }));
}

// Only regular files are queued, by name exactly as it stands; a file that
// another process still writes waits behind the others, and a move row then
// carries it whole.
TEST_F(DetectionTest, SpecialFilesStayOutAndAFileBeingWrittenWaits)
{
    std::filesystem::create_directory(dir.file("out"));
    form.dxCheckbox4->setChecked(true);
    form.dxCheckbox1->setChecked(true);
    const ActionRowText row = fileRow("FileMove", dir.file("out"), false);
    form.insertActionRow(row.key, row.display);
    form.dxButton1Click();
    form.Timer1->stop();
    form.scanner().MonitorStartStamp = 0;

    ASSERT_EQ(::mkfifo(dir.file("in/fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("in/zero"));
    UniqueFd writer = openFile(dir.file("in/Report.txt"), O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writeAll(writer.get(), std::string("first half ")), 0);
    writeFile(dir.file("in/REPORT.TXT"), "other file");
    ASSERT_TRUE(pollUntil([&] { return form.newFileQueue().size() == 2; }));
    form.ScanPass();
    EXPECT_EQ(queued(), (std::multiset<std::string> { dir.file("in/Report.txt"), dir.file("in/REPORT.TXT") }));

    form.Timer1Timer();
    form.Timer1->stop();
    EXPECT_EQ(readFile(dir.file("out/REPORT.TXT")), "other file");
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/Report.txt") });
    form.Timer1Timer();
    form.Timer1->stop();
    const std::string waitLine = "File is still being written, waiting : " + dir.file("in/Report.txt");
    const std::string log = form.Loggen->toPlainText().toStdString();
    EXPECT_EQ(log.find(waitLine), log.rfind(waitLine)) << "logged once";
    EXPECT_NE(log.find(waitLine), std::string::npos);

    ASSERT_EQ(writeAll(writer.get(), std::string("second half")), 0);
    writer.reset();
    form.Timer1Timer();
    form.Timer1->stop();
    EXPECT_EQ(readFile(dir.file("out/Report.txt")), "first half second half");
    EXPECT_FALSE(std::filesystem::exists(dir.file("in/Report.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/fifo")));
}

} // namespace

namespace {

// The two queue options of the Options panel and the status line, from the
// real window.
TEST_F(DetectionTest, WholeQueueOnATickAndEachFileOnlyOnce)
{
    std::filesystem::create_directory(dir.file("out"));
    form.dxCheckbox4->setChecked(false);
    form.dxCheckbox3->setChecked(true);
    const ActionRowText row = fileRow("FileCopy", dir.file("out"), false);
    form.insertActionRow(row.key, row.display);
    form.dxButton1Click();
    form.Timer1->stop();
    form.scanner().MonitorStartStamp = 0;
    for (int i = 0; i < 5; ++i)
        writeFile(dir.file("in/f" + std::to_string(i)), "x");

    form.ScanPass();
    ASSERT_EQ(form.newFileQueue().size(), 5u);
    form.runNextReadyFileForTest();
    EXPECT_EQ(form.newFileQueue().size(), 4u) << "one file per tick by default";
    form.OptWorkThroughQueue->click();
    EXPECT_TRUE(form.options().flag(Option::WorkThroughQueue, false));
    form.runNextReadyFileForTest();
    EXPECT_EQ(form.newFileQueue().size(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/f4")));

    // Without the option the scanner queues every file again; with it only
    // files that changed.
    form.ScanPass();
    EXPECT_EQ(form.newFileQueue().size(), 5u);
    form.runNextReadyFileForTest();
    form.OptEachFileOnce->click();
    form.ScanPass();
    EXPECT_EQ(form.newFileQueue().size(), 0u);
    std::filesystem::last_write_time(
        dir.file("in/f2"), std::filesystem::last_write_time(dir.file("in/f2")) + std::chrono::seconds(4));
    form.ScanPass();
    EXPECT_EQ(queued(), std::multiset<std::string> { dir.file("in/f2") });

    form.Timer1Timer();
    form.Timer1->stop();
    EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(),
        "Monitoring : " + dir.file("in") + "  |  Monitoring 1 folder: scanner, 0 files waiting");
}

} // namespace

namespace {

// With "Act as soon as a file is complete" a file is handled the moment its
// writer closes it, with no tick at all; one still open waits for that.
TEST_F(DetectionTest, ActAtOnceHandlesACompleteFileWithoutATick)
{
    std::filesystem::create_directory(dir.file("out"));
    form.dxCheckbox3->setChecked(false);
    form.dxCheckbox4->setChecked(true);
    form.dxCheckbox1->setChecked(true);
    form.OptActAtOnce->click();
    EXPECT_TRUE(form.options().flag(Option::ActAtOnce, false));
    const ActionRowText row = fileRow("FileCopy", dir.file("out"), false);
    form.insertActionRow(row.key, row.display);
    form.dxButton1Click();
    form.Timer1->stop(); // no tick: only acting at once can copy

    writeFile(dir.file("in/quick"), "done");
    EXPECT_TRUE(pollUntil([&] { return readFile(dir.file("out/quick")) == "done"; }, 3000));

    UniqueFd writer = openFile(dir.file("in/slow"), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(writeAll(writer.get(), std::string("first ")), 0);
    pollUntil([] { return false; }, 300);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/slow")));
    ASSERT_EQ(writeAll(writer.get(), std::string("second")), 0);
    writer.reset();
    // The writer closed it; the next tick or the next queued file picks it
    // up when it waited longer than acting at once looks.
    writeFile(dir.file("in/next"), "n");
    EXPECT_TRUE(pollUntil([&] { return readFile(dir.file("out/slow")) == "first second"; }, 3000));
    EXPECT_FALSE(form.Timer1->isActive());
}

} // namespace
