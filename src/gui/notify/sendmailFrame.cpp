#include "gui/notify/sendmailFrame.h"
#include "ui_sendmailFrame.h"

#include "common/text_helpers.h"
#include "core/notify/mail_message.h"
#include "core/watch/time_stamp.h"
#include "gui/widgets/anchors.h"
#include "gui/widgets/qt_text.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/mail_transport.h"
#include "platform/process_table.h"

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

std::string MailHost;
std::string MailSubject;
std::string MailRecipient;
std::string MailFromName;
std::string MailFromAddress;
std::string MailLogName = "Mail.log";
bool MailReady = true;
MailContent MailMessage;

// Passes the transport's events to the frame's handlers and notes whether
// the session opened.
class TMail_frame::Client : public MailTransportEvents {
public:
    explicit Client(TMail_frame& frame)
        : frame_(frame)
    {
    }
    void connected() override
    {
        sessionOpened = true;
        frame_.POP3Connected();
    }
    void serverReply(const std::string& text) override { frame_.POP3Status(text); }
    void workBegin(std::int64_t total) override { frame_.POP3WorkBegin(total); }
    void work(std::int64_t count) override { frame_.POP3Work(count); }
    void workEnd() override { frame_.POP3WorkEnd(); }
    void disconnected() override { frame_.POP3Disconnected(); }

    bool sessionOpened = false;

private:
    TMail_frame& frame_;
};

TMail_frame::TMail_frame(QWidget* parent)
    : QFrame(parent)
    , LogDirectory(ApplicationDirectory())
    , ui_(std::make_unique<Ui::Mail_frame>())
    , anchors_(new RightAnchors(this))
{
    ui_->setupUi(this);
    Bevel1 = ui_->Bevel1;
    Shape1 = ui_->Shape1;
    Label1 = ui_->Label1;
    Image1 = ui_->Image1;
    Memo1 = ui_->Memo1;
    Memo2 = ui_->Memo2;
    Probar1 = ui_->Probar1;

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

void TMail_frame::add_to_loggen(const std::string& text)
{
    Label1->setText(textOf(text));
    Memo2->appendPlainText(textOf(LogLine(QDateTime::currentDateTime(), text)));
    try {
        std::string content = bytesOf(Memo2->toPlainText());
        std::string withCrLf;
        for (const char c : content) {
            if (c == '\n')
                withCrLf += '\r';
            withCrLf += c;
        }
        writeFileAtomically(LogDirectory + MailLogName, withCrLf + "\r\n");
    } catch (const std::exception&) {
        // The mail log is best effort; the send goes on without it.
    }
    repaint();
}

void TMail_frame::Send_mail_now(const std::string& logFileName)
{
    if (!Trim(logFileName).empty())
        MailLogName = logFileName;
    Memo2->clear();
    add_to_loggen("Starting Sendmail");
    add_to_loggen("Commandline : " + ownCommandLine());
    try {
        parseMailHost(MailHost);
        add_to_loggen("Parameters : " + MailHost + " \"" + MailSubject + "\" " + MailRecipient + " " + MailFromAddress);
    } catch (const std::exception& e) {
        add_to_loggen(e.what());
    }
    if (!MailReady)
        return;
    Client client(*this);
    try {
        Image1->setToolTip(QString::fromLatin1(MailHelpText));
        MailReady = false;
        MailMessage.subject = MailSubject;
        MailMessage.body = bodyText();
        MailMessage.recipients = parseRecipientList(MailRecipient);
        MailMessage.fromName = MailFromName;
        MailMessage.fromAddress = MailFromAddress;

        MailEnvelope envelope;
        envelope.server = parseMailHost(withoutLineBreaks(MailHost));
        envelope.heloName = localHostName();
        envelope.sender = withoutLineBreaks(MailMessage.fromAddress);
        for (const MailAddress& recipient : MailMessage.recipients)
            envelope.recipients.push_back(recipient.address);
        envelope.message = composeMail(MailMessage, QDateTime::currentDateTime(), newMessageId(envelope.heloName));
        envelope.timeoutMs = ConnectTimeoutMs;
        sendMail(envelope, client);
    } catch (const std::exception& e) {
        add_to_loggen(e.what());
    }
    // Without an open session no event ends the send; the next send must
    // not be refused for that.
    if (!client.sessionOpened)
        MailReady = true;
}

void TMail_frame::POP3Connected()
{
    add_to_loggen("Connected");
}

void TMail_frame::POP3Disconnected()
{
    add_to_loggen("Disconnected");
    MailReady = true;
}

void TMail_frame::POP3Status(const std::string& text)
{
    add_to_loggen(text);
}

void TMail_frame::POP3WorkBegin(std::int64_t expectedCount)
{
    Probar1->setMaximum(static_cast<int>(std::min<std::int64_t>(expectedCount, std::numeric_limits<int>::max())));
}

void TMail_frame::POP3Work(std::int64_t count)
{
    Probar1->setValue(static_cast<int>(std::min<std::int64_t>(count, Probar1->maximum())));
    repaint();
}

void TMail_frame::POP3WorkEnd()
{
    add_to_loggen("Sending finished");
    MailReady = true;
}
