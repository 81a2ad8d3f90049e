/*
 * Drives the main form through its handlers to check its controls, timers, log file and message
 * boxes. The MainWindowTest fixture gives each form a fresh temp directory as its base path, where
 * the Config folder and Kirvo2.log live. ScriptedBoxes records every message box and returns
 * queued answers, so each test queues an answer before any step that asks the save question. In
 * place of ending the process, the form's endProgram hook only counts calls, so tests can end the
 * program and keep inspecting the form. Timers are stopped by hand in tests whose monitoring would
 * otherwise keep ticking.
 */
#include "core/settings/config_store.h"
#include "core/watch/Shellnotify.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/monitor.h"
#include "core/watch/new_file_queue.h"
#include "gui/kirvoUnit1.h"
#include "support/poll.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The default argument list holds only the program name, so monitoring does not start on its
    // own.
    std::unique_ptr<TForm1> makeForm(QStringList arguments = { "kirvo2" })
    {
        auto form = std::make_unique<TForm1>(dir.path() + "/", arguments);
        // Counting calls here lets a test end the program more than once and check each request.
        form->endProgram = [this] { ++ended; };
        return form;
    }

    // The directory is created before it is listed, so monitoring it can succeed.
    void addMonitoredDirectory(TForm1& form, const std::string& name)
    {
        std::filesystem::create_directories(dir.file(name));
        form.Mondirs->addItem(QString::fromStdString(dir.file(name)));
    }

    // Kirvo2.log sits directly in the base path, and each call rereads the whole file, so each
    // call sees what has been written up to that moment.
    std::string logFile() const { return readFile(dir.file("Kirvo2.log")); }

    TempDir dir;
    ScriptedBoxes boxes;
    int ended = 0;
};

TEST_F(MainWindowTest, StartsWithTheDesignState)
{
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), "Kirvo 2 - Vorlix");
    EXPECT_EQ(form->StatusBar1->currentMessage(), "Kirvo 2 Started");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(form->PageControl1->tabBar()->isVisible());
    const QStringList captions { "Main Task", "Process Action", "File Actions", "Start application", "Log",
        "Services" };
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(form->PageControl1->tabText(i), captions[i]);
    for (QWidget* panel : { static_cast<QWidget*>(form->dxContainer8), static_cast<QWidget*>(form->dxContainer16),
             static_cast<QWidget*>(form->dxConMail), static_cast<QWidget*>(form->Dxconexceptionprocess),
             static_cast<QWidget*>(form->dxContainer12) })
        EXPECT_TRUE(panel->isHidden()) << panel->objectName().toStdString();
    EXPECT_EQ(form->Dxconexceptionprocess->x(), 78);
    EXPECT_EQ(form->dxContainer16->x(), 78);
    EXPECT_FALSE(form->dxButton14->isEnabled());
    EXPECT_TRUE(form->dxButton18->isHidden());
    EXPECT_FALSE(form->dxCheckbox1->isEnabled());
    // A new log memo holds two empty lines, and a later test finds them at the head of the log
    // file.
    EXPECT_EQ(form->Loggen->toPlainText(), "\n\n");
    EXPECT_EQ(form->VLEDIT1->rowCount(), 1);
    // Building the form alone creates the Config folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Config")));
    EXPECT_EQ(form->PopupMenu1->actions().size(), 4);
    EXPECT_FALSE(form->N2->isEnabled());
    EXPECT_EQ(form->ExitKirvo21->text(), "Exit Kirvo2");
    EXPECT_EQ(form->RxTrayIcon1->toolTip(), "Kirvo 2");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainWindowTest, StartMonitorRefusesAnEmptyList)
{
    auto form = makeForm();
    // The save question comes before the list check, so its No is consumed first and the error box
    // comes second.
    boxes.answerNext(BoxAnswer::No); // the save question comes first
    form->dxButton1Click();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].caption, "Save task");
    EXPECT_EQ(boxes.shown()[0].text, "Save Changes ?");
    EXPECT_EQ(boxes.shown()[1].caption, "Nothing to monitor");
    EXPECT_EQ(boxes.shown()[1].text, "Choose at least one directory to monitor");
    EXPECT_EQ(boxes.shown()[1].icon, BoxIcon::Error);
    EXPECT_FALSE(form->Monitoring());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->dxButton1->isEnabled());
}

