/*
 * Tests the process grid TggProcessViewer, the Choose Process dialog TForm3, the Browse dialog
 * TForm2, and the main-window buttons that open these dialogs and copy their results into fields.
 * ChildProcess provides known PIDs to look for in the grid. setProcFolder points the grid at a
 * missing folder or a hand-built proc tree to exercise the error and fallback listings. Modal
 * dialogs are driven from inside exec() by onceShown, which must be armed before the call that
 * opens the dialog. clickFolder and clickFile then click the Browse dialog's tree and list as a
 * user would. DialogCallersTest combines both to check which field each button fills and how
 * picked programs are quoted, cut or run.
 */
#include "common/text_helpers.h"
#include "core/actions/action_row.h"
#include "core/processes/process_model.h"
#include "gui/kirvoUnit1.h"
#include "gui/processes/ggProcessViewer.h"
#include "gui/processes/kirvoUnit2.h"
#include "gui/processes/kirvoUnit3.h"
#include "platform/process_control.h"
#include "support/child_process.h"
#include "support/poll.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

// Shorthand used by the assertions below to compare Qt text with std::string values.
std::string str(const QString& text)
{
    return text.toStdString();
}

// Scans the pcPID column for the row whose text parses to `pid`, skipping rows without a cell. It
// returns -1 when no row matches, for example after the process ended and the grid was refreshed.
int rowOfPid(const QTableWidget& grid, pid_t pid)
{
    for (int row = 0; row < grid.rowCount(); ++row)
        if (const QTableWidgetItem* cell = grid.item(row, pcPID); cell && cell->text().toInt() == pid)
            return row;
    return -1;
}

