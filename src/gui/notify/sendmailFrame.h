#pragma once

#include <QFrame>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class RightAnchors;
struct MailContent;

namespace Ui {
class Mail_frame;
}

// The small frame that sends the notification mail and shows its progress:
// a status label, an icon and a progress bar, with the mail body and the
// mail log kept in two hidden memos. Placed once on the Log page, hidden
// except while a mail is sent.
class TMail_frame : public QFrame {
    Q_OBJECT
public:
    explicit TMail_frame(QWidget* parent = nullptr);
    ~TMail_frame() override;

    // Replaces the mail body (Memo1) with `text`, split into lines at its
    // breaks. The body stays until the next call.
    void Set_body_text(const std::string& text);
    std::string bodyText() const;

    // Sends one mail with the current mail parameters and body. A log name
    // that is not blank becomes MailLogName; every outcome goes to the label
    // and the mail log, nothing is raised.
    void Send_mail_now(const std::string& logFileName);

    // Shows `text` in the label and appends it, time-stamped, to the mail
    // log, which is then written whole. Failures to write are ignored.
    void add_to_loggen(const std::string& text);

    // The SMTP client's events.
    void POP3Connected();
    void POP3Disconnected();
    void POP3Status(const std::string& text);
    void POP3WorkBegin(std::int64_t expectedCount);
    void POP3Work(std::int64_t count);
    void POP3WorkEnd();

    // The folder the mail log lives in, ending in "/".
    std::string LogDirectory;
    // Bounds the connection with its greeting, and every later wait.
    int ConnectTimeoutMs = 15000;

    QFrame* Bevel1;
    QFrame* Shape1;
    QLabel* Label1;
    QLabel* Image1;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QProgressBar* Probar1;

private:
    class Client;
    void send();

    std::unique_ptr<Ui::Mail_frame> ui_;
    RightAnchors* anchors_;
};

// The help text put on Image1's tooltip at each send.
extern const char* const MailHelpText;

// The parameters of the next mail, set by the send-mail action right before
// each send.
extern std::string MailHost;
extern std::string MailSubject;
extern std::string MailRecipient;
extern std::string MailFromName;
extern std::string MailFromAddress;
extern std::string MailLogName;
// False from the start of a send until the connection or the transfer ends.
extern bool MailReady;
// The one message, refilled for every send.
extern MailContent MailMessage;
