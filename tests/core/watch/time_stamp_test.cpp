/*
 * Checks that a midnight stamp is the leading part of a later stamp from the same day, and how
 * LogLine joins a stamp to its text.
 */
#include "core/watch/time_stamp.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTimeStamp, LeavesTimeOutAtMidnight)
{
    const QDate day(2026, 12, 15);
    const std::string midnight = LogTimeStamp(QDateTime(day, QTime(0, 0)));
    const std::string later = LogTimeStamp(QDateTime(day, QTime(13, 5, 9)));
    // rfind starting at position 0 returns 0 only when the later stamp begins with the midnight
    // stamp and a space.
    EXPECT_EQ(later.rfind(midnight + " ", 0), 0u) << later;
    EXPECT_NE(later.find("05:09"), std::string::npos) << later;
    EXPECT_EQ(LogLine(QDateTime(day, QTime(0, 0)), ""), midnight + " : ");
}

} // namespace
