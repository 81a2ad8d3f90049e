#include "gui/watch/log_memo.h"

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

} // namespace
