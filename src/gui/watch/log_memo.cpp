#include "gui/watch/log_memo.h"
#include "gui/widgets/qt_text.h"

#include <algorithm>
#include <climits>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>

MemoLog::MemoLog(QPlainTextEdit& memo, QLabel* caption)
    : memo_(memo)
    , caption_(caption)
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

void MemoLog::setLineLimit(std::size_t lines)
{
    if (lines == limit_)
        return;
    limit_ = lines;
    // The empty block after the last line break is one block more than the
    // lines. Dropping the oldest lines is no change the file must follow.
    const QScopedValueRollback<bool> appending(appending_, true);
    memo_.setMaximumBlockCount(static_cast<int>(std::min<std::size_t>(lines + 1, INT_MAX)));
    if (caption_ != nullptr)
        caption_->setText(textOf(LogLinesCaption(lines)));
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

std::string LogLinesCaption(std::size_t lines)
{
    const std::string digits = std::to_string(lines);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return "Shows the last " + grouped + (lines == 1 ? " line" : " lines");
}
