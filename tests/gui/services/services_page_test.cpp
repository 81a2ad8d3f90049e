/*
 * Tests the services page of the main window against a private system bus seeded with `Units`,
 * with message boxes answered by script and files kept in a temporary directory. Each test builds
 * a form through the fixture, drives it with clicks, actions or synthesized mouse events, then
 * reads the grid `StringGrid1`, the watch list `ListBox4` or the log file. The list reaches the
 * grid asynchronously, so tests wait for `rowsShown` or poll with a time-out instead of reading
 * right after a click. The fixture's directory, bus and boxes are constructed before the test body
 * makes its form and outlive it.
 */
#include "core/services/Services.h"
#include "core/services/service_watchdog.h"
#include "gui/kirvoUnit1.h"
#include "gui/services/services_page_view.h"
#include "support/poll.h"
#include "support/private_system_bus.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Five units in this order. Only ssh and openssh are active, so they show RUNNING and the rest
// STOPPED. The grid test shows that idle and stuck still appear although marked `"listed": false`.
// The monitoring test relies on stuck's start never finishing, which keeps the watchdog busy.
const char* const Units = R"([
  {"name": "ssh.service", "description": "OpenBSD Secure Shell server", "active": "active",
   "file_state": "enabled", "exec": ["/usr/sbin/sshd", "-D"]},
  {"name": "openssh.service", "description": "another shell server", "active": "active"},
  {"name": "cron.service", "description": "Cron; the scheduler", "exec": ["/usr/sbin/cron", "-f"],
   "user": "daemon", "failure_action": "reboot", "start_ms": 50},
  {"name": "idle.service", "description": "Idle", "listed": false},
  {"name": "stuck.service", "description": "Stuck", "start": "hang", "listed": false}
])";

class ServicesPageTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> makeForm()
    {
        auto form = std::make_unique<TForm1>(dir.path() + "/", QStringList { "kirvo2" });
        // A do-nothing lambda replaces the form's `endProgram` hook, so nothing runs through that
        // hook during a test.
        form->endProgram = [] {};
        return form;
    }

    // Dereferences the first `ServicesPageView` found under the form without a null check, so
    // every form made here must hold one.
    static ServicesPageView& pageOf(const TForm1& form) { return *form.findChild<ServicesPageView*>(); }

    // Asks for the list as `ask` does and waits for it to reach the grid.
    static void refreshAndWait(TForm1& form, const std::function<void()>& ask)
    {
        int shown = 0;
        // Connecting before `ask` runs means a `rowsShown` emitted inside `ask` itself is still
        // counted.
        const QMetaObject::Connection c
            = QObject::connect(&pageOf(form), &ServicesPageView::rowsShown, [&shown] { ++shown; });
        ask();
        EXPECT_TRUE(pollUntil([&] { return shown > 0; }, 15000));
        // `shown` lives on this stack frame and is captured by reference, so the connection must
        // not outlive the call.
        QObject::disconnect(c);
    }

    static Rows rows(const TForm1& form)
    {
        Rows all;
        for (int row = 0; row < form.StringGrid1->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < 3; ++column) {
                const QTableWidgetItem* item = form.StringGrid1->item(row, column);
                cells.push_back(item ? item->text().toStdString() : "<none>");
            }
            all.push_back(cells);
        }
        return all;
    }

    static std::vector<std::string> column(const TForm1& form, int column)
    {
        std::vector<std::string> texts;
        for (const std::vector<std::string>& row : rows(form))
            texts.push_back(row[static_cast<std::size_t>(column)]);
        return texts;
    }

    static std::vector<std::string> headings(const TForm1& form)
    {
        std::vector<std::string> texts;
        for (int column = 0; column < form.StringGrid1->columnCount(); ++column)
            texts.push_back(form.StringGrid1->horizontalHeaderItem(column)->text().toStdString());
        return texts;
    }

    static std::vector<std::string> watchList(const TForm1& form)
    {
        std::vector<std::string> items;
        for (int i = 0; i < form.ListBox4->count(); ++i)
            items.push_back(form.ListBox4->item(i)->text().toStdString());
        return items;
    }

    // Returns the first row whose short-name column (2) matches, or -1 when none does.
    static int rowNamed(const TForm1& form, const std::string& shortName)
    {
        for (int row = 0; row < form.StringGrid1->rowCount(); ++row)
            if (form.StringGrid1->item(row, 2)->text().toStdString() == shortName)
                return row;
        return -1;
    }

    static std::string selected(const TForm1& form)
    {
        const QTableWidgetItem* item = form.StringGrid1->item(form.StringGrid1->currentRow(), 2);
        // With no current row, `currentRow()` gives -1, the item is null and the result is empty.
        return item ? item->text().toStdString() : "";
    }

    // A right click on the grid at the middle of `row` (or below the last row).
    static void rightPress(TForm1& form, int row)
    {
        QWidget* viewport = form.StringGrid1->viewport();
        // Uses viewport coordinates. A real row is hit at its vertical middle. Any larger index
        // aims two pixels above the viewport's bottom, which is below the last row only while the
        // rows leave the viewport partly empty, as the five test rows do. Only a press is sent.
        const int y = row < form.StringGrid1->rowCount()
            ? form.StringGrid1->rowViewportPosition(row) + form.StringGrid1->rowHeight(row) / 2
            : viewport->height() - 2;
        const QPoint at(20, y);
        QMouseEvent press(
            QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }

    // A left click on a column's heading.
    static void clickHeading(TForm1& form, int column)
    {
        QHeaderView* header = form.StringGrid1->horizontalHeader();
        const QPoint at(
            header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        // A press with the left button held, then a release with no button held, so the header
        // sees a full click. The first click on a heading sorts ascending and the second
        // descending.
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
    }

    // The longest gap between the ticks of a 10 ms timer while `until` does
    // not hold, at most `timeoutMs`.
    template <typename Condition> static qint64 worstGapMsWhile(Condition until, int timeoutMs)
    {
        QElapsedTimer sinceTick;
        qint64 worst = 0;
        QTimer ticks;
        // `restart()` returns the time since the previous tick and starts counting again. A
        // `QTimer` fires only through the event loop, so a stalled loop shows up as one long gap.
        QObject::connect(&ticks, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(10);
        EXPECT_TRUE(pollUntil(until, timeoutMs));
        // Also counts the time since the last tick, in case the condition came true during a stall
        // before another tick fired.
        return std::max(worst, sinceTick.elapsed());
    }

    static std::string stateOf(const std::string& service)
    {
        // Reads the state through its own manager object, independently of what the form shows.
        TNTServerServices manager;
        manager.QueryService(service);
        return manager.Info.Status;
    }

    std::string logFile() const { return readFile(dir.file("Kirvo2.log")); }

    TempDir dir;
    PrivateSystemBus bus { Units };
    ScriptedBoxes boxes;
};

TEST_F(ServicesPageTest, ServiceMonitorShowsEveryServiceSortedByDisplayName)
{
    auto form = makeForm();
    EXPECT_EQ(form->StringGrid1->rowCount(), 0) << "empty until the first refresh";
    refreshAndWait(*form, [&] { form->Services->click(); });
    // The click switches to page 5 before the rows are read.
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
    EXPECT_EQ(headings(*form), (std::vector<std::string> { "Service Display Name", "Status", "Short Name" }));
    // Sorting by display name is not by byte value: "another" comes before "Cron" although 'a' is
    // 97 and 'C' is 67.
    EXPECT_EQ(rows(*form),
        (Rows { { "another shell server", "RUNNING", "openssh.service" },
            { "Cron; the scheduler", "STOPPED", "cron.service" }, { "Idle", "STOPPED", "idle.service" },
            { "OpenBSD Secure Shell server", "RUNNING", "ssh.service" }, { "Stuck", "STOPPED", "stuck.service" } }));
    // The working list keeps the manager's order.
    ASSERT_EQ(form->ListBox3->count(), 5);
    // Index 2 is cron, third in `Units`. The entry joins name, description and state with ';' and
    // keeps the description's own ';'.
    EXPECT_EQ(form->ListBox3->item(2)->text().toStdString(), "cron.service;Cron; the scheduler;STOPPED");
    EXPECT_TRUE(pageOf(*form).reasonLabel().isHidden());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ServicesPageTest, HeadingsSortAndARefreshKeepsTheOrderAndTheSelection)
{
    auto form = makeForm();
    form->show();
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    clickHeading(*form, 2);
    EXPECT_EQ(column(*form, 2),
        (std::vector<std::string> {
            "cron.service", "idle.service", "openssh.service", "ssh.service", "stuck.service" }));
    clickHeading(*form, 2);
    EXPECT_EQ(column(*form, 2),
        (std::vector<std::string> {
            "stuck.service", "ssh.service", "openssh.service", "idle.service", "cron.service" }));

    // Before the refresh the descending order puts idle at row 3.
    form->StringGrid1->selectRow(rowNamed(*form, "idle.service"));
    // New rows land above the selected one, and its state changes.
    bus.setUnit(R"({"name": "zz.service", "description": "Zed"})");
    bus.setUnit(R"({"name": "zzz.service", "description": "Zed too"})");
    bus.setUnit(R"({"name": "idle.service", "active": "active", "listed": true})");
    refreshAndWait(*form, [&] { form->Refresh1->trigger(); });
    // The descending order survives the refresh: zzz comes before zz, and the selection follows
    // idle from row 3 to row 5 instead of staying on a row index.
    EXPECT_EQ(column(*form, 2),
        (std::vector<std::string> { "zzz.service", "zz.service", "stuck.service", "ssh.service", "openssh.service",
            "idle.service", "cron.service" }));
    EXPECT_EQ(selected(*form), "idle.service");
    EXPECT_EQ(form->StringGrid1->item(form->StringGrid1->currentRow(), 1)->text(), "RUNNING");
    EXPECT_TRUE(pollUntil([&] { return form->StringGrid1->toolTip().contains("Status : RUNNING"); }, 10000))
        << "the selected service's details are read again";
}

TEST_F(ServicesPageTest, ColumnsFitTheirTexts)
{
    bus.setUnit(R"({"name": "systemd-networkd-wait-online-with-a-long-name.service",
        "description": "Wait for Network to be Configured, and then some more words to make it long"})");
    auto form = makeForm();
    form->show();
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    const QTableWidget& grid = *form->StringGrid1;
    for (int c = 0; c < grid.columnCount(); ++c) {
        const QString heading = grid.horizontalHeaderItem(c)->text();
        // Each heading and each cell must be strictly narrower than its column, measured with the
        // font the header or the grid draws with.
        EXPECT_LT(grid.horizontalHeader()->fontMetrics().horizontalAdvance(heading), grid.columnWidth(c))
            << heading.toStdString();
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QString text = grid.item(row, c)->text();
            EXPECT_LT(grid.fontMetrics().horizontalAdvance(text), grid.columnWidth(c)) << text.toStdString();
        }
    }
}

