#pragma once

#include <QFrame>

#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// The small frame that shows the progress of a notification mail: a status
// label, an icon and a progress bar, with the mail body and the mail log
// kept in two hidden memos. Placed once on the Log page, hidden except while
// a mail is sent.
class TMail_frame : public QFrame {
    Q_OBJECT
public:
    explicit TMail_frame(QWidget* parent = nullptr);

    // Replaces the mail body with `text`, split into lines at its breaks.
    void Set_body_text(const std::string& text);
    std::string bodyText() const;

    QFrame* Bevel1;
    QFrame* Shape1;
    QLabel* Label1;
    QLabel* Image1;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QProgressBar* Probar1;
};

// The parameters of the next mail, set by the send-mail action right before
// each send.
extern std::string MailHost;
extern std::string MailSubject;
extern std::string MailRecipient;
extern std::string MailFromName;
extern std::string MailFromAddress;
extern std::string MailLogName;
