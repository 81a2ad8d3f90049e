#pragma once

#include <functional>
#include <string>

class QWidget;

// Every modal message box of the program goes through here, so that tests
// can answer them without a dialog ever blocking.
enum class BoxIcon { Error, Question, Information };
enum class BoxAnswer { Ok, Yes, No };

struct BoxRequest {
    BoxIcon icon = BoxIcon::Error;
    std::string caption;
    std::string text;
    bool yesNo = false; // Yes and No buttons instead of OK
    bool logged = false; // the text is in the log already
};

using BoxHook = std::function<BoxAnswer(const BoxRequest&)>;

// Installs a hook that answers every box instead of showing it; an empty
// hook restores the real boxes.
void setMessageBoxHook(BoxHook hook);

// Where errors go that no box shows: the activity log. Called with the
// box's text; what it raises is dropped (standard error has the text).
using ErrorSink = std::function<void(const std::string& text)>;
void setErrorSink(ErrorSink sink);

// True when nobody can answer a box: the program runs without a display
// (Qt's offscreen or minimal platform). Tests and callers may set it.
bool unattended();
void setUnattended(bool value);

// Shows the box and returns the answer. When nobody can answer, or an error
// box is already open, no box is shown: the text goes to standard error and
// to the error sink, and a question takes the answer that changes nothing,
// No. So at most one error box is ever open, and an error raised while it
// waits for its OK (a failing log line in a notification handler) cannot
// stack another box on it.
BoxAnswer showMessageBox(QWidget* owner, const BoxRequest& request);

// An error box with an OK button. `logged`: the caller has written the text
// to the log already, so a box that cannot be shown does not log it again.
void showErrorBox(QWidget* owner, const std::string& caption, const std::string& text, bool logged = false);

// A question box with Yes and No; true for Yes.
bool askYesNo(QWidget* owner, const std::string& caption, const std::string& text);
