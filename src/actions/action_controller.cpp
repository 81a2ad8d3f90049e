// The executor seen from the main window, and the pages and panels that
// build the action list's rows.
#include "actions/action_controller.h"
#include "ui/qt_text.h"

#include "actions/action_row.h"
#include "common/errors.h"
#include "common/text_helpers.h"
#include "notify/NetSend.h"
#include "notify/sendmailFrame.h"
#include "ui/message_boxes.h"
#include "watch/new_file_queue.h"

#include <QFile>

namespace {

} // namespace

void TForm1::ExecutorWindow::removeFirstQueueEntry()
{
    f.queue_->removeFirst();
}

int TForm1::ExecutorWindow::actionRowCount()
{
    // Read live from the table on each call, so rows added, moved or removed while actions run
    // change what the executor sees next.
    return f.VLEDIT1->rowCount();
}

std::string TForm1::ExecutorWindow::actionRowLine(int index)
{
    // The line is the row's key and display text joined as "key=display", built by the form's own
    // actionRowLine.
    return f.actionRowLine(index);
}

ExceptionFilterSettings TForm1::ExecutorWindow::exceptionFilter()
{
    // Each call builds a fresh copy from six checkboxes and six edits. The limits and lists are
    // passed on as the edits' raw text, not parsed here, so text such as "abc" in a size edit
    // reaches the executor unchanged.
    ExceptionFilterSettings s;
    s.sizeBelow = f.ProcessFS1->isChecked();
    s.sizeAbove = f.ProcessFS2->isChecked();
    s.extensionIn = f.ProcessFE1->isChecked();
    s.extensionNotIn = f.ProcessFE2->isChecked();
    s.nameContains = f.ProcessFN1->isChecked();
    s.nameNotContains = f.ProcessFN2->isChecked();
    s.sizeBelowLimit = bytesOf(f.Edit3->text());
    s.sizeAboveLimit = bytesOf(f.Edit4->text());
    s.extensionInList = bytesOf(f.Edit5->text());
    s.extensionNotInList = bytesOf(f.Edit6->text());
    s.nameContainsText = bytesOf(f.Edit7->text());
    s.nameNotContainsText = bytesOf(f.Edit8->text());
    return s;
}

// Every mail field is read again from the mail page on each call, so edits made between two files
// apply to the next mail.
void TForm1::ExecutorWindow::prepareMail(const std::string& filePath)
{
    MailHost = bytesOf(f.SMEdit4->text());
    MailSubject = bytesOf(f.SMedit2->text());
    // Only the first "%%1" is replaced, by the name part of the path: a subject "New %%1" for
    // "/in/a.txt" becomes "New a.txt", and a second "%%1" stays as it is.
    if (const std::size_t at = MailSubject.find("%%1"); at != std::string::npos)
        MailSubject.replace(at, 3, ExtractFileName(filePath));
    MailRecipient = bytesOf(f.SMEdit1->text());
    MailFromAddress = bytesOf(f.SMedit3->text());
    MailFromName = bytesOf(f.SMEdit6->text());
    // With this box checked, the body is the log's whole text and the body file is not read at
    // all.
    if (f.SMdxCheckbox2->isChecked()) {
        f.Frame11->Set_body_text(bytesOf(f.Loggen->toPlainText()));
        return;
    }
    const QString bodyFile = f.SMEdit5->text();
    // A missing body file is not an error: the frame keeps whatever body it had before. A file
    // that exists but cannot be opened throws EFOpenError with its path and Qt's reason.
    if (!QFile::exists(bodyFile))
        return;
    QFile file(bodyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file \"" + bytesOf(bodyFile) + "\". " + bytesOf(file.errorString()));
    // The file is decoded as local 8-bit text and shown in Memo2, and the body is then taken back
    // from Memo2, so the page and the mail hold the same text.
    f.Memo2->setPlainText(QString::fromLocal8Bit(file.readAll()));
    f.Frame11->Set_body_text(bytesOf(f.Memo2->toPlainText()));
}

std::string TForm1::ExecutorWindow::mailRecipientText()
{
    return bytesOf(f.SMEdit1->text());
}

void TForm1::ExecutorWindow::sendPreparedMail()
{
    // The frame is shown and events are processed first, so it is drawn before the send runs; with
    // no sendMailNow set, nothing is sent, but the frame is still shown and hidden.
    f.Frame11->show();
    processPendingEvents(0);
    if (f.sendMailNow)
        f.sendMailNow("Kirvo2Mail.log");
    processPendingEvents(0);
    f.Frame11->hide();
}

void TForm1::createActionComponents()
{
    // The host window must exist first: the executor is built holding a reference to it.
    executorWindow_ = std::make_unique<ExecutorWindow>(*this);
    executor_ = std::make_unique<ActionExecutor>(*executorWindow_);
}

