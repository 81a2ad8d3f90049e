#include "gui/widgets/message_boxes.h"
#include "gui/widgets/qt_text.h"

#include <QMessageBox>

namespace {

BoxHook& hook()
{
    static BoxHook instance;
    return instance;
}

} // namespace

void setMessageBoxHook(BoxHook newHook)
{
    hook() = std::move(newHook);
}

BoxAnswer showMessageBox(QWidget* owner, const BoxRequest& request)
{
    if (hook())
        return hook()(request);
    QMessageBox box(owner);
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
    box.exec();
    return BoxAnswer::Ok;
}

void showErrorBox(QWidget* owner, const std::string& caption, const std::string& text)
{
    showMessageBox(owner, { BoxIcon::Error, caption, text, false });
}

bool askYesNo(QWidget* owner, const std::string& caption, const std::string& text)
{
    return showMessageBox(owner, { BoxIcon::Question, caption, text, true }) == BoxAnswer::Yes;
}