TEST_F(ServicesPageTest, WithoutAManagerThePageSaysWhy)
{
    PrivateSystemBus lonelyBus("[]", false);
    auto form = makeForm();
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    EXPECT_EQ(form->StringGrid1->rowCount(), 0);
    EXPECT_EQ(headings(*form), (std::vector<std::string> { "Service Display Name", "Status", "Short Name" }));
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
    const QLabel& reason = pageOf(*form).reasonLabel();
    EXPECT_FALSE(reason.isHidden());
    EXPECT_TRUE(reason.text().startsWith("The service manager gave no list of services:\n"))
        << reason.text().toStdString();
    // The reason names the bus name the manager was looked up by.
    EXPECT_TRUE(reason.text().contains("org.freedesktop.systemd1")) << reason.text().toStdString();
}

// The manager takes the call and never answers: the window's event loop
// runs on meanwhile (a list read on the window's thread would stall it for
// the 5 s of the call's time-out; the bound leaves room for a loaded
// machine), and the page says why the list did not come.
TEST_F(ServicesPageTest, AManagerThatDoesNotAnswerNeverFreezesTheWindow)
{
    auto form = makeForm();
    form->show();
    // The hang must be set before the click, so the first `ListUnits` call is the one that gets no
    // answer.
    bus.hang("ListUnits");
    int shown = 0;
    QObject::connect(&pageOf(*form), &ServicesPageView::rowsShown, [&shown] { ++shown; });
    form->ServicesClick();
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
    // The label is visible as soon as the click returns, before any answer.
    EXPECT_FALSE(pageOf(*form).reasonLabel().isHidden()) << "it says it is asking";
    const qint64 worstGapMs = worstGapMsWhile([&] { return shown > 0; }, 20000);
    RecordProperty("worst_gap_ms", static_cast<int>(worstGapMs));
    // `worst_gap_ms` is recorded with the test result so slow runs can be compared against the 500
    // ms bound.
    EXPECT_LT(worstGapMs, 500);
    EXPECT_TRUE(pageOf(*form).reasonLabel().text().contains("org.freedesktop.DBus.Error.NoReply"))
        << pageOf(*form).reasonLabel().text().toStdString();
}