void TForm1::connectActionHandlers()
{
    connect(dxButton3, &QPushButton::clicked, this, &TForm1::dxButton3Click);
    connect(dxButton10, &QPushButton::clicked, this, &TForm1::dxButton10Click);
    connect(dxButton4, &QPushButton::clicked, this, &TForm1::dxButton4Click);
    connect(dxButton5, &QPushButton::clicked, this, &TForm1::dxButton5Click);
    connect(dxButton15, &QPushButton::clicked, this, &TForm1::dxButton15Click);
    connect(dxButton8, &QPushButton::clicked, this, &TForm1::dxButton8Click);
    connect(dxButton16, &QPushButton::clicked, this, &TForm1::dxButton16Click);
    connect(dxButton11, &QPushButton::clicked, this, &TForm1::dxButton11Click);
    connect(dxButton17, &QPushButton::clicked, this, &TForm1::dxButton17Click);
    connect(dxButton2, &QPushButton::clicked, this, &TForm1::dxButton2Click);
    connect(dxButton32, &QPushButton::clicked, this, &TForm1::dxButton32Click);
    connect(dxButton33, &QPushButton::clicked, this, &TForm1::dxButton33Click);
    connect(dxButton31, &QPushButton::clicked, this, &TForm1::dxButton31Click);
    connect(CMBProcessAct, &QComboBox::currentIndexChanged, this, &TForm1::CMBProcessActChange);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox2Change);
    connect(ComboBox3, &QComboBox::editTextChanged, this, &TForm1::ComboBox3Change);
    connect(dxButton49, &QPushButton::clicked, this, &TForm1::dxButton49Click);
}

void TForm1::RunActions(const std::string& filePath)
{
    executor_->RunActions(filePath);
}

void TForm1::addProcessRow()
{
    // For the first entry, or none (-1), the name is first passed through stopProcessFileName and
    // written back to the edit, so the row and the edit show the same name.
    if (CMBProcessAct->currentIndex() <= 0)
        Processname->setText(textOf(stopProcessFileName(bytesOf(Processname->text()))));
    const ActionRowText row
        = processRow(bytesOf(CMBProcessAct->currentText()), bytesOf(Processname->text()), DXchkProc->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton5Click()
{
    addProcessRow();
}

// Buttons 15, 16 and 17 add the same row as their plain counterparts, then go back to page 0.
void TForm1::dxButton15Click()
{
    addProcessRow();
    PageControl1->setCurrentIndex(0);
}

void TForm1::addFileRow()
{
    // The edit is disabled for the delete choices (ComboBox2 index 2 and up, see ComboBox2Change);
    // the target is then DeleteTarget, copied into the edit as Latin-1 so that the row reads it
    // from there.
    if (!Edit1->isEnabled())
        Edit1->setText(QString::fromLatin1(DeleteTarget.data(), static_cast<qsizetype>(DeleteTarget.size())));
    const ActionRowText row
        = fileRow(bytesOf(ComboBox2->currentText()), bytesOf(Edit1->text()), DXchkfile->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton8Click()
{
    addFileRow();
}

void TForm1::dxButton16Click()
{
    addFileRow();
    PageControl1->setCurrentIndex(0);
}

void TForm1::addExternalRow()
{
    const ActionRowText row
        = externalRow(bytesOf(ComboBox3->currentText()), bytesOf(Edit2->text()), DXchkextr->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton11Click()
{
    addExternalRow();
}

void TForm1::dxButton17Click()
{
    addExternalRow();
    PageControl1->setCurrentIndex(0);
}

void TForm1::dxButton2Click()
{
    // An empty pause choice adds no row; the seconds come from the list index, not from the text.
    if (ComboBox1->currentText().isEmpty())
        return;
    const ActionRowText row = pauseRow(pauseSecondsForIndex(ComboBox1->currentIndex()), dxCheckbox5->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton32Click()
{
    const ActionRowText row = sendMailRow(bytesOf(SMEdit1->text()), SMdxCheckbox1->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton33Click()
{
    const ActionRowText row = netSendRow(bytesOf(nsedit1->text()), dxCheckbox2->isChecked());
    insertActionRow(row.key, row.display);
}

void TForm1::dxButton31Click()
{
    // A test message with fixed text goes to the name in nsedit1; any result code other than 0
    // shows the error text.
    TNetSend message(bytesOf(nsedit1->text()), "Kirvo2 Test");
    message.Send();
    if (message.ResultCode != 0)
        showErrorBox(this, "Net Send", message.ErrorText());
}

void TForm1::CMBProcessActChange()
{
    // dxButton7 is enabled only while the first entry or no entry is chosen, the same case in
    // which addProcessRow rewrites the name.
    dxButton7->setEnabled(CMBProcessAct->currentIndex() <= 0);
}

void TForm1::ComboBox2Change()
{
    // Index 0 or 1 keeps the edit and its button usable; from index 2 on both are disabled.
    const bool deleting = ComboBox2->currentIndex() > 1;
    Edit1->setEnabled(!deleting);
    dxButton9->setEnabled(!deleting);
}

void TForm1::ComboBox3Change()
{
    // Typing in ComboBox3 makes Edit2 editable again and hides the dxConMail panel.
    Edit2->setReadOnly(false);
    dxConMail->hide();
}

void TForm1::dxButton49Click()
{
    // The panel's values are saved before it is hidden.
    SaveExceptionFilter();
    Dxconexceptionprocess->hide();
}