TEST_F(MainWindowTest, MonitoringOnAndOffSetsEveryControl)
{
    auto form = makeForm();
    addMonitoredDirectory(*form, "in");
    addMonitoredDirectory(*form, "second");
    form->dxContainer8->show();
    boxes.answerNext(BoxAnswer::Yes);
    form->dxButton1Click();

    EXPECT_TRUE(fileExists(dir.file("Config/KirvoDiff.lst"))) << "Yes saved the settings";
    EXPECT_TRUE(form->Monitoring());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_TRUE(form->Servicetimer->isActive());
    EXPECT_EQ(form->Servicetimer->interval(), 5000);
    for (QWidget* w : { static_cast<QWidget*>(form->dxButton20), static_cast<QWidget*>(form->dxButton29),
             static_cast<QWidget*>(form->dxButton46), static_cast<QWidget*>(form->dxButton47),
             static_cast<QWidget*>(form->Services), static_cast<QWidget*>(form->dxButton1),
             static_cast<QWidget*>(form->dxContainer10) })
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->dxButton14->isEnabled());
    EXPECT_TRUE(form->dxContainer8->isHidden());
    EXPECT_FALSE(form->dxButton18->isHidden());
    // Index 4 is the "Log" page in the caption list checked above.
    EXPECT_EQ(form->PageControl1->currentIndex(), 4);
    EXPECT_EQ(form->logmondirs->count(), 2);
    EXPECT_EQ(form->logmondirs->currentIndex(), 0);
    // With two directories listed, the status line, the shell notification path and the selected
    // logmondirs entry all take the first one.
    EXPECT_EQ(form->StatusBar1->currentMessage().toStdString(), "Monitoring : " + dir.file("in"));
    EXPECT_EQ(form->ShellNOTIFICATION1->Path(), dir.file("in"));
    EXPECT_TRUE(form->ShellNOTIFICATION1->Active());
    EXPECT_NE(form->scanner().MonitorStartStamp, 0);
    // Log lines have the form " : message" and end in CRLF.
    EXPECT_NE(logFile().find(" : Kirvo2 Monitor started\r\n"), std::string::npos);

    form->dxButton14Click();
    EXPECT_FALSE(form->Monitoring());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Servicetimer->isActive());
    EXPECT_FALSE(form->ShellNOTIFICATION1->Active());
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    for (QWidget* w : { static_cast<QWidget*>(form->dxButton20), static_cast<QWidget*>(form->dxButton29),
             static_cast<QWidget*>(form->dxButton46), static_cast<QWidget*>(form->dxButton47),
             static_cast<QWidget*>(form->Services), static_cast<QWidget*>(form->dxButton1),
             static_cast<QWidget*>(form->dxContainer10) })
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form->dxButton14->isEnabled());
    EXPECT_TRUE(form->dxButton18->isHidden());
    EXPECT_TRUE(form->dxContainer8->isHidden());
    // After the stop, the old status message stays and the off notice with the waiting count is
    // appended after "  |  ".
    EXPECT_EQ(form->StatusBar1->currentMessage().toStdString(),
        "Monitoring : " + dir.file("in") + "  |  Monitoring is off, 0 files waiting")
        << "the status line tells monitoring is off";
    EXPECT_NE(logFile().find(" : Kirvo2 Monitor stopped\r\n"), std::string::npos);
    // The file starts with exactly "\r\n\r\n", so the memo's two empty lines are written out
    // before the start and stop lines.
    EXPECT_EQ(logFile().rfind("\r\n\r\n", 0), 0u) << "the memo's two empty lines lead the file";
}

