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
};

using BoxHook = std::function<BoxAnswer(const BoxRequest&)>;

// Installs a hook that answers every box instead of showing it; an empty
// hook restores the real boxes.
void setMessageBoxHook(BoxHook hook);

BoxAnswer showMessageBox(QWidget* owner, const BoxRequest& request);

// An error box with an OK button.
void showErrorBox(QWidget* owner, const std::string& caption, const std::string& text);

// A question box with Yes and No; true for Yes.
bool askYesNo(QWidget* owner, const std::string& caption, const std::string& text);