// Runs `act` once `dialog` is on screen, from inside its modal loop.
void onceShown(QDialog& dialog, std::function<void()> act)
{
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&dialog, timer, act] {
        if (!dialog.isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(5);
}

// Clicks the folder at `path` in the Browse dialog's tree, as the user does
// once it is unfolded.
void clickFolder(TForm2& dialog, const std::string& path)
{
    // The index exists only once QFileSystemModel has loaded the path. scrollTo unfolds the
    // parents, and the poll waits until the row has a valid on-screen rectangle, because loading
    // happens in the background. A failed ASSERT here returns only from this helper.
    auto* tree = dialog.findChild<QTreeView*>("ShellTreeView1");
    const auto* model = static_cast<const QFileSystemModel*>(tree->model());
    const QModelIndex index = model->index(QFile::decodeName(QByteArray::fromStdString(path)));
    ASSERT_TRUE(index.isValid()) << path;
    tree->scrollTo(index);
    QRect rect;
    ASSERT_TRUE(pollUntil([&] { return (rect = tree->visualRect(index)).isValid(); })) << path;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

// Clicks the file `name` in the Browse dialog's file list.
void clickFile(TForm2& dialog, const std::string& name)
{
    auto* files = dialog.findChild<QListWidget*>("FileListBox1");
    // Exactly one list entry may carry the name. The list is scrolled first so the clicked
    // rectangle lies inside the viewport.
    const auto found = files->findItems(QFile::decodeName(QByteArray::fromStdString(name)), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    files->scrollToItem(found.front());
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.front()).center());
}

std::string headingText(const QTableWidget& grid, int column)
{
    // Returns an empty string for a column without a heading item, which is how an absent heading
    // is detected.
    const QTableWidgetItem* heading = grid.horizontalHeaderItem(column);
    return heading != nullptr ? str(heading->text()) : std::string();
}

TEST(ProcessViewerTest, ListsProcessesUnderTheirHeadings)
{
    // The waiting child guarantees a known PID in the listing. Auto refresh is on by default with
    // a 1000 ms interval.
    ChildProcess child(ChildProcess::Kind::Waiting);
    ASSERT_TRUE(child.waitReady());
    TggProcessViewer grid;
    EXPECT_TRUE(grid.AutoRefresh());
    EXPECT_TRUE(grid.RefreshTimer->isActive());
    EXPECT_EQ(grid.RefreshTimer->interval(), 1000);
    ASSERT_EQ(grid.columnCount(), 7);
    const char* headings[] = { "Process", "PID", "CPU time", "Kernel time", "User time", "Priority", "Location" };
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(headingText(grid, column), headings[column]);
    EXPECT_EQ(grid.columnWidth(0), 120);
    EXPECT_EQ(grid.columnWidth(3), 360);

    const int row = rowOfPid(grid, child.pid());
    ASSERT_GE(row, 0);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Name and location come from the executable's path as ExtractFileName and ExtractFilePath
    // split it, the location keeping its trailing separator.
    EXPECT_EQ(grid.cellText(row, pcProcess), ExtractFileName(exe));
    EXPECT_EQ(grid.cellText(row, pcLocation), ExtractFilePath(exe));
    EXPECT_EQ(grid.cellText(row, pcPriority), "Normal");
    EXPECT_EQ(grid.ProcessCount(), grid.rowCount());
    // setProcessCount does not change the count: ProcessCount keeps following rowCount.
    grid.setProcessCount(12345);
    EXPECT_EQ(grid.ProcessCount(), grid.rowCount());

    grid.setAutoRefresh(false);
    EXPECT_FALSE(grid.RefreshTimer->isActive());
}

TEST(ProcessViewerTest, RefreshKeepsTheSelectionOnTheSameProcess)
{
    auto first = std::make_unique<ChildProcess>(ChildProcess::Kind::Waiting);
    ChildProcess second(ChildProcess::Kind::Waiting);
    ASSERT_TRUE(first->waitReady() && second.waitReady());
    TggProcessViewer grid;
    grid.setAutoRefresh(false);
    // The selection is put on the second child's row in column 3, so the checks can see both row
    // and column kept.
    grid.setCurrentCell(rowOfPid(grid, second.pid()), 3);

    // The first child's row goes, so the second one's moves up (other
    // processes of the machine may come and go as well).
    const int before = grid.currentRow();
    // Ending the first child removes its row, so the second child's row moves up. The selection
    // must follow the PID to its new row, not stay on the old row number.
    first.reset();
    grid.RefreshProcesses();
    ASSERT_LT(rowOfPid(grid, second.pid()), before);
    EXPECT_EQ(grid.currentRow(), rowOfPid(grid, second.pid()));
    EXPECT_EQ(grid.currentColumn(), 3);

    const pid_t gone = second.pid();
    second.end();
    grid.RefreshProcesses();
    EXPECT_EQ(rowOfPid(grid, gone), -1);
}

TEST(ProcessViewerTest, EventsSurroundEveryRefreshButTheFirstListing)
{
    TggProcessViewer grid;
    grid.setAutoRefresh(false);
    std::vector<std::string> events;
    // Both callbacks are set after construction, so the constructor's own listing raises none of
    // them. Each must pass the grid as sender.
    grid.BeforeRefreshProcesses = [&](QObject* sender) {
        EXPECT_EQ(sender, &grid);
        events.push_back("before");
    };
    grid.AfterRefreshProcesses = [&](QObject* sender) {
        EXPECT_EQ(sender, &grid);
        events.push_back("after");
    };
    grid.RefreshProcesses();
    EXPECT_EQ(events, (std::vector<std::string> { "before", "after" }));

    events.clear();
    grid.setAutoRefresh(true);
    // With auto refresh on, the timer alone must raise a before/after pair within 10000 ms.
    ASSERT_TRUE(pollUntil([&] { return events.size() >= 2; }, 10000)) << "the timer refreshes";
    grid.setAutoRefresh(false);
    EXPECT_EQ(events[0], "before");
    EXPECT_EQ(events[1], "after");
}

TEST(ProcessViewerTest, AnUnreadableProcessFolderLeavesHeadingsAndOneEmptyRow)
{
    TempDir dir;
    TggProcessViewer grid;
    grid.setAutoRefresh(false);
    int after = 0;
    grid.AfterRefreshProcesses = [&](QObject*) { ++after; };
    // A missing proc folder makes RefreshProcesses throw EProcessListError without calling
    // AfterRefreshProcesses. The grid is left with its headings, one empty row, and screen updates
    // enabled again.
    grid.setProcFolder(dir.file("missing"));
    EXPECT_THROW(grid.RefreshProcesses(), EProcessListError);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.ProcessCount(), 1);
    EXPECT_EQ(grid.cellText(0, pcProcess), "");
    EXPECT_EQ(headingText(grid, 0), "Process");
    EXPECT_TRUE(grid.updatesEnabled());
}