TEST_F(MainWindowTest, CenterPanelsFollowsTheWindowWidth)
{
    auto form = makeForm();
    // Each panel's x grows by half the change in window width, so going from 760 to 1000 adds 240
    // to the width and 120 to every x, for example 312 becoming 432.
    const struct {
        int width, actions, mail, filter;
    } cases[] = { { 760, 312, 204, 309 }, { 1000, 432, 324, 429 } };
    for (const auto& c : cases) {
        form->resize(c.width, form->height());
        form->CenterPanels();
        EXPECT_EQ(form->dxContainer8->x(), c.actions) << c.width;
        EXPECT_EQ(form->dxConMail->x(), c.mail) << c.width;
        EXPECT_EQ(form->Dxconexceptionprocess->x(), c.filter) << c.width;
    }
    // The panel is moved away by hand to tell the handler that recentres it apart from the one
    // that only shows it.
    form->Dxconexceptionprocess->move(10, form->Dxconexceptionprocess->y());
    form->URLLabel1Click();
    EXPECT_EQ(form->Dxconexceptionprocess->x(), 10) << "the links show the panel where it stands";
    form->dxButton46Click();
    // The loop left the window 1000 wide, so recentring puts the filter panel back at 429.
    EXPECT_EQ(form->Dxconexceptionprocess->x(), 429);
}

TEST_F(MainWindowTest, OuterSizeIsTheDesignSizeAndNoMaximiseIsAskedFor)
{
    auto form = makeForm();
    // The outer frame, not just the client area, must measure 760 by 470. The height is pinned by
    // equal minimum and maximum, and the maximise hint is removed.
    EXPECT_EQ(form->frameGeometry().size(), QSize(760, 470));
    EXPECT_EQ(form->minimumWidth(), 760);
    EXPECT_EQ(form->minimumHeight(), 470);
    EXPECT_EQ(form->maximumHeight(), 470);
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::CustomizeWindowHint));
    form->CenterPanels();
    EXPECT_EQ(form->dxContainer8->x(), 312);
    EXPECT_EQ(form->dxConMail->x(), 204);
    EXPECT_EQ(form->Dxconexceptionprocess->x(), 309);
}

TEST_F(MainWindowTest, ClosingWithoutATrayEndsLikeEndAfterTheSaveQuestion)
{
    auto form = makeForm();
    addMonitoredDirectory(*form, "in");
    form->show();
    boxes.answerNext(BoxAnswer::No);
    // close() returns false because the form ends the program through endProgram itself, after
    // asking the save question and logging the stop.
    EXPECT_FALSE(form->close()) << "the window ends the program itself";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Save task");
    EXPECT_EQ(ended, 1);
    EXPECT_NE(logFile().find("Kirvo2 Monitor stopped"), std::string::npos);

    boxes.clear();
    // Once the exit handler has run, a later close goes through without asking again.
    form->ExitKirvo21Click();
    EXPECT_TRUE(form->close()) << "a close on the way out is let through";
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainWindowTest, PageKeysDoNotTurnThePages)
{
    auto form = makeForm();
    addMonitoredDirectory(*form, "in");
    form->show();
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    ASSERT_EQ(form->PageControl1->currentIndex(), 4);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Tab, Qt::ControlModifier }, { Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier } };
    for (QWidget* target : { static_cast<QWidget*>(form->TabSheet5), static_cast<QWidget*>(form->logmondirs),
             static_cast<QWidget*>(form->Label13) })
        for (const auto& k : keys) {
            QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
            QApplication::sendEvent(target, &press);
            EXPECT_EQ(form->PageControl1->currentIndex(), 4) << target->objectName().toStdString() << " " << k.key;
        }
}

TEST_F(MainWindowTest, TrayClickTogglesTheWindowAndADoubleClickAddsNothing)
{
    auto form = makeForm();
    form->show();
    // The first Trigger hides the window, a double click must not count as a second toggle, and
    // the next Trigger brings it back.
    emit form->RxTrayIcon1->activated(QSystemTrayIcon::Trigger);
    // Without a tray the window is minimised instead of hidden.
    EXPECT_TRUE(form->isMinimized() || form->isHidden());
    emit form->RxTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isMinimized() || form->isHidden());
    emit form->RxTrayIcon1->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form->isVisible() && !form->isMinimized());
}

