#pragma once

#include <QFrame>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class RightAnchors;

namespace Ui {
class Mail_frame;
}

// The small frame that shows a notification mail being sent: a status
// label, an icon and a progress bar, with the mail body and the mail log of
// the latest send kept in two hidden memos. Placed once on the Log page,
// hidden except while a mail is sent. The sending itself runs with the
// action list, off the window's thread.
class TMail_frame : public QFrame {
    Q_OBJECT
public:
    explicit TMail_frame(QWidget* parent = nullptr);
    ~TMail_frame() override;

    // Replaces the mail body (Memo1) with `text`, split into lines at its
    // breaks.
    void Set_body_text(const std::string& text);
    std::string bodyText() const;

    // A send begins: the mail log shown is emptied and the frame appears.
    void sendStarted();
    // Shows `text` in the label and adds it to the mail log shown.
    void add_to_loggen(const std::string& text);
    // `count` of `total` bytes have gone out.
    void showProgress(std::int64_t count, std::int64_t total);
    // The send is over: the frame hides again.
    void sendEnded();

    QFrame* Bevel1;
    QFrame* Shape1;
    QLabel* Label1;
    QLabel* Image1;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QProgressBar* Probar1;

private:
    std::unique_ptr<Ui::Mail_frame> ui_;
    RightAnchors* anchors_;
};

// The help text on the frame's icon.
extern const char* const MailHelpText;
