/*
 * Adapts the main window to the ExecutorHost interface that the action executor calls. Each method
 * reads the action list, the settings controls, the new-file queue or the scanner when it is
 * called, so the executor sees edits made while it runs. The window, settings, queue and scanner
 * are held by reference and must outlive the host. Mail is a two-step call: prepareMail fills the
 * Mail fields and the body frame for one file, then sendPreparedMail sends that through the
 * sendMail callback.
 */
#include "gui/actions/executor_host.h"

#include "core/notify/mail_message.h"
#include "core/settings/settings_table.h"
#include "core/watch/directory_scanner.h"
#include "core/watch/new_file_queue.h"
#include "gui/actions/action_list.h"
#include "gui/notify/sendmailFrame.h"
#include "gui/widgets/qt_text.h"
#include "ui_kirvoUnit1.h"

#include <QPlainTextEdit>

WindowExecutorHost::WindowExecutorHost(Ui::TForm1& ui, const SettingsHost& settings, NewFileQueue& queue,
    DirectoryScanner& scanner, TextFunction addToLog, TextFunction sendMail)
    : ui_(ui)
    , settings_(settings)
    , queue_(queue)
    , scanner_(scanner)
    , addToLog_(std::move(addToLog))
    , sendMail_(std::move(sendMail))
{
}

void WindowExecutorHost::removeFirstQueueEntry()
{
    queue_.removeFirst();
}

int WindowExecutorHost::actionRowCount()
{
    return ui_.VLEDIT1->rowCount();
}

std::string WindowExecutorHost::actionRowLine(int index)
{
    return ActionList::line(*ui_.VLEDIT1, index);
}

ExceptionFilterSettings WindowExecutorHost::exceptionFilter()
{
    return exceptionFilterOf(settings_);
}

void WindowExecutorHost::clearScanBusy()
{
    scanner_.ScanBusy = false;
}

// The subject is built from the mail page's subject and `filePath` by subjectForFile. With
// log-as-body set, the activity log's text is the body and the body file is not read. Otherwise
// the body file goes through Memo2, so the frame shows what is sent. A missing body file returns
// early and leaves the frame's body text as it was.
void WindowExecutorHost::prepareMail(const std::string& filePath)
{
    const MailPageValues mail = mailPageValuesOf(settings_);
    MailHost = mail.host;
    MailSubject = subjectForFile(mail.subject, filePath);
    MailRecipient = mail.recipient;
    MailFromAddress = mail.fromAddress;
    MailFromName = mail.fromName;
    if (mail.logAsBody) {
        ui_.Frame11->Set_body_text(bytesOf(ui_.Loggen->toPlainText()));
        return;
    }
    if (!bodyFileExists(mail.bodyFile))
        return;
    ui_.Frame11->Memo2->setPlainText(textOf(readBodyFile(mail.bodyFile)));
    ui_.Frame11->Set_body_text(bytesOf(ui_.Frame11->Memo2->toPlainText()));
}

std::string WindowExecutorHost::mailRecipientText()
{
    return mailPageValuesOf(settings_).recipient;
}

// Events are processed before sending, so the frame is drawn while the send runs. They are
// processed again after it, before the frame is hidden. "Kirvo2Mail.log" is the mail log name
// handed to the sendMail callback.
void WindowExecutorHost::sendPreparedMail()
{
    ui_.Frame11->show();
    processPendingEvents(0);
    sendMail_("Kirvo2Mail.log");
    processPendingEvents(0);
    ui_.Frame11->hide();
}
