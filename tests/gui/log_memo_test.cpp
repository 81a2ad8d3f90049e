#include "gui/watch/log_memo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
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

} // namespace
