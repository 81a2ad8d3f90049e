#include "gui/watch/log_memo.h"
#include "gui/widgets/qt_text.h"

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
    // Cut in steps of a tenth of the limit: each cut makes the view count
    // all its lines again, which once per line would cost more than the
    // lines themselves.
    if (limit_ > 0 && static_cast<std::size_t>(memo_.document()->blockCount()) - 1 > limit_ + limit_ / 10)
        trimTo(limit_);
    if (following)
        bar->setValue(bar->maximum());
}

void MemoLog::setLineLimit(std::size_t lines)
{
    if (lines == limit_)
        return;
    limit_ = lines;
    trimTo(limit_);
    if (caption_ != nullptr)
        caption_->setText(textOf(LogLinesCaption(lines)));
}

void MemoLog::trimTo(std::size_t lines)
{
    // The empty block after the last line break is no line.
    QTextDocument* doc = memo_.document();
    const std::size_t held = static_cast<std::size_t>(doc->blockCount()) - 1;
    if (limit_ == 0 || held <= lines)
        return;
    // Dropping the oldest lines is no change the file must follow.
    const QScopedValueRollback<bool> appending(appending_, true);
    QTextCursor cut(doc);
    cut.movePosition(QTextCursor::Start);
    cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(held - lines));
    cut.removeSelectedText();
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
