#include "core/services/Services.h"
#include "gui/kirvoUnit1.h"
#include "support/poll.h"
#include "support/private_system_bus.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char* const Units = R"([
  {"name": "ssh.service", "description": "OpenBSD Secure Shell server", "active": "active",
   "file_state": "enabled", "exec": ["/usr/sbin/sshd", "-D"]},
  {"name": "openssh.service", "description": "Another shell server", "active": "active"},
  {"name": "cron.service", "description": "Cron; the scheduler", "exec": ["/usr/sbin/cron", "-f"],
   "user": "daemon", "failure_action": "reboot", "start_ms": 50},
  {"name": "idle.service", "description": "Idle", "listed": false}
])";

class ServicesPageTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> makeForm()
    {
        auto form = std::make_unique<TForm1>(dir.path() + "/", QStringList { "kirvo2" });
        form->endProgram = [] {};
        return form;
    }

    static std::vector<std::string> rowOf(const TForm1& form, int row)
    {
        std::vector<std::string> cells;
        for (int column = 0; column < 3; ++column) {
            const QTableWidgetItem* item = form.StringGrid1->item(row, column);
            cells.push_back(item ? item->text().toStdString() : "<none>");
        }
        return cells;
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

    static int rowNamed(const TForm1& form, const std::string& shortName)
    {
        for (int row = 0; row < form.StringGrid1->rowCount(); ++row)
            if (form.StringGrid1->item(row, 2)->text().toStdString() == shortName)
                return row;
        return -1;
    }

    // A right click on the grid at the middle of `row` (or below the last row).
    static void rightPress(TForm1& form, int row)
    {
        QWidget* viewport = form.StringGrid1->viewport();
        const int y = row < form.StringGrid1->rowCount()
            ? form.StringGrid1->rowViewportPosition(row) + form.StringGrid1->rowHeight(row) / 2
            : viewport->height() - 2;
        const QPoint at(20, y);
        QMouseEvent press(
            QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }

    std::string logFile() const { return readFile(dir.file("Kirvo2.log")); }

    TempDir dir;
    PrivateSystemBus bus { Units };
    ScriptedBoxes boxes;
};

TEST_F(ServicesPageTest, ServiceMonitorShowsEveryServiceInTheGrid)
{
    auto form = makeForm();
    EXPECT_EQ(form->StringGrid1->rowCount(), 0) << "empty until the first refresh";
    form->Services->click();
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
    EXPECT_EQ(headings(*form), (std::vector<std::string> { "Service Display Name", "Status", "Short Name" }));
    ASSERT_EQ(form->StringGrid1->rowCount(), 4);
    EXPECT_EQ(rowOf(*form, 0), (std::vector<std::string> { "OpenBSD Secure Shell server", "RUNNING", "ssh.service" }));
    EXPECT_EQ(rowOf(*form, 2), (std::vector<std::string> { "Cron; the scheduler", "STOPPED", "cron.service" }));
    EXPECT_EQ(rowOf(*form, 3), (std::vector<std::string> { "Idle", "STOPPED", "idle.service" }));
    EXPECT_EQ(form->ListBox3->count(), 4);
    EXPECT_EQ(form->ListBox3->item(2)->text().toStdString(), "cron.service;Cron; the scheduler;STOPPED");

    // A refresh keeps the selected row and shows the states of now.
    form->StringGrid1->selectRow(2);
    bus.setUnit(R"({"name": "cron.service", "active": "active"})");
    form->Refresh1->trigger();
    EXPECT_EQ(form->StringGrid1->currentRow(), 2);
    EXPECT_EQ(form->StringGrid1->item(2, 1)->text().toStdString(), "RUNNING");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ServicesPageTest, WithoutAManagerOnlyTheHeadingsShow)
{
    PrivateSystemBus lonelyBus("[]", false);
    auto form = makeForm();
    EXPECT_FALSE(form->ServiceManager->ManagerOpen);
    form->ServicesClick();
    EXPECT_EQ(form->StringGrid1->rowCount(), 0);
    EXPECT_EQ(headings(*form), (std::vector<std::string> { "Service Display Name", "Status", "Short Name" }));
    EXPECT_EQ(form->PageControl1->currentIndex(), 5);
}

TEST_F(ServicesPageTest, RightClickSelectsTheRowAndTheMenuOffersItsActions)
{
    auto form = makeForm();
    form->ServicesClick();
    const QList<QAction*> actions = form->PopupService->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Refresh");
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), "Start this service if it stoppes");
    EXPECT_EQ(actions[2]->toolTip(), "Start service if it stoppes");
    EXPECT_EQ(form->StringGrid1->contextMenuPolicy(), Qt::CustomContextMenu);

    form->show();
    rightPress(*form, 2);
    EXPECT_EQ(form->StringGrid1->currentRow(), 2);
    rightPress(*form, form->StringGrid1->rowCount()); // below the last row
    EXPECT_EQ(form->StringGrid1->currentRow(), 2);
    form->Monitorandstartthisserviceifstopped1->trigger();
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "cron.service" }));
}

