/*
 * Checks the text-to-value conversions and the packing of a local time into a DOS date-time stamp.
 * StrToBool accepts integer text and the words true and false in any case, and otherwise throws
 * EConvertError quoting the text; StrToInt accepts only text that fits a signed 32-bit int;
 * DosStampFromTime packs the date and time fields into bit ranges that the last test takes apart
 * one by one.
 */
#include "common/dos_time.h"
#include "common/errors.h"
#include "common/text_to_bool.h"

#include <gtest/gtest.h>

namespace {

TEST(Conversions, StrToBoolAcceptsNumbersAndWords)
{
    // Integer text of any length is read and only zero is false, so "00" is false while a value
    // far past 64 bits is still true.
    const std::pair<const char*, bool> cases[] = {
        { "-1", true },
        { "0", false },
        { "1", true },
        { "42", true },
        { "00", false },
        { "True", true },
        { "TRUE", true },
        { "false", false },
        { "FaLsE", false },
        { "99999999999999999999", true },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StrToBool(text), expected) << text;
}

TEST(Conversions, StrToBoolRejectsOtherTextQuotingIt)
{
    for (const char* text : { "", "yes", "1a", "PAR1", "-" }) {
        try {
            StrToBool(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos) << e.what();
        }
    }
    // True is written as "-1", which StrToBool reads back as true.
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
}

TEST(Conversions, StrToIntIsSigned32Bit)
{
    EXPECT_EQ(StrToInt("10"), 10);
    EXPECT_EQ(StrToInt(" -5 "), -5);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so negating
    // it would give a wider type.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    EXPECT_THROW(StrToInt("2147483648"), EConvertError);
    EXPECT_THROW(StrToInt("1.5"), EConvertError);
    EXPECT_THROW(StrToInt(""), EConvertError);
}

TEST(Conversions, DosStampFieldsAndTwoSecondSteps)
{
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    const std::int32_t stamp = DosStampFromTime(t);
    // Years since 1980 sit in the top bits: 2026 - 1980 = 46, and tm_mon 11 is stored as month 12.
    EXPECT_EQ(stamp >> 25, 46);
    EXPECT_EQ((stamp >> 21) & 0xF, 12);
    EXPECT_EQ((stamp >> 16) & 0x1F, 15);
    EXPECT_EQ((stamp >> 11) & 0x1F, 13);
    EXPECT_EQ((stamp >> 5) & 0x3F, 45);
    // Seconds are stored halved: 31 / 2 = 15, which is also why 13:45:30 gives the same stamp.
    EXPECT_EQ(stamp & 0x1F, 15);
    EXPECT_EQ(DosStampFromTime(t - 1), stamp); // 13:45:30 is the same two-second step
    EXPECT_GT(DosStampFromTime(t + 1), stamp);
    EXPECT_EQ(DosStampFromTime(0), 0); // before 1980
}

} // namespace
