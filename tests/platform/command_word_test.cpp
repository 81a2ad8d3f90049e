/*
 * Checks that quoteCommandWord yields text that splitCommandLine reads back as exactly that word,
 * alone or before another argument, across quotes, backslashes, shell characters, whitespace and
 * the empty word.
 */
#include "platform/process_control.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteCommandWord, SplittingReadsBackTheOneWord)
{
    const std::string words[] = { "/usr/bin/conv", "/opt/my tools/conv", "it's", "say \"hi\"", "a\\b", "'", "\"", "\\",
        "$HOME `id` ; | & > * ~", "tab\there", "new\nline", "trailing\\", "", "''", "a'\"'b" };
    for (const std::string& word : words) {
        const std::string quoted = quoteCommandWord(word);
        EXPECT_EQ(splitCommandLine(quoted), std::vector<std::string> { word }) << quoted;
        EXPECT_EQ(splitCommandLine(quoted + " -q"), (std::vector<std::string> { word, "-q" })) << quoted;
    }
    // Plain paths, even with a dollar sign, stay unquoted.
    EXPECT_EQ(quoteCommandWord("/usr/bin/conv"), "/usr/bin/conv") << "a plain path stays as it is";
    EXPECT_EQ(quoteCommandWord("/opt/$x"), "/opt/$x");
    EXPECT_EQ(quoteCommandWord("/opt/my app's/run"), "\"/opt/my app's/run\"");
    // Inside double quotes, quotes, dollar signs and backslashes each get a backslash.
    EXPECT_EQ(quoteCommandWord("/opt/\"v2\" $x\\y"), "\"/opt/\\\"v2\\\" \\$x\\\\y\"");
}

} // namespace