TEST_F(ServicesPageTest, RightClickSelectsTheRowAndTheMenuOffersItsActions)
{
    auto form = makeForm();
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    const QList<QAction*> actions = form->PopupService->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Refresh");
    // Only the second action's state is checked: it starts disabled.
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), "Start this service if it stoppes");
    EXPECT_EQ(actions[2]->toolTip(), "Start service if it stoppes");
    EXPECT_TRUE(form->PopupService->toolTipsVisible()) << "a menu shows no tooltips unless asked";
    // A custom policy makes the grid raise a signal on right click instead of Qt's default menu.
    EXPECT_EQ(form->StringGrid1->contextMenuPolicy(), Qt::CustomContextMenu);

    form->show();
    rightPress(*form, 1);
    // In display-name order row 1 is cron.
    EXPECT_EQ(selected(*form), "cron.service");
    rightPress(*form, form->StringGrid1->rowCount()); // below the last row
    // A right click below the last row keeps the earlier selection rather than clearing it.
    EXPECT_EQ(selected(*form), "cron.service");
    form->Monitorandstartthisserviceifstopped1->trigger();
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "cron.service" }));
}

TEST_F(ServicesPageTest, WatchListTakesEachServiceOnceAndRemovesTheSelectedLine)
{
    auto form = makeForm();
    // Before any refresh there is no selected row, so nothing is added.
    form->Monitorandstartthisserviceifstopped1Click();
    EXPECT_TRUE(watchList(*form).empty()) << "no service in the selected row";
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    for (const char* name : { "openssh.service", "openssh.service", "ssh.service", "cron.service" }) {
        form->StringGrid1->selectRow(rowNamed(*form, name));
        form->Monitorandstartthisserviceifstopped1Click();
    }
    // The second openssh is dropped and first-come order is kept.
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "openssh.service", "ssh.service", "cron.service" }));

    form->ListBox4->clearSelection();
    form->dxButton19->click();
    // Removal follows the selection: with the selection cleared the button removes nothing, even
    // if a current row is left.
    EXPECT_EQ(watchList(*form).size(), 3u) << "nothing selected, nothing removed";
    // Row 1 holds ssh.service, the line expected to go.
    form->ListBox4->setCurrentRow(1);
    form->dxButton19->click();
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "openssh.service", "cron.service" }));
}