TEST(ProcessViewerTest, TheFallbackListingHasNoTimeHeadings)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("9"));
    // Builds a one-process proc tree. The stat line starts with PID, name in parentheses and
    // state. Fields 4 to 52 follow, all zero except field 18, the priority field in proc(5), which
    // gets 20. cmdline ends in a NUL byte, as in /proc.
    std::string stat = "9 (init) S";
    for (int field = 4; field <= 52; ++field)
        stat += field == 18 ? " 20" : " 0";
    writeFile(dir.file("9/stat"), stat);
    writeFile(dir.file("9/cmdline"), std::string("/sbin/init\0", 11));
    TggProcessViewer grid;
    grid.setAutoRefresh(false);
    grid.setProcFolder(dir.path());
    grid.RefreshProcesses();
    // Against this folder the time columns have no heading, while Priority and the name and
    // location from cmdline are still listed.
    EXPECT_EQ(headingText(grid, pcCPUTime), "");
    EXPECT_EQ(headingText(grid, pcPriority), "Priority");
    ASSERT_EQ(grid.ProcessCount(), 1);
    EXPECT_EQ(grid.cellText(0, pcProcess), "init");
    EXPECT_EQ(grid.cellText(0, pcLocation), "/sbin/");
}

// boxes is declared before dialog, so scripted answers are in place before the dialog is built.
// The child is built before the dialog, but the tests that need it call waitReady and refresh
// themselves.
class ChooseProcessTest : public ::testing::Test {
protected:
    QLabel* label() const { return dialog.findChild<QLabel*>("Label1"); }
    TggProcessViewer& grid() const { return *dialog.processViewer(); }
    void click(const char* button) const { dialog.findChild<QPushButton*>(button)->click(); }

    ScriptedBoxes boxes;
    ChildProcess child { ChildProcess::Kind::Waiting };
    TForm3 dialog;
};

TEST_F(ChooseProcessTest, OkReturnsThePickedNameCancelEmptiesCloseKeeps)
{
    EXPECT_EQ(str(dialog.windowTitle()), "Choose Process");
    EXPECT_FALSE(grid().AutoRefresh());
    EXPECT_EQ(grid().columnWidth(0), 154);
    EXPECT_EQ(grid().columnWidth(6), 64);

    // OK with no row picked returns an empty name.
    onceShown(dialog, [&] { click("dxButton1"); });
    dialog.exec();
    EXPECT_EQ(dialog.ChosenProcess, "") << "nothing picked yet";

    ASSERT_TRUE(child.waitReady());
    grid().RefreshProcesses();
    const std::string name = ExtractFileName(std::filesystem::read_symlink("/proc/self/exe").string());
    onceShown(dialog, [&] {
        // Picking a row in a non-name column still makes OK return the process name. The name is
        // also copied to Label1.
        grid().setCurrentCell(rowOfPid(grid(), child.pid()), 2); // as the keyboard moves it
        click("dxButton1");
    });
    dialog.exec();
    EXPECT_EQ(str(label()->text()), name);
    EXPECT_EQ(dialog.ChosenProcess, name);

    // Closing the window keeps ChosenProcess, a later OK returns the name still shown in the
    // label, and only Cancel empties the result while the label stays.
    onceShown(dialog, [&] { dialog.close(); });
    dialog.exec();
    EXPECT_EQ(dialog.ChosenProcess, name) << "the window's close button changes nothing";

    onceShown(dialog, [&] { click("dxButton1"); });
    dialog.exec();
    EXPECT_EQ(dialog.ChosenProcess, name) << "the label still shows the last pick";

    onceShown(dialog, [&] { click("dxButton2"); });
    dialog.exec();
    EXPECT_EQ(dialog.ChosenProcess, "");
    EXPECT_EQ(str(label()->text()), name);
}

