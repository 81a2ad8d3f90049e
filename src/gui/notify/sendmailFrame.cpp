/*
 * Builds the mail-progress frame from its designer form and drives it through one send.
 * sendStarted empties the shown log, zeroes the bar and shows the frame. add_to_loggen and
 * showProgress then update the label, log and bar as the send reports, and sendEnded hides the
 * frame again. The body memo is filled and read apart from that cycle, through Set_body_text and
 * bodyText.
 */
#include "gui/notify/sendmailFrame.h"
#include "ui_sendmailFrame.h"

#include "core/watch/time_stamp.h"
#include "gui/widgets/anchors.h"
#include "gui/widgets/qt_text.h"

#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <limits>

const char* const MailHelpText = "Syntax : \"Receipient\" \"FILE\" \"SUBJECT\" \"FROM\" \"HOST\"\n"
                                 "Use double quotes only around the subject text, e.g. \"This is Mailsubject\"\n"
                                 "FILE : the text file holding the mail body, e.g. /home/user/body.txt\n"
                                 "Receipient : the address the mail goes to, e.g. someone@example.com\n"
                                 "FROM : the name or address replies go to, e.g. kirvo2@example.com\n"
                                 "HOST : the SMTP gateway, e.g. mail.example.com";

TMail_frame::TMail_frame(QWidget* parent)
    : QFrame(parent)
    , ui_(std::make_unique<Ui::Mail_frame>())
    , anchors_(new RightAnchors(this))
{
    // The form's widgets are copied into the public pointers, and every other method reaches them
    // only through these; Qt's parent tree still owns them.
    ui_->setupUi(this);
    Bevel1 = ui_->Bevel1;
    Shape1 = ui_->Shape1;
    Label1 = ui_->Label1;
    Image1 = ui_->Image1;
    Memo1 = ui_->Memo1;
    Memo2 = ui_->Memo2;
    Probar1 = ui_->Probar1;

    // The designed width is taken before any resize, so the anchors can keep each stretched
    // widget's right margin as it was laid out.
    const int designWidth = width();
    anchors_->stretch(Bevel1, designWidth);
    anchors_->stretch(Shape1, designWidth);
    anchors_->stretch(Probar1, designWidth);
    Image1->setPixmap(QPixmap(QStringLiteral(":/kirvo2/glyph_mail.png"))
                          .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    setToolTip(QString::fromLatin1(MailHelpText));
}

TMail_frame::~TMail_frame() = default;

void TMail_frame::Set_body_text(const std::string& text)
{
    std::string lines = text;
    // Only carriage returns are dropped, so "a\r\nb\r\n" becomes "a\nb" once the final break below
    // is removed as well.
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    // A final line break ends the last line; it does not start another.
    if (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    Memo1->setPlainText(textOf(lines));
}

std::string TMail_frame::bodyText() const
{
    return bytesOf(Memo1->toPlainText());
}

void TMail_frame::sendStarted()
{
    Memo2->clear();
    Probar1->setValue(0);
    Image1->setToolTip(QString::fromLatin1(MailHelpText));
    show();
}

void TMail_frame::add_to_loggen(const std::string& text)
{
    Label1->setText(textOf(text));
    // Each log entry is stamped with the current time, while the label shows only the bare text of
    // the latest status.
    Memo2->appendPlainText(textOf(LogLine(QDateTime::currentDateTime(), text)));
}

void TMail_frame::showProgress(std::int64_t count, std::int64_t total)
{
    // The bar takes int, so the maximum is held between 1 and INT_MAX and the value between 0 and
    // that maximum. A total of 0 gives maximum 1, and a count of 7 of a total of 5 shows 5.
    Probar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(total, 1, std::numeric_limits<int>::max())));
    Probar1->setValue(static_cast<int>(std::clamp<std::int64_t>(count, 0, Probar1->maximum())));
}

void TMail_frame::sendEnded()
{
    hide();
}
