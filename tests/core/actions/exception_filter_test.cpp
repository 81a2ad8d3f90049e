/*
 * Checks ExceptionFilterMatches, which decides from a settings record, a file path and a size in
 * kilobytes whether the file falls under the exception filter. It also checks SizeInKilobytes,
 * which turns a byte count into that size. Each test in the settings is switched on by its own
 * flag and has its own limit, extension list or name text. The table expects a file to match when
 * any switched-on test matches, and never when none is on. Size limits are parsed only when their
 * test is on, and must be signed 32-bit integers.
 */
#include "core/actions/exception_filter.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Setup = std::function<void(ExceptionFilterSettings&)>;

// One table row: a label for failure messages, a setup applied to fresh settings, and the path,
// size and expected answer.
struct FilterCase {
    const char* what;
    Setup setup;
    const char* path;
    std::uint32_t sizeKb;
    bool expected;
};

// Starting from default-constructed settings means each row changes only what it tests; every
// other flag stays as the default leaves it.
ExceptionFilterSettings make(const Setup& setup)
{
    ExceptionFilterSettings f;
    setup(f);
    return f;
}

TEST(ExceptionFilter, Table)
{
    // Each of these builders returns a setup that switches exactly one test on with the given
    // argument, so a table row stays on one line.
    const auto below = [](const char* limit) {
        return [limit](ExceptionFilterSettings& f) {
            f.sizeBelow = true;
            f.sizeBelowLimit = limit;
        };
    };
    const auto above = [](const char* limit) {
        return [limit](ExceptionFilterSettings& f) {
            f.sizeAbove = true;
            f.sizeAboveLimit = limit;
        };
    };
    const auto extIn = [](const char* list) {
        return [list](ExceptionFilterSettings& f) {
            f.extensionIn = true;
            f.extensionInList = list;
        };
    };
    const auto extNotIn = [](const char* list) {
        return [list](ExceptionFilterSettings& f) {
            f.extensionNotIn = true;
            f.extensionNotInList = list;
        };
    };
    const auto contains = [](const char* text) {
        return [text](ExceptionFilterSettings& f) {
            f.nameContains = true;
            f.nameContainsText = text;
        };
    };
    const auto notContains = [](const char* text) {
        return [text](ExceptionFilterSettings& f) {
            f.nameNotContains = true;
            f.nameNotContainsText = text;
        };
    };
    // A missing file is passed as the size of byte count -1, which is 4194303 KB. That puts the
    // limits 4194303 and 4194302 below exactly at and just under a missing file's size.
    const std::uint32_t missing = SizeInKilobytes(-1);

    // Sizes are compared in whole kilobytes, rounded down. 10*1024-1 bytes is 9 KB, below 10, and
    // 101*1024-1 bytes is still 100 KB, not above 100. Extensions are looked up as text inside the
    // list, ignoring case, so ".ex" and ".b" match ".exe .bat". A dot in a folder name gives no
    // extension. Name texts are searched in the file name only, ignoring case. An empty text never
    // satisfies "contains" and always satisfies "not contains".
    const FilterCase cases[] = {
        { "nothing switched on", [](ExceptionFilterSettings& f) { f.sizeBelowLimit = "junk"; }, "/in/a.exe", 0, false },
        { "below 10: 9 KB", below("10"), "/in/a.txt", SizeInKilobytes(10 * 1024 - 1), true },
        { "below 10: 10 KB", below("10"), "/in/a.txt", SizeInKilobytes(10 * 1024), false },
        { "below negative never", below("-1"), "/in/a.txt", 0, false },
        { "below: missing file", below("4194303"), "/in/gone", missing, false },
        { "above 100: 100 KB low", above("100"), "/in/a.txt", SizeInKilobytes(100 * 1024), false },
        { "above 100: 100 KB high", above("100"), "/in/a.txt", SizeInKilobytes(101 * 1024 - 1), false },
        { "above 100: 101 KB", above("100"), "/in/a.txt", SizeInKilobytes(101 * 1024), true },
        { "above negative always", above("-5"), "/in/a.txt", 0, true },
        { "above: missing file", above("4194302"), "/in/gone", missing, true },
        { "ext in: upper", extIn(".exe .bat"), "/in/A.EXE", 0, true },
        { "ext in: lower", extIn(".exe .bat"), "/in/a.exe", 0, true },
        { "ext in: substring .ex", extIn(".exe .bat"), "/in/a.ex", 0, true },
        { "ext in: substring .b", extIn(".exe .bat"), "/in/a.b", 0, true },
        { "ext in: other", extIn(".exe .bat"), "/in/a.txt", 0, false },
        { "ext in: none", extIn(".exe .bat"), "/in/a", 0, false },
        { "ext in: dot in folder only", extIn(".2 .exe"), "/in/v1.2/readme", 0, false },
        { "ext in: empty list", extIn(""), "/in/a.exe", 0, false },
        { "ext in: list trimmed", extIn("  .txt  "), "/in/a.txt", 0, true },
        { "ext not in: none", extNotIn(".exe .bat"), "/in/a", 0, true },
        { "ext not in: listed", extNotIn(".exe .bat"), "/in/a.bat", 0, false },
        { "ext not in: other", extNotIn(".exe .bat"), "/in/a.txt", 0, true },
        { "ext not in: empty list", extNotIn(""), "/in/a.exe", 0, true },
        { "contains: mixed case", contains("Kirvo"), "/in/MyKirvoFile.txt", 0, true },
        { "contains: upper", contains("Kirvo"), "/in/KIRVO.LOG", 0, true },
        { "contains: folder ignored", contains("Kirvo"), "/kirvo/other.txt", 0, false },
        { "contains: extension counts", contains(".log"), "/in/a.LOG", 0, true },
        { "contains: empty text", contains(""), "/in/kirvo.txt", 0, false },
        { "not contains: empty text", notContains(""), "/in/a.txt", 0, true },
        { "not contains: present", notContains("Kirvo"), "/in/kirvo.txt", 0, false },
        { "not contains: own text",
            [](ExceptionFilterSettings& f) {
                f.nameNotContains = true;
                f.nameContainsText = "zzz";
            },
            "/in/kirvo.txt", 0, false },
        { "or-joined",
            [](ExceptionFilterSettings& f) {
                // The below test is on with whatever limit the defaults hold, and the name test
                // matching "report" is enough to give true.
                f.sizeBelow = true;
                f.nameContains = true;
                f.nameContainsText = "report";
            },
            "/in/report.txt", 500, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionFilterMatches(make(c.setup), c.path, c.sizeKb), c.expected) << c.what;
}

// With both size tests off, the limits "ten" and "1e3" are never parsed, so the name match alone
// decides.
TEST(ExceptionFilter, LimitThatIsNotAnIntegerRaisesOnlyWhenItsTestIsOn)
{
    ExceptionFilterSettings f;
    f.sizeBelowLimit = "ten";
    f.sizeAboveLimit = "1e3";
    f.nameContains = true;
    f.nameContainsText = "a";
    EXPECT_TRUE(ExceptionFilterMatches(f, "/in/a.txt", 0));

    // Every switched-on test is evaluated, even after one has matched.
    f.sizeAbove = true;
    // The name test has already matched, yet switching on the above test with "1e3" still raises.
    EXPECT_THROW(ExceptionFilterMatches(f, "/in/a.txt", 0), EConvertError);
    f.sizeAbove = false;
    f.sizeBelow = true;
    EXPECT_THROW(ExceptionFilterMatches(f, "/in/a.txt", 0), EConvertError);
    // Beyond signed 32 bits is not an integer either.
    f.sizeBelowLimit = "2147483648";
    // 2147483648 is one more than the largest signed 32-bit value, so it is rejected and not
    // wrapped.
    EXPECT_THROW(ExceptionFilterMatches(f, "/in/a.txt", 0), EConvertError);
}

TEST(ExceptionFilter, SizeInKilobytes)
{
    // Bytes are divided by 1024 and rounded down: 1023 gives 0, 1024 gives 1, and 5 GiB gives 5 <<
    // 20. -1 maps to 4194303, which is 0xFFFFFFFF / 1024 rounded down. (4 TiB - 1) / 1024 is
    // exactly 0xFFFFFFFF, the largest value that fits.
    const std::pair<std::int64_t, std::uint32_t> cases[] = {
        { -1, 4194303 }, { 0, 0 }, { 1023, 0 }, { 1024, 1 }, { 5LL << 30, 5u << 20 }, // 5 GiB
        { (4LL << 40) - 1, 0xFFFFFFFFu },
        { 4LL << 40, 0xFFFFFFFFu }, // 4 TiB no longer fits: saturated, not wrapped to 0
    };
    for (const auto& [bytes, kb] : cases)
        EXPECT_EQ(SizeInKilobytes(bytes), kb) << bytes;
}

} // namespace