// A process started after the dialog was made is listed when the dialog
// opens, with no Refresh.
TEST_F(ChooseProcessTest, OpeningListsTheProcessesAfresh)
{
    ChildProcess later(ChildProcess::Kind::Waiting);
    ASSERT_TRUE(later.waitReady());
    // The dialog was built before `later` started, so the grid cannot list it until the dialog
    // opens and lists again.
    ASSERT_EQ(rowOfPid(grid(), later.pid()), -1) << "not there when the dialog was made";
    int listed = -1;
    onceShown(dialog, [&] {
        listed = rowOfPid(grid(), later.pid());
        click("dxButton2");
    });
    dialog.exec();
    EXPECT_GE(listed, 0);
}

TEST_F(ChooseProcessTest, F5AndRefreshListAgainOtherKeysDoNot)
{
    int refreshes = 0;
    grid().AfterRefreshProcesses = [&](QObject*) { ++refreshes; };
    // Only key releases are sent: F6 must not refresh the grid and F5 must, as must the dxButton3
    // button.
    QKeyEvent f5(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QKeyEvent f6(QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid(), &f6);
    EXPECT_EQ(refreshes, 0);
    QCoreApplication::sendEvent(&grid(), &f5);
    EXPECT_EQ(refreshes, 1);
    click("dxButton3");
    EXPECT_EQ(refreshes, 2);
}

TEST_F(ChooseProcessTest, ARefreshErrorIsShownAndTheDialogStaysOpen)
{
    TempDir dir;
    grid().setProcFolder(dir.file("missing"));
    dialog.show();
    // Showing the dialog lists processes, so the missing folder already produces one box. rfind(x,
    // 0) == 0 is a prefix test on the box text.
    ASSERT_EQ(boxes.shown().size(), 1u) << "showing lists";
    EXPECT_EQ(boxes.shown()[0].text.rfind(ProcListUnreadable, 0), 0u);
    click("dxButton3");
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text.rfind(ProcListUnreadable, 0), 0u);
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();
}

// A folder with a hidden file, a hidden folder and a folder with a blank.
class BrowseTest : public ::testing::Test {
protected:
    // The names test hidden entries and blanks. A dotted file and a dotted folder check that
    // hidden items are listed, and "out box" checks paths with a space.
    BrowseTest()
    {
        std::filesystem::create_directories(dir.file(".hidden folder"));
        std::filesystem::create_directories(dir.file("out box"));
        writeFile(dir.file("b.txt"), "b");
        writeFile(dir.file(".a hidden"), "a");
    }
    QLabel* label() const { return dialog.findChild<QLabel*>("Label1"); }
    QListWidget* files() const { return dialog.findChild<QListWidget*>("FileListBox1"); }
    QTreeView* tree() const { return dialog.findChild<QTreeView*>("ShellTreeView1"); }
    void click(const char* button) const { dialog.findChild<QPushButton*>(button)->click(); }
    // The names in the order the file list shows them.
    std::vector<std::string> listedFiles() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < files()->count(); ++i)
            names.push_back(str(files()->item(i)->text()));
        return names;
    }

    TempDir dir;
    TForm2 dialog;
};

