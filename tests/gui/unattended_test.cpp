#include "core/settings/config_store.h"
#include "gui/kirvoUnit1.h"
#include "gui/widgets/message_boxes.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Real boxes, no scripted answers: what a user, or nobody, would meet.
class UnattendedTest : public ::testing::Test {
protected:
    UnattendedTest() { setMessageBoxHook({}); }
    ~UnattendedTest() override { setUnattended(false); }

    TempDir dir;
};

// Headless, nothing may wait for an answer: a bad settings line, the save
// question at a MONITOR start and a failing first run all go on by
// themselves, and the errors are in the log.
TEST_F(UnattendedTest, NoBoxBlocksAndErrorsGoToTheLog)
{
    setUnattended(true);
    std::filesystem::create_directories(dir.file("Config"));
    std::filesystem::create_directories(dir.file("in"));
    writeFile(dir.file("Config/KirvoTask.lst"), "PAUSE/five/PauseAdd/0=Pause\r\n");
    writeFile(dir.file("Config/KirvoDiff.lst"), "-1\r\n-1\r\nyes\r\n" + dir.file("in") + "\r\n");
    TForm1 form(dir.path() + "/", { "kirvo2", "monitor" });
    form.endProgram = [] {};
    // The bad line stopped the loading after the first two switches.
    EXPECT_NE(readFile(dir.file("Kirvo2.log")).find("'yes' is not a valid boolean value"), std::string::npos);

    form.Mondirs->addItem(QString::fromStdString(dir.file("in")));
    form.FormShow(); // "Save Changes ?" is answered No
    EXPECT_TRUE(form.Monitoring());
    EXPECT_EQ(readFile(dir.file("Config/KirvoDiff.lst")), "-1\r\n-1\r\nyes\r\n" + dir.file("in") + "\r\n");

    form.setActionRowLines({ "PAUSE/five/PauseAdd/0=Pause" });
    writeFile(dir.file("in/x"), "x");
    form.newFileQueue().QueueNewFile("NEW FILE", dir.file("in/x"), dir.file("in/x"));
    form.Timer1Timer(); // a failing list is logged and monitoring goes on
    EXPECT_TRUE(pollUntil([&] {
        return readFile(dir.file("Kirvo2.log")).find("'FIVE' is not a valid integer value") != std::string::npos;
    })) << readFile(dir.file("Kirvo2.log"));
    EXPECT_TRUE(form.Monitoring());
    EXPECT_TRUE(form.Timer1->isActive());
    form.StopMonitor();
}

// On a desktop one error box at most: an error raised while one waits for
// its OK is logged instead of stacking a box on it.
TEST_F(UnattendedTest, AtMostOneErrorBoxIsOpen)
{
    setUnattended(false);
    TForm1 form(dir.path() + "/", { "kirvo2" });
    int boxesSeen = 0;
    const auto openBoxes = [] {
        std::vector<QMessageBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
                open.push_back(box);
        return open;
    };
    QTimer::singleShot(0, [&] {
        showErrorBox(&form, "Kirvo2", "second error");
        const std::vector<QMessageBox*> open = openBoxes();
        boxesSeen = static_cast<int>(open.size());
        for (QMessageBox* box : open)
            box->accept();
    });
    showErrorBox(&form, "Kirvo2", "first error");
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_NE(form.Loggen->toPlainText().toStdString().find("second error"), std::string::npos);
}

} // namespace
