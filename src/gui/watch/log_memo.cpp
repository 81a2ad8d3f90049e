#include "gui/watch/log_memo.h"
#include "gui/widgets/qt_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

MemoLog::MemoLog(QPlainTextEdit& memo)
    : memo_(memo)
{
    connect(memo_.document(), &QTextDocument::contentsChange, this, [this] {
        if (!appending_)
            changedElsewhere_ = true;
    });
}

void MemoLog::appendLine(const std::string& line)
{
    QScrollBar* bar = memo_.verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    appending_ = true;
    QTextCursor cursor(memo_.document());
    cursor.movePosition(QTextCursor::End);
    QString text = textOf(line);
    text.append(QLatin1Char('\n'));
    if (!memo_.document()->lastBlock().text().isEmpty())
        text.prepend(QLatin1Char('\n'));
    cursor.insertText(text);
    appending_ = false;
    if (following)
        bar->setValue(bar->maximum());
}

std::vector<std::string> MemoLog::lines() const
{
    std::vector<std::string> result;
    const QTextDocument* doc = memo_.document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block == doc->lastBlock() && block.text().isEmpty())
            break;
        result.push_back(bytesOf(block.text()));
    }
    return result;
}
