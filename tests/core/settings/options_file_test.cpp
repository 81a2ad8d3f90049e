/*
 * Tests the key=value options file: a missing file, a value that does not parse and a value out of
 * range all give the caller's default, and saving updates known keys in place while keeping lines
 * it does not know.
 */
#include "core/settings/options_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionsFile, MissingFileAndBadValuesGiveTheDefaults)
{
    TempDir dir;
    OptionsFile missing(dir.file("none.lst"));
    missing.load();
    EXPECT_EQ(missing.integer("WriteWaitMinutes", 10, 0, 1440), 10);
    EXPECT_TRUE(missing.flag("ActAtOnce", true));

    // A=-3 and B=99999 fall outside 0..100 and give the default 1; " 7 " still parses despite its
    // spaces; "yes" is not taken as true.
    writeFile(dir.file("opts.lst"), "WriteWaitMinutes=five\r\nA=-3\r\nB=99999\r\nC= 7 \r\nD=1\r\nE=yes\r\n");
    OptionsFile options(dir.file("opts.lst"));
    options.load();
    EXPECT_EQ(options.integer("WriteWaitMinutes", 10, 0, 1440), 10);
    EXPECT_EQ(options.integer("A", 1, 0, 100), 1);
    EXPECT_EQ(options.integer("B", 1, 0, 100), 1);
    EXPECT_EQ(options.integer("C", 1, 0, 100), 7);
    EXPECT_TRUE(options.flag("D", false));
    EXPECT_FALSE(options.flag("E", false));
}

TEST(OptionsFile, WritingBackKeepsLinesItDoesNotKnow)
{
    TempDir dir;
    writeFile(dir.file("opts.lst"), "# a comment\r\nFuture=x=y\r\nWriteWaitMinutes=3\r\n");
    OptionsFile options(dir.file("opts.lst"));
    options.load();
    options.setInteger("WriteWaitMinutes", 12);
    options.setFlag("ActAtOnce", true);
    options.save();
    // The changed key is rewritten on its own line and the new key is added at the end.
    EXPECT_EQ(readFile(dir.file("opts.lst")), "# a comment\r\nFuture=x=y\r\nWriteWaitMinutes=12\r\nActAtOnce=1\r\n");
}

} // namespace