TEST_F(ServicesPageTest, WatchListTakesEachServiceOnceAndRemovesTheSelectedLine)
{
    auto form = makeForm();
    form->Monitorandstartthisserviceifstopped1Click();
    EXPECT_TRUE(watchList(*form).empty()) << "no service in the selected row";
    form->ServicesClick();
    for (const char* name : { "openssh.service", "openssh.service", "ssh.service", "cron.service" }) {
        form->StringGrid1->selectRow(rowNamed(*form, name));
        form->Monitorandstartthisserviceifstopped1Click();
    }
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "openssh.service", "ssh.service", "cron.service" }));

    form->ListBox4->clearSelection();
    form->dxButton19->click();
    EXPECT_EQ(watchList(*form).size(), 3u) << "nothing selected, nothing removed";
    form->ListBox4->setCurrentRow(1);
    form->dxButton19->click();
    EXPECT_EQ(watchList(*form), (std::vector<std::string> { "openssh.service", "cron.service" }));
}

TEST_F(ServicesPageTest, ClickShowsTheServiceDetailsAsTooltip)
{
    auto form = makeForm();
    EXPECT_EQ(form->StringGrid1->toolTip(), "Right click to monitor a service");
    form->ServicesClick();
    form->StringGrid1->setCurrentCell(rowNamed(*form, "cron.service"), 0);
    EXPECT_EQ(form->StringGrid1->toolTip().toStdString(),
        "Cron; the scheduler\r\n\r\nStatus : STOPPED\r\nErrorControl : CRITICAL\r\nPath : /usr/sbin/cron -f\r\n"
        "Start Account : daemon\r\nShort Name : cron.service");
}

TEST_F(ServicesPageTest, MonitoringStartsAWatchedServiceThatStopped)
{
    auto form = makeForm();
    std::filesystem::create_directories(dir.file("in"));
    form->Mondirs->addItem(QString::fromStdString(dir.file("in")));
    form->ListBox4->addItem(QStringLiteral("cron.service"));
    form->ListBox4->addItem(QStringLiteral("nothing.service"));
    boxes.answerNext(BoxAnswer::No);
    form->dxButton1Click();
    ASSERT_TRUE(form->Servicetimer->isActive());
    boxes.clear(); // the save question

    const std::string line = " : Service cron.service --> Stopped. Now starting\r\n";
    EXPECT_TRUE(pollUntil([&] { return logFile().find(line) != std::string::npos; }, 15000));
    EXPECT_TRUE(pollUntil(
        [&] {
            form->ServiceManager->QueryService("cron.service");
            return form->ServiceManager->Info.Status == "RUNNING";
        },
        5000));
    EXPECT_EQ(logFile().find("nothing.service"), std::string::npos);

    form->dxButton14Click();
    EXPECT_FALSE(form->Servicetimer->isActive());
    EXPECT_TRUE(boxes.shown().empty());
}

} // namespace