TEST_F(BrowseTest, FolderModePicksTheFolderAndDisablesTheFileList)
{
    EXPECT_EQ(str(dialog.windowTitle()), "Browse");
    // In folder mode the file list is disabled but still shows the clicked folder's files, hidden
    // ones included. Clicking a file leaves the picked folder as it is.
    dialog.BrowseFoldersOnly = true;
    onceShown(dialog, [&] {
        EXPECT_FALSE(files()->isEnabled());
        clickFolder(dialog, dir.file("out box"));
        EXPECT_EQ(str(label()->text()), dir.file("out box"));
        clickFolder(dialog, dir.path());
        EXPECT_EQ(listedFiles(), (std::vector<std::string> { ".a hidden", "b.txt" }));
        clickFile(dialog, "b.txt");
        EXPECT_EQ(str(label()->text()), dir.path()) << "a file changes nothing";
        click("dxButton1");
    });
    dialog.exec();
    EXPECT_EQ(dialog.BrowseResult, dir.path());
}

TEST_F(BrowseTest, FileModePicksAFileFromTheFolderClicked)
{
    // In file mode a folder click only refills the list. The label, and so the result, changes
    // only when a file is clicked.
    dialog.BrowseFoldersOnly = false;
    onceShown(dialog, [&] {
        EXPECT_TRUE(files()->isEnabled());
        clickFolder(dialog, dir.path());
        EXPECT_EQ(str(label()->text()), "") << "a folder only changes the file list";
        clickFile(dialog, ".a hidden");
        EXPECT_EQ(str(label()->text()), dir.file(".a hidden"));
        click("dxButton1");
    });
    dialog.exec();
    EXPECT_EQ(dialog.BrowseResult, dir.file(".a hidden"));

    // Closing through the window keeps the previous result and label. Cancel empties both.
    onceShown(dialog, [&] { dialog.close(); });
    dialog.exec();
    EXPECT_EQ(dialog.BrowseResult, dir.file(".a hidden")) << "the close button changes nothing";
    EXPECT_EQ(str(label()->text()), dir.file(".a hidden"));

    onceShown(dialog, [&] { click("dxButton2"); });
    dialog.exec();
    EXPECT_EQ(dialog.BrowseResult, "");
    EXPECT_EQ(str(label()->text()), "");
}

// The label shows what OK returns whatever the mode it was last used in:
// a folder never comes back as a file nor a file as a folder, and OK is
// offered only with a path to return.
TEST_F(BrowseTest, ThePathLineAlwaysShowsWhatOkReturns)
{
    QPushButton* ok = dialog.findChild<QPushButton*>("dxButton1");
    // OK starts disabled because no path has been picked.
    EXPECT_FALSE(ok->isEnabled()) << "nothing picked";

    dialog.BrowseFoldersOnly = true;
    onceShown(dialog, [&] {
        clickFolder(dialog, dir.file("out box"));
        click("dxButton1");
    });
    dialog.exec();
    ASSERT_EQ(dialog.BrowseResult, dir.file("out box"));

    struct Seen {
        std::string label;
        bool okEnabled = false;
    };
    Seen fileMode;
    dialog.BrowseFoldersOnly = false;
    onceShown(dialog, [&] {
        // The label and OK state are recorded first, before any click, to see what the dialog
        // offers on opening in the other mode.
        fileMode = { str(label()->text()), ok->isEnabled() };
        clickFolder(dialog, dir.path());
        clickFile(dialog, "b.txt");
        click("dxButton1");
    });
    dialog.exec();
    EXPECT_EQ(fileMode.label, "") << "the folder of the last use is no file";
    EXPECT_FALSE(fileMode.okEnabled);
    EXPECT_EQ(dialog.BrowseResult, dir.file("b.txt"));

    Seen folderMode;
    dialog.BrowseFoldersOnly = true;
    onceShown(dialog, [&] {
        // Back in folder mode the offer is the folder the tree selected during the file-mode use,
        // not the file picked there.
        folderMode = { str(label()->text()), ok->isEnabled() };
        ok->click();
    });
    dialog.exec();
    EXPECT_EQ(folderMode.label, dir.path()) << "the folder selected in the tree";
    EXPECT_TRUE(folderMode.okEnabled);
    EXPECT_EQ(dialog.BrowseResult, dir.path());

    // A picked file that is gone is no longer offered.
    dialog.BrowseFoldersOnly = false;
    // The file is picked but the dialog is closed without OK, then the file is deleted before the
    // next opening.
    onceShown(dialog, [&] {
        clickFile(dialog, "b.txt");
        dialog.close();
    });
    dialog.exec();
    std::filesystem::remove(dir.file("b.txt"));
    onceShown(dialog, [&] {
        fileMode = { str(label()->text()), ok->isEnabled() };
        dialog.close();
    });
    dialog.exec();
    EXPECT_EQ(fileMode.label, "");
    EXPECT_FALSE(fileMode.okEnabled);
}

