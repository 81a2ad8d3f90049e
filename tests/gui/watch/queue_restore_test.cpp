#include "core/watch/log_text.h"
#include "core/watch/new_file_queue.h"
#include "gui/kirvoUnit1.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The window's side of the queue's journal: files queued in one run are
// queued again at the next run's Start Monitor, and a name with CR LF is
// logged on one line but queued under its real name.
TEST(QueueRestore, StartMonitorQueuesTheFilesOfTheLastRunAgain)
{
    TempDir dir;
    ScriptedBoxes boxes;
    std::filesystem::create_directories(dir.file("in"));
    const std::string forged = dir.file("in/a.txt\r\n15.12.2026 09:30:05 : Kirvo2 Monitor stopped");
    const std::string plain = dir.file("in/b.txt");
    writeFile(forged, "x");
    writeFile(plain, "x");

    {
        TForm1 form(dir.path() + "/", { "kirvo2" });
        form.Mondirs->addItem(QString::fromStdString(dir.file("in")));
        form.dxButton1Click();
        form.Timer1->stop(); // nothing takes entries off
        form.newFileQueue().QueueNewFile("NEW FILE", forged, forged);
        form.newFileQueue().QueueNewFile("NEW FILE", plain, plain);
        EXPECT_EQ(form.newFileQueue().firstPath(), forged);
        for (const std::string& text : { form.Loggen->toPlainText().toStdString(), readFile(dir.file("Kirvo2.log")) }) {
            EXPECT_EQ(text.find("\n15.12.2026"), std::string::npos) << text;
            EXPECT_NE(text.find("a.txt\\r\\n15.12.2026"), std::string::npos) << text;
        }
    }

    TForm1 next(dir.path() + "/", { "kirvo2" });
    next.Mondirs->addItem(QString::fromStdString(dir.file("in")));
    next.dxButton1Click();
    next.Timer1->stop();
    ASSERT_EQ(next.newFileQueue().size(), 2u);
    EXPECT_EQ(next.newFileQueue().firstPath(), forged);
    EXPECT_EQ(next.ListBox2->count(), 2);
    const std::string log = next.Loggen->toPlainText().toStdString();
    EXPECT_NE(log.find(" : Kirvo2 Monitor started\n"), std::string::npos);
    EXPECT_NE(log.find(" : New file in query --> " + EscapeLogText(forged + "\\" + forged) + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" : New file in query --> " + plain + "\\" + plain), std::string::npos) << log;
}

} // namespace