TEST_F(ServicesPageTest, ClickShowsTheServiceDetailsAsTooltip)
{
    auto form = makeForm();
    EXPECT_EQ(form->StringGrid1->toolTip(), "Right click to monitor a service");
    refreshAndWait(*form, [&] { form->ServicesClick(); });
    form->StringGrid1->setCurrentCell(rowNamed(*form, "cron.service"), 0);
    // Built from cron's entry in `Units`: `exec` joined with a space gives the path, `user` gives
    // the start account, and `failure_action` "reboot" shows as ErrorControl CRITICAL. Lines end
    // in CRLF.
    const std::string details = "Cron; the scheduler\r\n\r\nStatus : STOPPED\r\nErrorControl : CRITICAL\r\n"
                                "Path : /usr/sbin/cron -f\r\nStart Account : daemon\r\nShort Name : cron.service";
    EXPECT_TRUE(pollUntil([&] { return form->StringGrid1->toolTip().toStdString() == details; }, 10000))
        << form->StringGrid1->toolTip().toStdString();
}

TEST_F(ServicesPageTest, MonitoringStartsAWatchedServiceThatStoppedAndStopEndsThePass)
{
    auto form = makeForm();
    std::filesystem::create_directories(dir.file("in"));
    // A watched directory is added before starting, and the start answers its first box with No.
    form->Mondirs->addItem(QString::fromStdString(dir.file("in")));
    form->ListBox4->addItem(QStringLiteral("cron.service"));
    form->ListBox4->addItem(QStringLiteral("nothing.service"));
    form->ListBox4->addItem(QStringLiteral("stuck.service"));
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    ASSERT_TRUE(form->Servicetimer->isActive());
    boxes.clear(); // the save question

    const std::string line = " : Service cron.service --> Stopped. Now starting\r\n";
    const std::string stuck = " : Service stuck.service --> Stopped. Now starting\r\n";
    // Waiting for stuck's line is enough to know cron's line is there, because cron is listed
    // first. nothing.service is not on the bus and must never reach the log.
    EXPECT_TRUE(pollUntil([&] { return logFile().find(stuck) != std::string::npos; }, 15000));
    EXPECT_NE(logFile().find(line), std::string::npos);
    EXPECT_EQ(stateOf("cron.service"), "RUNNING");
    EXPECT_EQ(logFile().find("nothing.service"), std::string::npos);

    // Stop while the start of stuck.service is waited for: the wait ends and
    // nothing comes after the stop line.
    const ServiceWatchdog& watchdog = *form->monitor().findChild<ServiceWatchdog*>();
    EXPECT_TRUE(watchdog.busy());
    // Stops while stuck's start is still pending, which the busy check above confirms.
    form->dxButton14Click();
    EXPECT_FALSE(form->Servicetimer->isActive());
    EXPECT_TRUE(pollUntil([&] { return !watchdog.busy(); }, 5000));
    // Lets pending events run so any log line queued after the stop would be written before the
    // log is read.
    QApplication::processEvents();
    const std::string log = logFile();
    // Takes the text after the last " : ", the message of the final entry, for example "Kirvo2
    // Monitor stopped\r\n".
    EXPECT_EQ(log.substr(log.rfind(" : ") + 3), "Kirvo2 Monitor stopped\r\n");

    // A new run watches again.
    bus.setUnit(R"({"name": "cron.service", "active": "failed"})");
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    boxes.clear();
    // Searching from the old log's length counts only lines written by the second run.
    EXPECT_TRUE(pollUntil([&] { return logFile().find(line, log.size()) != std::string::npos; }, 15000));
    form->dxButton14Click();
    // All boxes from both runs were cleared, so any box shown now came after the last start.
    EXPECT_TRUE(boxes.shown().empty());
}

} // namespace