TEST_F(BrowseTest, TheTreeStartsAtTheRootAndShowsHiddenFolders)
{
    auto* model = static_cast<QFileSystemModel*>(tree()->model());
    // The tree's root holds a single entry, the filesystem root "/".
    ASSERT_EQ(model->rowCount(tree()->rootIndex()), 1);
    EXPECT_EQ(str(model->filePath(model->index(0, 0, tree()->rootIndex()))), "/");
    EXPECT_TRUE(tree()->rootIsDecorated());

    dialog.show();
    const QModelIndex folder = model->index(QString::fromStdString(dir.path()));
    tree()->expand(folder);
    // fetchMore starts the listing of the folder if the model has not begun it. The poll waits
    // until both subfolders arrive, sorted to ignore the model's order. Only folders appear,
    // hidden ones included.
    if (model->canFetchMore(folder))
        model->fetchMore(folder);
    std::vector<std::string> names;
    ASSERT_TRUE(pollUntil([&] {
        names.clear();
        for (int row = 0; row < model->rowCount(folder); ++row)
            names.push_back(str(model->fileName(model->index(row, 0, folder))));
        std::sort(names.begin(), names.end());
        return names.size() == 2;
    })) << names.size();
    EXPECT_EQ(names, (std::vector<std::string> { ".hidden folder", "out box" }));
    dialog.hide();
}

// The main window's buttons that show the dialogs and copy their result.
class DialogCallersTest : public ::testing::Test {
protected:
    DialogCallersTest()
    {
        // Folder names with blanks check that picked paths reach the fields whole.
        std::filesystem::create_directories(dir.file("out box"));
        std::filesystem::create_directories(dir.file("my tools"));
    }

    // Picks `path` in the Browse dialog (a folder in folder mode, a file
    // otherwise) and confirms it with OK, or cancels.
    void browseAnswer(const std::string& path, bool ok = true)
    {
        // The answer is armed here and runs when the next button press opens the dialog, after
        // this function has returned. path and ok are therefore captured by value. In file mode
        // the parent folder is clicked without its trailing slash before the file itself.
        TForm2& browse = *form.Form2;
        onceShown(browse, [&browse, path, ok] {
            if (browse.BrowseFoldersOnly) {
                clickFolder(browse, path);
            } else {
                clickFolder(browse, ExcludeTrailingSlash(ExtractFilePath(path)));
                clickFile(browse, ExtractFileName(path));
            }
            browse.findChild<QPushButton*>(ok ? "dxButton1" : "dxButton2")->click();
        });
    }

    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form { dir.path() + "/", { "kirvo2" } };
};

TEST_F(DialogCallersTest, TheDialogsLiveWithTheWindow)
{
    ASSERT_NE(form.Form2, nullptr);
    ASSERT_NE(form.Form3, nullptr);
    // Both dialogs are children of the main window, so they share its lifetime. They start with an
    // empty result and file mode.
    EXPECT_EQ(form.Form2->parent(), &form);
    EXPECT_EQ(form.Form3->parent(), &form);
    EXPECT_TRUE(form.Form2->BrowseResult.empty());
    EXPECT_FALSE(form.Form2->BrowseFoldersOnly);
    EXPECT_TRUE(form.Form3->ChosenProcess.empty());
}

