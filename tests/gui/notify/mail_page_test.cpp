/*
 * Tests the main window's mail and net-send page, from its field behaviour and saved settings to
 * real deliveries during a monitoring run. The fixture builds a TForm1 on a temporary folder with
 * scripted message boxes. runList starts monitoring once, queues a file by hand and fires
 * Timer1Timer directly instead of waiting for the timer. Delivery tests talk to local SMB and SMTP
 * peers. They point the messenger transport at the SMB peer through setMessengerTransport and put
 * the previous transport back before any assertion can end the test.
 */
#include "common/errors.h"
#include "core/actions/action_row.h"
#include "core/notify/NetSend.h"
#include "core/watch/directory_scanner.h"
#include "gui/kirvoUnit1.h"
#include "gui/notify/sendmailFrame.h"
#include "support/peers.h"
#include "support/poll.h"
#include "support/scripted_boxes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class MailPageTest : public ::testing::Test {
protected:
    // The log widget's plain text, attached to failing assertions so the log shows what the run
    // did.
    std::string activityLog() const { return form.Loggen->toPlainText().toStdString(); }

    // Runs the action list for `path` in a monitoring run and waits for its
    // end.
    void runList(const std::string& path)
    {
        // Monitoring starts only on the first call, so later calls in the same test reuse the run.
        // The watched folder and the two cleared checkboxes are set before dxButton1Click. The box
        // it shows is answered No in advance.
        if (!form.Monitoring()) {
            std::filesystem::create_directories(dir.file("in"));
            form.Mondirs->addItem(QString::fromStdString(dir.file("in")));
            form.dxCheckbox3->setChecked(false);
            form.dxCheckbox4->setChecked(false);
            boxes.answerNext(BoxAnswer::No);
            form.dxButton1Click();
        }
        // The timer is fired by hand and then stopped, so the queued file is handled once and no
        // later tick interferes. The poll then waits up to 20000 ms for the monitor's actions to
        // finish.
        form.newFileQueue().QueueNewFile("NEW FILE", path, path);
        form.Timer1Timer();
        form.Timer1->stop();
        EXPECT_TRUE(pollUntil([&] { return !form.monitor().actionsRunning(); }, 20000));
    }

    // dir and boxes are declared before form, so they exist when the form is built from dir.path()
    // and shows its first box. They are destroyed after it.
    TempDir dir;
    ScriptedBoxes boxes;
    TForm1 form { dir.path() + "/", { "kirvo2" } };
};

// The button appends " New File : %%1" only while the subject holds no %%1. A second click, or a
// typed subject that already has the placeholder, leaves the text unchanged.
TEST_F(MailPageTest, FileButtonAddsThePlaceholderOnce)
{
    EXPECT_EQ(form.SMedit2->text(), "Kirvo2 : Notification.");
    form.dxButton28->click();
    EXPECT_EQ(form.SMedit2->text(), "Kirvo2 : Notification. New File : %%1");
    form.dxButton28->click();
    EXPECT_EQ(form.SMedit2->text(), "Kirvo2 : Notification. New File : %%1");
    form.SMedit2->setText("Got %%1 today");
    form.dxButton28->click();
    EXPECT_EQ(form.SMedit2->text(), "Got %%1 today");
}

// The box starts checked, with the body file field and its browse button disabled. Each click
// flips both together.
TEST_F(MailPageTest, LogAsBodyBoxSwitchesTheBodyFileField)
{
    EXPECT_TRUE(form.SMdxCheckbox2->isChecked());
    EXPECT_FALSE(form.SMEdit5->isEnabled());
    EXPECT_FALSE(form.dxButton26->isEnabled());
    form.SMdxCheckbox2->click();
    EXPECT_TRUE(form.SMEdit5->isEnabled());
    EXPECT_TRUE(form.dxButton26->isEnabled());
    form.SMdxCheckbox2->click();
    EXPECT_FALSE(form.SMEdit5->isEnabled());
    EXPECT_FALSE(form.dxButton26->isEnabled());
}

