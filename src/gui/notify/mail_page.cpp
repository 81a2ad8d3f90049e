// The mail configuration page: the subject's file-name button, the rule that
// ties the body-file field to "Send the Log as Mail Body text", and "Save".
// Also gives the mail frame its log folder and its look on the window.
#include "gui/kirvoUnit1.h"
#include "gui/notify/sendmailFrame.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/qt_text.h"

#include "core/notify/mail_message.h"

#include <QLabel>

void TForm1::connectMailHandlers()
{
    Frame11->Label1->setStyleSheet(QStringLiteral("background: transparent; color: red;"));
    connect(dxButton28, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton28Click));
    connect(SMdxCheckbox2, &QCheckBox::clicked, this, guarded(this, &TForm1::SMdxCheckbox2Click));
    connect(dxButton27, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton27Click));
}

void TForm1::dxButton28Click()
{
    SMedit2->setText(textOf(subjectWithFileName(bytesOf(SMedit2->text()))));
}

void TForm1::SMdxCheckbox2Click()
{
    const bool logIsBody = SMdxCheckbox2->isChecked();
    SMEdit5->setEnabled(!logIsBody);
    dxButton26->setEnabled(!logIsBody);
}

void TForm1::dxButton27Click()
{
    dxConMail->hide();
    Edit2->clear();
    SaveMailSettings();
}

// ------------------------------------------------- a mail sent by a running list

void TForm1::mailStarted()
{
    Frame11->sendStarted();
}

void TForm1::mailStatus(const std::string& text)
{
    Frame11->add_to_loggen(text);
}

void TForm1::mailProgress(std::int64_t count, std::int64_t total)
{
    Frame11->showProgress(count, total);
}

void TForm1::mailEnded()
{
    Frame11->sendEnded();
}