TEST_F(DialogCallersTest, OnlyOkFillsTheFieldThatOpenedTheDialog)
{
    // The program name holds an apostrophe and double quotes, to test quoting where a field takes
    // a command word.
    const std::string program = dir.file("my tools/it's \"conv\"");
    writeFile(program, "");
    const std::string other = dir.file("my tools/other");
    writeFile(other, "");
    struct Case {
        const char* name;
        std::function<void()> press;
        bool foldersOnly;
        std::string pick;
        std::function<QString()> field;
        std::string expected;
    };
    // Each case presses its button once with OK on `pick`, then again with Cancel on another pick.
    // The field must keep the first result. Only the application field holds the quoted command
    // word. The mail body case enables its field and button first, since log-as-body leaves them
    // disabled.
    const Case cases[] = {
        { "folder for copy", [&] { form.dxButton9->click(); }, true, dir.file("out box"),
            [&] { return form.Edit1->text(); }, dir.file("out box") },
        { "program to stop", [&] { form.CMBProcessAct->setCurrentIndex(0), form.dxButton6->click(); }, false, program,
            [&] { return form.Processname->text(); }, program },
        { "program to start", [&] { form.CMBProcessAct->setCurrentIndex(1), form.dxButton6->click(); }, false, program,
            [&] { return form.Processname->text(); }, program },
        { "application", [&] { form.dxButton12->click(); }, false, program,
            [&] { return form.ComboBox3->currentText(); }, quoteCommandWord(program) },
        { "mail body",
            [&] { form.SMEdit5->setEnabled(true), form.dxButton26->setEnabled(true), form.dxButton26->click(); }, false,
            program, [&] { return form.SMEdit5->text(); }, program },
    };
    for (const Case& c : cases) {
        browseAnswer(c.pick);
        c.press();
        EXPECT_EQ(form.Form2->BrowseFoldersOnly, c.foldersOnly) << c.name;
        EXPECT_EQ(str(c.field()), c.expected) << c.name;
        browseAnswer(c.foldersOnly ? dir.path() : other, false);
        c.press();
        EXPECT_EQ(str(c.field()), c.expected) << c.name << ", cancelled";
    }

    // The window's close button after an OK for another field: the target
    // field keeps its text, and the program picked for the application does
    // not land in the copy target.
    form.Edit1->setText("/srv/out");
    // The Browse result still holds the program picked for the application field. Closing through
    // the window on the next opening must not copy it into Edit1.
    browseAnswer(program);
    form.dxButton12->click();
    onceShown(*form.Form2, [this] { form.Form2->close(); });
    form.dxButton9->click();
    EXPECT_EQ(str(form.Edit1->text()), "/srv/out");

    // Cancel and the close button leave the process field too.
    form.Processname->setText("kept");
    // Cancel, then the window's close button, both leave Processname untouched.
    onceShown(*form.Form3, [this] { form.Form3->findChild<QPushButton*>("dxButton2")->click(); });
    form.dxButton7->click();
    onceShown(*form.Form3, [this] { form.Form3->close(); });
    form.dxButton7->click();
    EXPECT_EQ(str(form.Processname->text()), "kept");
}

// Whether a picked program is quoted (to start) or cut to its name (to stop)
// follows "Start Process" or "Stop Process" when the row is added.
TEST_F(DialogCallersTest, APickIsQuotedOrCutAsTheRowIsAdded)
{
    const std::string program = dir.file("my tools/conv it");
    writeFile(program, "");
    // The expected start row holds the quoted program path as the row key text escapes it.
    const std::string started = "Process  /  Start Process  /  " + escapeKeyText(quoteCommandWord(program)) + " / 0";

    // The first pick is made in Stop mode but the row is added in Start mode, so the added row
    // uses the quoted path.
    form.CMBProcessAct->setCurrentIndex(0);
    browseAnswer(program);
    form.dxButton6->click();
    form.CMBProcessAct->setCurrentIndex(1);
    form.dxButton5->click();

    // The reverse order cuts the pick to the bare name "conv it", which is also left in the field.
    form.CMBProcessAct->setCurrentIndex(1);
    browseAnswer(program);
    form.dxButton6->click();
    form.CMBProcessAct->setCurrentIndex(0);
    form.dxButton5->click();
    EXPECT_EQ(str(form.Processname->text()), "conv it");

    // Typed over, the field is a command line of the user's.
    form.CMBProcessAct->setCurrentIndex(1);
    browseAnswer(program);
    form.dxButton6->click();
    // Text typed over the pick is kept as the user's command line. In the row key its slashes
    // appear as %2F.
    form.Processname->setText("/usr/bin/touch /tmp/x");
    form.dxButton5->click();

    const std::vector<std::string> rows = form.actionRowLines();
    ASSERT_EQ(rows.size(), 3u);
    // Only the part of each row line before '=' is compared.
    EXPECT_EQ(rows[0].substr(0, rows[0].find('=')), started);
    EXPECT_EQ(rows[1].substr(0, rows[1].find('=')), "Process  /  Stop Process  /  conv it / 0");
    EXPECT_EQ(
        rows[2].substr(0, rows[2].find('=')), "Process  /  Start Process  /  %2Fusr%2Fbin%2Ftouch %2Ftmp%2Fx / 0");
}