// dxButton29Click shows the dxConMail panel and dxButton27 hides it again, clearing Edit2 on the
// way. The saved file is compared byte for byte, CRLF endings included.
TEST_F(MailPageTest, SaveHidesEmptiesTheCommandLineAndWritesTheSettings)
{
    form.dxButton29Click();
    ASSERT_FALSE(form.dxConMail->isHidden());
    form.Edit2->setText("-q");
    form.SMEdit1->setText("a@example.com, b@example.com");
    form.SMEdit4->setText("relay.example:2525");
    form.SMedit3->setText("kirvo2@example.com");
    form.SMdxCheckbox1->setChecked(false);
    form.dxButton27->click();
    EXPECT_TRUE(form.dxConMail->isHidden());
    EXPECT_TRUE(form.Edit2->text().isEmpty());
    EXPECT_EQ(readFile(dir.file("Config/Kirvo2Mail.cfg")),
        "-1\r\na@example.com, b@example.com\r\nKirvo2 : Notification.\r\nkirvo2@example.com\r\n"
        "relay.example:2525\r\n/home/user/body.txt\r\nKirvo2Monitor\r\n0\r\n")
        << "the body file's example is a path of this system";
}

// Each of the six labels must fit its own text in its polished font and end left of SMEdit1. No
// caption may be cut or overlap the fields.
TEST_F(MailPageTest, LabelsReadWhole)
{
    for (QLabel* label : { form.Label17, form.Label16, form.Label18, form.Label19, form.Label20, form.Label15 }) {
        label->ensurePolished();
        const QString text = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width()) << text.toStdString();
        EXPECT_LE(label->x() + label->width(), form.SMEdit1->x()) << text.toStdString();
    }
}

