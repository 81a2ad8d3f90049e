#include "gui/notify/sendmailFrame.h"
#include "gui/widgets/qt_text.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>

std::string MailHost;
std::string MailSubject;
std::string MailRecipient;
std::string MailFromName;
std::string MailFromAddress;
std::string MailLogName = "Mail.log";

TMail_frame::TMail_frame(QWidget* parent)
    : QFrame(parent)
{
    resize(396, 58);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 377, 65);

    Shape1 = new QFrame(this);
    Shape1->setObjectName("Shape1");
    Shape1->setGeometry(8, 16, 369, 25);
    Shape1->setStyleSheet("background-color: white;");

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(11, 12, 32, 32);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(48, 24, 201, 13);
    Label1->setStyleSheet("color: red;");

    Memo1 = new QPlainTextEdit(QStringLiteral("No Text"), this);
    Memo1->setObjectName("Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->hide();

    Memo2 = new QPlainTextEdit(QStringLiteral("No Text"), this);
    Memo2->setObjectName("Memo2");
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->hide();

    Probar1 = new QProgressBar(this);
    Probar1->setObjectName("Probar1");
    Probar1->setGeometry(256, 24, 113, 9);
    Probar1->setRange(0, 100);
    Probar1->setTextVisible(false);
}

void TMail_frame::Set_body_text(const std::string& text)
{
    Memo1->setPlainText(textOf(text));
}

std::string TMail_frame::bodyText() const
{
    return bytesOf(Memo1->toPlainText());
}
