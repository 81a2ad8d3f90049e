/*
 * Routes every message box through one function. An installed hook answers it. Without a display,
 * or while an error box is open, the text goes to standard error and the error sink instead.
 * Otherwise a modal QMessageBox asks the user. The hook, the sink and the unattended choice are
 * function-local statics that the setters replace.
 */
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/qt_text.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

BoxHook& hook()
{
    static BoxHook instance;
    return instance;
}

ErrorSink& sink()
{
    static ErrorSink instance;
    return instance;
}

int& unattendedSetting()
{
    // Stays -1 until setUnattended is called; after that, 1 or 0 overrides the platform check.
    static int value = -1; // -1: decided by the platform
    return value;
}

// Only an OK box with the error icon sets this. A yes/no box returns before it is set, so its
// exec() never blocks other boxes.
bool errorBoxOpen = false;

BoxAnswer answerUnseen(const BoxRequest& request)
{
    const std::string text = request.caption + ": " + request.text;
    std::fprintf(stderr, "Kirvo2: %s\n", text.c_str());
    if (request.icon == BoxIcon::Error && !request.logged && sink()) {
        // The sink is the log, which may itself be what fails.
        try {
            // When the caption is the program's name, the log gets the text alone; any other
            // caption is kept as a prefix.
            sink()(request.caption == "Kirvo2" ? request.text : text);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Kirvo2: %s\n", e.what());
        }
    }
    return request.yesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

} // namespace

void setErrorSink(ErrorSink newSink)
{
    sink() = std::move(newSink);
}

bool unattended()
{
    if (unattendedSetting() >= 0)
        return unattendedSetting() != 0;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void setUnattended(bool value)
{
    unattendedSetting() = value ? 1 : 0;
}

void setMessageBoxHook(BoxHook newHook)
{
    hook() = std::move(newHook);
}

BoxAnswer showMessageBox(QWidget* owner, const BoxRequest& request)
{
    // A hook takes precedence over every other check, even an open error box.
    if (hook())
        return hook()(request);
    if (unattended() || errorBoxOpen)
        return answerUnseen(request);
    QMessageBox box(owner);
    // A caption and a close button, nothing to maximise.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setWindowTitle(textOf(request.caption));
    box.setText(textOf(request.text));
    switch (request.icon) {
    case BoxIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    if (request.yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // The flag is set only around exec(), because the nested event loop runs handlers that may
    // raise errors of their own.
    errorBoxOpen = request.icon == BoxIcon::Error;
    box.exec();
    errorBoxOpen = false;
    return BoxAnswer::Ok;
}

void showErrorBox(QWidget* owner, const std::string& caption, const std::string& text, bool logged)
{
    showMessageBox(owner, { BoxIcon::Error, caption, text, false, logged });
}

bool askYesNo(QWidget* owner, const std::string& caption, const std::string& text)
{
    return showMessageBox(owner, { BoxIcon::Question, caption, text, true }) == BoxAnswer::Yes;
}