// A real monitoring run: a new file in the watched folder makes a NETSEND
// row deliver a pop-up to smbd and a SENDMAIL row a mail to the relay.
TEST_F(MailPageTest, MonitoringRunSendsThePopupAndTheMail)
{
    // The LAN messenger transport delivers pop-ups to the SMB peer's port. setMessengerTransport
    // returns the transport it replaces, so it can be restored.
    SmbPeer smb;
    SmtpPeer smtp;
    LanMessengerTransport messenger(MessengerPeer { smb.port(), 5000 });
    MessengerTransport* previous = setMessengerTransport(&messenger);

    std::filesystem::create_directory(dir.file("in"));
    form.Mondirs->addItem(QString::fromStdString(dir.file("in")));
    form.SMEdit1->setText("a@example.com, b@example.com");
    form.SMEdit4->setText(QString::fromStdString("127.0.0.1:" + std::to_string(smtp.port())));
    form.SMedit3->setText("kirvo2@example.com");
    form.SMedit2->setText("New %%1 in %%1");
    for (const ActionRowText& row : { netSendRow("127.0.0.1", false), sendMailRow("a@example.com", false),
             fileRow(std::string(FileDeleteAction), std::string(DeleteTarget), false) })
        form.insertActionRow(row.key, row.display);

    boxes.answerNext(BoxAnswer::No);
    form.dxButton1Click();
    form.scanner().MonitorStartStamp = 0;
    const std::string file = dir.file("in/report.txt");
    writeFile(file, "x");
    // Success needs all three outcomes: something at each peer, and the mail log ending a send
    // with " : Sending finished". Monitoring is stopped and the transport restored before
    // ASSERT_TRUE, so a failure leaves no run behind.
    const bool arrived = pollUntil(
        [&] {
            return !smtp.received().empty() && !smb.received().empty()
                && readFile(dir.file("Kirvo2Mail.log")).find(" : Sending finished\r\n") != std::string::npos;
        },
        20000);
    form.StopMonitor();
    setMessengerTransport(previous);
    ASSERT_TRUE(arrived) << activityLog();

    EXPECT_EQ(smb.received().front().text, "Kirvo2 Recieved files");
    const SmtpPeer::Mail mail = smtp.received().front();
    EXPECT_EQ(mail.recipients, (std::vector<std::string> { "a@example.com", "b@example.com" }));
    // The subject template "New %%1 in %%1" becomes "New report.txt in %%1": only the first
    // placeholder takes the file name.
    EXPECT_EQ(headerOf(mail.data, "Subject"), "New report.txt in %%1");
    // Log-as-body is checked by default, so the body carries the log line naming the new file.
    EXPECT_NE(bodyOf(mail.data).find("FILE : " + file + "\r\n"), std::string::npos) << "the log is the body";

    const std::string log = activityLog();
    EXPECT_NE(log.find(" : Action --> NETSEND to 127.0.0.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" : Action --> SENDMAIL to a@example.com, b@example.com\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error NetSend"), std::string::npos) << log;
    EXPECT_TRUE(pollUntil([&] {
        return readFile(dir.file("Kirvo2Mail.log")).find(" : Sending finished\r\n") != std::string::npos;
    })) << readFile(dir.file("Kirvo2Mail.log"));
    EXPECT_TRUE(pollUntil([&] { return form.Frame11->isHidden(); }));
}

// Clicking the box unchecks log-as-body, so SMEdit5 names the body file. The body holds a line of
// a single dot, and the received body must still equal the file exactly.
TEST_F(MailPageTest, BodyFromAFile)
{
    SmtpPeer smtp;
    form.SMEdit1->setText("a@example.com");
    form.SMEdit4->setText(QString::fromStdString("127.0.0.1:" + std::to_string(smtp.port())));
    form.SMdxCheckbox2->click();
    const ActionRowText row = sendMailRow("a@example.com", false);
    form.insertActionRow(row.key, row.display);

    writeFile(dir.file("body.txt"), "Body line 1\r\n.\r\nBody line 3\r\n");
    form.SMEdit5->setText(QString::fromStdString(dir.file("body.txt")));
    runList(dir.file("report.txt"));
    ASSERT_EQ(smtp.received().size(), 1u);
    EXPECT_EQ(bodyOf(smtp.received()[0].data), "Body line 1\r\n.\r\nBody line 3\r\n");

    // A missing body file keeps the previous body.
    form.SMEdit5->setText(QString::fromStdString(dir.file("missing.txt")));
    runList(dir.file("report.txt"));
    ASSERT_EQ(smtp.received().size(), 2u);
    EXPECT_EQ(bodyOf(smtp.received()[1].data), "Body line 1\r\n.\r\nBody line 3\r\n");

    // A folder is no body: the run ends with the file error, no mail goes.
    form.SMEdit5->setText(QString::fromStdString(dir.path()));
    // The count of boxes before the run is kept, so only a box from this run counts. That box must
    // name the folder, and the SMTP count staying at 2 shows no mail went.
    const std::size_t shownBefore = boxes.shown().size();
    runList(dir.file("report.txt"));
    ASSERT_TRUE(pollUntil([&] { return boxes.shown().size() > shownBefore; }));
    EXPECT_NE(boxes.shown().back().text.find(dir.path()), std::string::npos) << boxes.shown().back().text;
    EXPECT_EQ(smtp.received().size(), 2u);
}

// A delivered test message shows no box and is confirmed on the status bar. The second host, under
// the reserved .invalid domain, never resolves: the status text stays and one "Net Send" box
// reports the failure.
TEST_F(MailPageTest, TestButtonConfirmsADeliveredMessageAndReportsAnUndeliveredOne)
{
    SmbPeer smb;
    LanMessengerTransport messenger(MessengerPeer { smb.port(), 5000 });
    MessengerTransport* previous = setMessengerTransport(&messenger);
    form.nsedit1->setText("127.0.0.1");
    form.dxButton31Click();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(pollUntil([&] { return smb.received().size() == 1; }));
    EXPECT_EQ(smb.received().front().text, "Kirvo2 Test");
    EXPECT_EQ(form.StatusBar1->currentMessage(), "Test message delivered to 127.0.0.1");

    form.StatusBar1->showMessage("before");
    form.nsedit1->setText("no-such-host.invalid");
    form.dxButton31Click();
    setMessengerTransport(previous);
    EXPECT_EQ(form.StatusBar1->currentMessage(), "before") << "nothing confirms a message not delivered";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Net Send");
    EXPECT_EQ(boxes.shown()[0].text, "Computer could not be found");
}

} // namespace
