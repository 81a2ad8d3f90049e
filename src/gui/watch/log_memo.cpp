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
    , pace_(ShowEveryMs, [this] { flush(); })
{
    connect(memo_.document(), &QTextDocument::contentsChange, this, [this] {
        if (!appending_)
            changedElsewhere_ = true;
    });
}

void MemoLog::appendLine(const std::string& line)
{
    waiting_.push_back(line);
    if (limit_ > 0 && waiting_.size() > limit_)
        waiting_.pop_front();
    pace_.changed();
}

void MemoLog::flush()
{
    pace_.updated();
    if (waiting_.empty())
        return;
    QScrollBar* bar = memo_.verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    QString text;
    if (!memo_.document()->lastBlock().text().isEmpty())
        text.append(QLatin1Char('\n'));
    for (const std::string& line : waiting_) {
        text.append(textOf(line));
        text.append(QLatin1Char('\n'));
    }
    waiting_.clear();
    appending_ = true;
    QTextCursor cursor(memo_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    appending_ = false;
    // Cut in steps of a tenth of the limit: each cut makes the view count
    // all its lines again, which once per line would cost more than the
    // lines themselves.
    if (overMargin(static_cast<std::size_t>(memo_.document()->blockCount()) - 1))
        trimTo(limit_);
    if (limit_ > 0 && cutSinceRebuild_ >= 2 * limit_)
        rebuild();
    if (following)
        bar->setValue(bar->maximum());
}

void MemoLog::clear()
{
    waiting_.clear();
    pace_.updated();
    cutSinceRebuild_ = 0;
    memo_.clear();
    changedElsewhere_ = true;
}

void MemoLog::compact()
{
    flush();
    if (cutSinceRebuild_ > 0)
        rebuild();
}

void MemoLog::rebuild()
{
    cutSinceRebuild_ = 0;
    QTextDocument* doc = memo_.document();
    // Block by block, as lines() reads them: the document's plain text
    // would turn some characters into others.
    QString text;
    text.reserve(doc->characterCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin())
            text.append(QLatin1Char('\n'));
        text.append(block.text());
    }
    QScrollBar* vertical = memo_.verticalScrollBar();
    QScrollBar* horizontal = memo_.horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    const QTextCursor cursor = memo_.textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    {
        // The same lines again are no change the file must follow.
        const QScopedValueRollback<bool> appending(appending_, true);
        doc->setPlainText(text);
    }
    QTextCursor again(doc);
    again.setPosition(anchor);
    again.setPosition(position, QTextCursor::KeepAnchor);
    memo_.setTextCursor(again);
    vertical->setValue(top);
    horizontal->setValue(left);
}

void MemoLog::setLineLimit(std::size_t lines)
{
    if (lines == limit_)
        return;
    limit_ = lines;
    while (limit_ > 0 && waiting_.size() > limit_)
        waiting_.pop_front();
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
    // Selected by position: moving a cursor block by block would lay out
    // every line on the way.
    QTextCursor cut(doc);
    cut.setPosition(0);
    cut.setPosition(doc->findBlockByNumber(static_cast<int>(held - lines)).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cutSinceRebuild_ += held - lines;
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
    result.insert(result.end(), waiting_.begin(), waiting_.end());
    if (overMargin(result.size()))
        result.erase(result.begin(), result.end() - static_cast<std::ptrdiff_t>(limit_));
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