TEST_F(DialogCallersTest, ChooseProcessPutsTheProcessNameIntoTheField)
{
    ChildProcess child(ChildProcess::Kind::Waiting);
    ASSERT_TRUE(child.waitReady());
    TForm3& choose = *form.Form3;
    TggProcessViewer& grid = *choose.processViewer();
    // The grid is refreshed inside the dialog so the child is listed before its row is picked.
    onceShown(choose, [&] {
        grid.RefreshProcesses();
        grid.setCurrentCell(rowOfPid(grid, child.pid()), 0);
        choose.findChild<QPushButton*>("dxButton1")->click();
    });
    form.dxButton7->click();
    EXPECT_EQ(str(form.Processname->text()), ExtractFileName(std::filesystem::read_symlink("/proc/self/exe").string()));
}

TEST_F(DialogCallersTest, APickedProgramWithBlanksAndQuotesRunsAsPicked)
{
    // The name mixes blanks, quotes, a dollar sign and a backslash. The script appends $0 and each
    // argument, one per line, to argsFile, so the file shows exactly how the program was called.
    const std::string program = dir.file("my tools/it's \"conv\" $HOME \\x");
    const std::string argsFile = dir.file("args");
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" + argsFile + "'\n");
    ::chmod(program.c_str(), 0755);
    const std::string newFile = dir.file("new.txt");
    writeFile(newFile, "x");
    // getcwd with a null buffer allocates the path, which std::free releases at the end. The
    // working directory is saved and restored around the monitoring run.
    char* cwd = ::getcwd(nullptr, 0);

    // Two lists run the program: a Start Process row with no arguments, and the application action
    // with -q.
    form.CMBProcessAct->setCurrentIndex(1);
    browseAnswer(program);
    form.dxButton6->click();
    form.dxButton5->click();
    browseAnswer(program);
    form.dxButton12->click();
    form.Edit2->setText("-q");
    form.dxButton11->click();
    // The list runs in a monitoring run, for the new file only.
    form.Mondirs->addItem(QString::fromStdString(dir.path()));
    form.dxCheckbox3->setChecked(false);
    form.dxCheckbox4->setChecked(false);
    // The settings are saved before monitoring starts, and only the queued new file triggers the
    // actions.
    form.SaveAllSettings();
    form.dxButton1Click();
    form.newFileQueue().QueueNewFile("NEW FILE", newFile, newFile);
    form.Timer1Timer();
    // The wait ends when the file queue is empty and no action is still running.
    EXPECT_TRUE(pollUntil([&] { return form.queueHasEntries() == false && !form.monitor().actionsRunning(); }));
    form.StopMonitor();

    // The two programs run side by side, so either may write first.
    EXPECT_TRUE(pollUntil([&] {
        const std::string args = readFile(argsFile);
        return args == program + "\n" + program + "\n-q\n" || args == program + "\n-q\n" + program + "\n";
    })) << readFile(argsFile);
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);
}

} // namespace
