#pragma once

#include <cstdint>
#include <ctime>

// DOS date-time stamps: year - 1980 in bits 25-31, month 21-24, day 16-20,
// hour 11-15, minute 5-10, seconds / 2 in bits 0-4; held and compared as a
// signed 32-bit integer, as the scanner's comparisons expect.

// The stamp of a moment, in local time. Moments before 1980 give 0, the
// smallest stamp a file can have.
std::int32_t DosStampFromTime(std::time_t moment);

// The stamp of the current local time.
std::int32_t DosStampNow();
