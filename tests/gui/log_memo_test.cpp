#include "gui/watch/log_memo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

TEST(MemoLog, LinesEndWithABreakAndOtherChangesAreNoticed)
{
    QPlainTextEdit memo;
    memo.setPlainText("\n\n");
    MemoLog log(memo);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "", "" }));
    log.clearChangedElsewhere();

    log.appendLine("first");
    log.appendLine("");
    log.flush();
    EXPECT_EQ(memo.toPlainText(), "\n\nfirst\n\n");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "", "", "first", "" }));
    EXPECT_FALSE(log.changedElsewhere());

    memo.clear();
    EXPECT_TRUE(log.changedElsewhere());
    EXPECT_TRUE(log.lines().empty());
    log.clearChangedElsewhere();

    memo.setPlainText("typed without a break");
    log.appendLine("next");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "typed without a break", "next" }));
    EXPECT_TRUE(log.changedElsewhere());
}

// The memo keeps its latest lines; dropping the oldest is no change that
// makes the log file be written anew, and "Clear Log" keeps the limit.
TEST(MemoLog, KeepsTheLatestLinesAndSaysHowMany)
{
    QPlainTextEdit memo;
    memo.setPlainText("\n\n");
    QLabel caption;
    MemoLog log(memo, &caption);
    log.setLineLimit(3);
    EXPECT_EQ(caption.text(), "Shows the last 3 lines");
    log.clearChangedElsewhere();
    for (const char* line : { "one", "two", "three", "four" })
        log.appendLine(line);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "two", "three", "four" }));
    log.flush();
    EXPECT_EQ(memo.toPlainText(), "two\nthree\nfour\n");
    EXPECT_FALSE(log.changedElsewhere());

    log.setLineLimit(2);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "three", "four" }));
    EXPECT_FALSE(log.changedElsewhere());

    memo.clear();
    log.clearChangedElsewhere();
    for (const char* line : { "a", "b", "c" })
        log.appendLine(line);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "b", "c" }));

    EXPECT_EQ(LogLinesCaption(10000), "Shows the last 10,000 lines");
    EXPECT_EQ(LogLinesCaption(1234567), "Shows the last 1,234,567 lines");
    EXPECT_EQ(LogLinesCaption(100), "Shows the last 100 lines");
}

// A line after a quiet spell shows at once; the lines of a burst that
// follow it wait to be shown together, and the log has them all the while.
TEST(MemoLog, ShowsABurstTogether)
{
    QPlainTextEdit memo;
    memo.setPlainText("\n\n");
    MemoLog log(memo);
    log.clearChangedElsewhere();
    log.appendLine("quiet");
    EXPECT_EQ(memo.toPlainText(), "\n\nquiet\n");
    for (const char* line : { "b1", "b2", "b3" })
        log.appendLine(line);
    EXPECT_EQ(memo.toPlainText(), "\n\nquiet\n");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "", "", "quiet", "b1", "b2", "b3" }));
    QElapsedTimer waited;
    waited.start();
    while (memo.toPlainText() != "\n\nquiet\nb1\nb2\nb3\n" && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(memo.toPlainText(), "\n\nquiet\nb1\nb2\nb3\n");
    EXPECT_FALSE(log.changedElsewhere());
}

// Once it has cut as many lines as it keeps, and when asked to compact,
// the view is set anew with its lines: the text stays as it was (a
// no-break space too), the user's selection and place in a view that does
// not follow stay, and the file need not be written anew.
TEST(MemoLog, SetAnewKeepsTheLinesTheSelectionAndThePlace)
{
    QPlainTextEdit memo;
    memo.resize(300, 120);
    memo.setPlainText("\n\n");
    MemoLog log(memo);
    log.setLineLimit(20);
    log.clearChangedElsewhere();
    bool setAnew = false;
    QObject::connect(memo.document(), &QTextDocument::contentsChange, [&](int from, int removed, int) {
        setAnew = setAnew || (from == 0 && removed > 0 && memo.document()->blockCount() > 2);
    });
    const auto append = [&](int first, int count) {
        for (int i = first; i < first + count; ++i)
            log.appendLine("line " + std::to_string(i) + (i % 7 == 0 ? "\u00a0nbsp" : ""));
        log.flush();
    };
    append(0, 15);
    memo.verticalScrollBar()->setValue(3);
    append(15, 10);
    const int top = memo.verticalScrollBar()->value();
    QTextCursor selection(memo.document());
    selection.setPosition(memo.document()->findBlockByNumber(4).position() + 2);
    selection.setPosition(memo.document()->findBlockByNumber(6).position() + 3, QTextCursor::KeepAnchor);
    memo.setTextCursor(selection);
    const QString selected = memo.textCursor().selectedText();
    // The view's own text, each line ended by a break as lines() has it.
    const auto shown
        = [&] { return memo.document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')); };
    for (int i = 25; !setAnew && i < 200; ++i)
        append(i, 1);
    ASSERT_TRUE(setAnew);
    EXPECT_FALSE(log.changedElsewhere());
    const std::vector<std::string> lines = log.lines();
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + "\n";
    EXPECT_EQ(shown(), text);
    EXPECT_NE(text.indexOf(QChar(0x00a0)), -1);
    EXPECT_EQ(memo.textCursor().selectedText().isEmpty(), selected.isEmpty());
    EXPECT_FALSE(memo.textCursor().selectedText().isEmpty());
    EXPECT_NE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum()) << top;

    setAnew = false;
    log.compact();
    EXPECT_FALSE(setAnew) << "nothing cut since";
    append(1000, 5);
    const QString kept = shown();
    const QString keptSelection = memo.textCursor().selectedText();
    const int keptTop = memo.verticalScrollBar()->value();
    log.compact();
    EXPECT_TRUE(setAnew);
    EXPECT_EQ(shown(), kept);
    EXPECT_EQ(memo.textCursor().selectedText(), keptSelection);
    EXPECT_EQ(memo.verticalScrollBar()->value(), keptTop);
    EXPECT_FALSE(log.changedElsewhere());
}

} // namespace