// Started with MONITOR, the window hides once, at the first tick after the
// start; showing it again (restore, tray click, "Show") keeps it shown and
// never starts monitoring again.
TEST_F(MainWindowTest, ShowingTheWindowAgainNeverStartsMonitoringAgain)
{
    // A first form saves one monitored directory and is destroyed, so the forms created later load
    // it from Config.
    auto first = makeForm();
    addMonitoredDirectory(*first, "in");
    first->SaveAllSettings();
    first.reset();

    // Counts each occurrence of the start line in the current log file, searching again from one
    // past the last match.
    const auto starts = [this] {
        const std::string log = logFile();
        std::size_t count = 0;
        for (std::size_t at = log.find("Kirvo2 Monitor started"); at != std::string::npos;
             at = log.find("Kirvo2 Monitor started", at + 1))
            ++count;
        return count;
    };
    const auto shown = [](const TForm1& form) { return form.isVisible() && !form.isMinimized(); };
    const struct {
        const char* how;
        std::function<void(TForm1&)> show;
    } ways[] = {
        { "restore", [](TForm1& form) { form.showNormal(); } },
        { "tray click", [](TForm1& form) { emit form.RxTrayIcon1->activated(QSystemTrayIcon::Trigger); } },
        { "Show", [](TForm1& form) { form.Show1->trigger(); } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // The log is deleted before each way of showing, so every round counts its own starts from
        // zero.
        std::filesystem::remove(dir.file("Kirvo2.log"));
        auto form = makeForm({ "kirvo2", "MONITOR" });
        // Monitoring starts on this first showing, even though the window is minimised.
        form->showMinimized();
        ASSERT_TRUE(form->Monitoring());
        EXPECT_EQ(starts(), 1u) << "the first showing, minimised, starts monitoring";
        // Timer1Timer is called directly, so the test does not depend on the one-second timer
        // firing.
        form->Timer1Timer();
        EXPECT_FALSE(shown(*form)) << "the first tick hides the window";

        way.show(*form);
        EXPECT_TRUE(shown(*form));
        form->Timer1Timer();
        form->Timer1Timer();
        EXPECT_TRUE(shown(*form)) << "later ticks leave it shown";
        // A second round of hiding and showing changes nothing either.
        form->Hide1Click();
        // After Hide1Click, showing the window the same way and ticking again must leave it shown.
        way.show(*form);
        form->Timer1Timer();
        EXPECT_TRUE(shown(*form));
        EXPECT_EQ(starts(), 1u) << logFile();
        EXPECT_TRUE(boxes.shown().empty()) << "no save question";

        // A later run's first tick hides nothing.
        form->dxButton14Click();
        // Stopping and starting again gives a second start line, and this new run's first tick
        // must not hide the window.
        form->dxButton1Click();
        form->Timer1Timer();
        EXPECT_TRUE(shown(*form));
        EXPECT_EQ(starts(), 2u);
        // The real timer is stopped so that no tick from this form fires while the next round
        // runs.
        form->Timer1->stop();
        boxes.clear();
    }

    // Shown by the user before the first tick: the tick leaves it shown.
    auto form = makeForm({ "kirvo2", "monitor" });
    // The argument is lower case here and mixed case in the next test, so MONITOR is matched
    // without regard to case.
    form->showMinimized();
    ASSERT_TRUE(form->Monitoring());
    // If the user shows the window before the first tick, that tick leaves it shown.
    form->Show1Click();
    form->Timer1Timer();
    EXPECT_TRUE(shown(*form));
    form->Timer1->stop();
}

TEST_F(MainWindowTest, NavigationReachesEveryPageAndPanel)
{
    auto form = makeForm();
    form->dxButton45Click();
    EXPECT_FALSE(form->dxContainer8->isHidden());
    form->dxButton22Click();
    EXPECT_TRUE(form->dxContainer8->isHidden());
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    form->AddaAction1Click();
    form->dxButton21Click();
    EXPECT_EQ(form->PageControl1->currentIndex(), 2);
    form->AddaAction1Click();
    form->dxButton23Click();
    EXPECT_EQ(form->PageControl1->currentIndex(), 3);
    form->dxButton29Click();
    EXPECT_FALSE(form->dxConMail->isHidden());
    form->dxButton35->click(); // Close of the page: back to MAIN, mail panel hidden
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(form->dxConMail->isHidden());
    form->ServicesClick();
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
    form->dxButton47Click();
    EXPECT_FALSE(form->dxContainer16->isHidden());
    form->dxToolButton4->click();
    EXPECT_TRUE(form->dxContainer16->isHidden());
    form->dxButton37Click();
    EXPECT_FALSE(form->dxContainer12->isHidden());
    EXPECT_EQ(form->dxContainer12->x(), 0);
    form->dxToolButton2->click();
    EXPECT_TRUE(form->dxContainer12->isHidden());
}

TEST_F(MainWindowTest, MonitorArgumentStartsMonitoringAndTheFirstTickHidesTheWindow)
{
    auto first = makeForm();
    addMonitoredDirectory(*first, "in");
    first->SaveAllSettings();
    first.reset();

    auto form = makeForm({ "kirvo2", "mOnItOr" });
    ASSERT_EQ(form->Mondirs->count(), 1);
    form->show();
    EXPECT_TRUE(form->Monitoring());
    // No box appears, because the settings already saved leave no save question to ask.
    EXPECT_TRUE(boxes.shown().empty()) << "saved settings ask nothing";
    form->Timer1Timer();
    // Without a system tray the window is minimised instead of hidden.
    EXPECT_TRUE(form->isMinimized() || form->isHidden());
    EXPECT_TRUE(form->Timer1->isActive());
}

// The start stamp is taken before the start line: a log that cannot be
// written must not leave an older stamp that makes old files new.
TEST_F(MainWindowTest, StartStampIsTakenEvenWhenTheStartLineFails)
{
    auto form = makeForm();
    addMonitoredDirectory(*form, "in");
    std::filesystem::remove(dir.file("Kirvo2.log"));
    // A directory now sits at the log file's path, so every write to the log fails.
    std::filesystem::create_directory(dir.file("Kirvo2.log"));
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    EXPECT_TRUE(form->Monitoring()) << "a log that cannot be written stops nothing";
    // The stamp is still set, because it is taken before the start line that fails to be written.
    EXPECT_GT(form->scanner().MonitorStartStamp, 0);
    // The failure box arrives some time after the start, so the test polls for it.
    ASSERT_TRUE(pollUntil([&] { return boxes.shown().size() >= 2u; })) << "the failure is shown";
    // This wait never succeeds and only lets time pass, so a second failure box would have the
    // chance to appear before the count is checked.
    pollUntil([] { return false; }, 100);
    ASSERT_EQ(boxes.shown().size(), 2u) << "the failure is shown once";
    EXPECT_NE(boxes.shown()[1].text.find("Kirvo2.log"), std::string::npos) << boxes.shown()[1].text;
    form->Timer1->stop();
}

TEST_F(MainWindowTest, NoTickAfterStopMonitorAndErrorsKeepMonitoringGoing)
{
    auto form = makeForm();
    addMonitoredDirectory(*form, "in");
    form->dxCheckbox3->setChecked(false);
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    ASSERT_TRUE(form->Monitoring());

    // A tick whose action list pauses while the user stops monitoring.
    writeFile(dir.file("in/a.txt"), "a");
    // The action list is replaced by a single row that pauses 30 seconds, so the tick is still
    // busy when the user stops monitoring.
    form->setActionRowLines({ "PAUSE/30/PauseAdd/0=Pause 30 Secs " });
    form->newFileQueue().QueueNewFile("NEW FILE", dir.file("in/a.txt"), dir.file("in/a.txt"));
    form->Timer1Timer();
    // The pause runs while the test goes on, and the log line shows the pause has begun before
    // Stop is pressed.
    ASSERT_TRUE(pollUntil([&] { return logFile().find("Action --> PAUSE   30Secs") != std::string::npos; }));
    form->dxButton14Click();
    EXPECT_FALSE(form->Monitoring());
    EXPECT_FALSE(form->Timer1->isActive()) << "no tick after Stop Monitor";
    // Stop must end the 30-second pause within one second, and the file being worked on stays
    // first in the queue.
    EXPECT_TRUE(pollUntil([&] { return !form->monitor().actionsRunning(); }, 1000)) << "Stop ends the pause";
    EXPECT_EQ(form->firstQueuedPath(), dir.file("in/a.txt")) << "the interrupted file stays queued";

    // A list that fails shows the error and monitoring goes on.
    boxes.clear();
    // Restarting asks the save question again, so No is queued again.
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    // The pause value "x" is not a number; the error box shows it in upper case, and both
    // monitoring and Timer1 keep running.
    form->setActionRowLines({ "PAUSE/x/RealPause/0=Pause" });
    form->Timer1Timer();
    ASSERT_TRUE(pollUntil([&] { return boxes.shown().size() > 1; }));
    EXPECT_EQ(boxes.shown().back().text, "'X' is not a valid integer value");
    EXPECT_TRUE(form->Monitoring());
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(MainWindowTest, HideAndEndAskTheSaveQuestionTrayExitDoesNot)
{
    auto form = makeForm();
    form->show();
    // dxButton25 asks the save question and then hides or minimises the window, while Hide1Click
    // from the tray menu asks nothing.
    boxes.answerNext(BoxAnswer::No);
    form->dxButton25Click();
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(form->isMinimized() || form->isHidden());

    boxes.clear();
    form->Hide1Click();
    EXPECT_TRUE(boxes.shown().empty());

    boxes.answerNext(BoxAnswer::No);
    // dxButton24 asks the question and ends the program. Answering No leaves KirvoDiff.lst
    // unwritten, yet the stop line is still logged.
    form->dxButton24Click();
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(fileExists(dir.file("Config/KirvoDiff.lst"))) << "No writes nothing";
    EXPECT_NE(logFile().find("Kirvo2 Monitor stopped"), std::string::npos);

    boxes.clear();
    // The tray's Exit ends the program without any question.
    form->ExitKirvo21Click();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(ended, 2);
}

TEST_F(MainWindowTest, LoadingErrorIsShownAndTheWindowStillComesUp)
{
    std::filesystem::create_directory(dir.file("Config"));
    writeFile(dir.file("Config/KirvoTask.lst"), "=\r\n");
    writeFile(dir.file("Config/KirvoDiff.lst"), "-1\r\nnope\r\n-1\r\n");
    auto form = makeForm();
    // Building the form shows exactly one box, and the form is still created.
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& text = boxes.shown()[0].text;
    // The message names the bad value, its line number and the quoted file path, then says where
    // the files were kept.
    EXPECT_EQ(text.rfind("'nope' is not a valid boolean value (line 2 of \"" + dir.file("Config/KirvoDiff.lst")
                      + "\")\nThe settings files as they were are kept in \"",
                  0),
        0u)
        << text;
    EXPECT_TRUE(form->dxCheckbox1->isChecked());

    // The files are kept before anything could replace them, and the error
    // is in the log as well.
    const std::string backup = form->configStore().backupDirectory();
    EXPECT_EQ(readFile(backup + "KirvoDiff.lst"), "-1\r\nnope\r\n-1\r\n");
    EXPECT_EQ(readFile(backup + "KirvoTask.lst"), "=\r\n");
    EXPECT_NE(logFile().find("'nope' is not a valid boolean value"), std::string::npos);
}

// "Clear Log" leaves nothing: the lines of the last moments, which wait to
// be shown and to be written with the next ones, go too, and the file holds
// only what was logged after it.
TEST_F(MainWindowTest, ClearLogLeavesNoLineBehind)
{
    auto form = makeForm();
    form->AddToLog("before");
    // A burst of lines is batched, so some are neither shown nor written when Clear Log runs.
    for (int i = 0; i < 100; ++i)
        form->AddToLog("burst " + std::to_string(i)); // shown and written a moment later
    // Clear Log must also drop the batched lines, or they would appear after "after" in the memo
    // or the file.
    form->dxButton18Click();
    EXPECT_TRUE(form->Loggen->toPlainText().isEmpty());
    form->AddToLog("after");
    // flushLog forces the pending write, and the poll then waits until the memo shows the line.
    form->monitor().flushLog();
    ASSERT_TRUE(pollUntil([&] { return form->Loggen->toPlainText().contains(QStringLiteral("after")); }));
    QCoreApplication::processEvents();
    const QString shown = form->Loggen->toPlainText();
    EXPECT_FALSE(shown.contains(QStringLiteral("burst"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("before"))) << shown.toStdString();
    const std::string file = logFile();
    EXPECT_EQ(file.find("burst"), std::string::npos) << file;
    EXPECT_EQ(file.find("before"), std::string::npos) << file;
    // Exactly one newline shows that the file holds only the "after" line, without even the memo's
    // two leading empty lines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    EXPECT_NE(file.find(" : after\r\n"), std::string::npos) << file;
}

TEST_F(MainWindowTest, DirectoryChooserStartsWithNothingChosenAndShowsTheChoice)
{
    auto form = makeForm();
    // The chooser opens with no current index and an empty path, so adding at once adds nothing.
    form->dxButton37Click();
    EXPECT_FALSE(form->ShellTreeView1->currentIndex().isValid());
    EXPECT_TRUE(form->ChooserPath->text().isEmpty());
    EXPECT_TRUE(form->ShellTreeView1->rootIsDecorated()) << "top-level folders show their expand arrows";
    form->dxButton39Click();
    EXPECT_EQ(form->Mondirs->count(), 0) << "nothing chosen, nothing added";

    std::filesystem::create_directory(dir.file("pick"));
    auto* model = qobject_cast<QFileSystemModel*>(form->ShellTreeView1->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex pick = model->index(QString::fromStdString(dir.file("pick")));
    // Looking up the index for the new folder through the model also confirms that its decoration
    // icon is set.
    EXPECT_FALSE(model->data(pick, Qt::DecorationRole).value<QIcon>().isNull()) << "folders have an icon";
    form->dxButton37Click();
    form->ShellTreeView1->setCurrentIndex(pick);
    // The tooltip holds the full path of the chosen folder, while the text is only required to be
    // non-empty.
    EXPECT_EQ(form->ChooserPath->toolTip().toStdString(), dir.file("pick"));
    EXPECT_FALSE(form->ChooserPath->text().isEmpty());
}

TEST_F(MainWindowTest, DirectoryChooserAddsExistingFoldersAndRemoveDeletesTheSelection)
{
    auto form = makeForm();
    std::filesystem::create_directory(dir.file("pick"));
    auto* model = qobject_cast<QFileSystemModel*>(form->ShellTreeView1->model());
    ASSERT_NE(model, nullptr);
    // The same folder is added twice, and each add hides the chooser panel again.
    for (int i = 0; i < 2; ++i) {
        form->dxButton37Click();
        form->ShellTreeView1->setCurrentIndex(model->index(QString::fromStdString(dir.file("pick"))));
        form->dxButton39Click();
        EXPECT_TRUE(form->dxContainer12->isHidden());
    }
    ASSERT_EQ(form->Mondirs->count(), 2) << "the same folder twice is listed twice";
    EXPECT_EQ(form->Mondirs->item(0)->text().toStdString(), dir.file("pick"));
    // With no row selected, remove leaves both entries; once row 1 is selected, remove deletes
    // just that row.
    form->dxButton43Click();
    EXPECT_EQ(form->Mondirs->count(), 2) << "no selection, nothing removed";
    form->Mondirs->setCurrentRow(1);
    form->dxButton43Click();
    EXPECT_EQ(form->Mondirs->count(), 1);
}

} // namespace
