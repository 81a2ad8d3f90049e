/*
 * Table tests for the string helpers: counting and extracting fields by a delimiter, wildcard
 * matching against a whole name, and small edits of text and paths. Each table row pairs the
 * inputs with the expected result, and a failing row prints its inputs.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace {

struct CountCase {
    const char* text;
    const char* delimiter;
    int expected;
};

TEST(TextHelpers, CountFieldsTable)
{
    // A space delimiter treats a run of spaces as one separator, yet a leading or trailing space
    // still makes a field. Other delimiters make an empty field for each repeat. Empty text has
    // one field, and an empty delimiter gives zero.
    const CountCase cases[] = {
        { "a/b/c", "/", 3 }, { "", "/", 1 }, { "a//b", "/", 3 }, { "a/b/", "/", 3 }, { "a  b", " ", 2 },
        { " a", " ", 2 }, { "a ", " ", 2 }, { "abc", "", 0 }, { "a   b  c", " ", 3 },
        { "aaa", "aa", 4 }, // "aaaaa": overlapping occurrences of a longer delimiter
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountFields(c.text, c.delimiter), c.expected) << '"' << c.text << "\" / \"" << c.delimiter << '"';
}

struct ExtractCase {
    const char* delimiter;
    const char* text;
    int index;
    const char* expected;
};

TEST(TextHelpers, ExtractFieldTable)
{
    // An index past the end yields the last field and a negative index the first. Text without the
    // delimiter yields an empty field, even at index 0.
    const ExtractCase cases[] = {
        { ";", "a;b;c", 0, "a" },
        { ";", "a;b;c", 1, "b" },
        { ";", "a;b;c", 2, "c" },
        { ";", "a;b;c", 5, "c" },
        { ";", "abc", 0, "" },
        { ";", ";x", 0, "" },
        { ";", "a;", 1, "" },
        { "=", "k=v=w", 1, "v" },
        { ";", "a;b", -3, "a" },
        // A longer delimiter with none left drops its length minus one.
        { "::", "a::bcd", 2, "cd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractField(c.delimiter, c.text, c.index), c.expected) << '"' << c.text << "\" [" << c.index << ']';
}

TEST(TextHelpers, MatchesWildcardTable)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // Matching is case-sensitive and covers the whole name. '*' takes any run, including an empty
    // one, and '?' takes exactly one byte. "abxbycd" fails only because "d" is left over after the
    // last "c".
    const Case cases[] = {
        { ".report.txt.Ab12Z9", ".*.??????", true }, // rsync's temporary name
        { ".report.txt", ".*.??????", false },
        { "report.txt.Ab12Z9", ".*.??????", false },
        { "film.mkv.part", "*.part", true },
        { ".hidden.part", "*.part", true }, // "*" takes a leading "."
        { "film.part.mkv", "*.part", false },
        { "notes.txt~", "*~", true },
        { "a.tmp.tmp", "*.tmp", true },
        { "", "*", true },
        { "", "?", false },
        { "abc", "a*b*c", true },
        { "abxbyc", "a*b*c", true },
        { "abxbycd", "a*b*c", false },
        { "[x]", "[x]", true }, // brackets are plain bytes
        { "x", "[x]", false },
        { "same", "same", true },
        { "Same", "same", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(TextHelpers, SmallHelpersTable)
{
    EXPECT_EQ(RemoveChar("xxx", 'x'), "");
    EXPECT_EQ(RemoveChar("", 'x'), "");
    // Built with an explicit length, since a plain literal would end at the embedded NUL.
    EXPECT_EQ(RemoveChar(std::string("a\0b", 3), '\0'), "ab");

    EXPECT_TRUE(HasSubstring(".EXE .BAT", ".EXE"));
    // An empty needle counts as absent, and the test is a plain substring search, so ".EX" is
    // found inside ".EXE".
    EXPECT_FALSE(HasSubstring(".EXE .BAT", ""));
    EXPECT_FALSE(HasSubstring(".EX", ".EXE"));
    EXPECT_TRUE(HasSubstring(".EXE .BAT", ".EX"));
    EXPECT_FALSE(HasSubstring("", "a"));

    // Only one trailing slash is removed, so "/" becomes empty and "/in//" keeps one.
    EXPECT_EQ(ExcludeTrailingSlash("/"), "");
    EXPECT_EQ(ExcludeTrailingSlash("/in//"), "/in/");
    EXPECT_EQ(ExcludeTrailingSlash(""), "");
    EXPECT_EQ(IncludeTrailingSlash("/in"), "/in/");
    EXPECT_EQ(IncludeTrailingSlash("/in/"), "/in/");

    EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(ExtractFilePath("b.txt"), "");
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    // Bytes outside ASCII, here the UTF-8 "Ä", are left as they are; only ASCII letters change.
    EXPECT_EQ(UpperCase("a.txt/Ä"), "A.TXT/Ä");
}

} // namespace
