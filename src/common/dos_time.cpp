/*
 * Packs a local time into a DOS date-time stamp, one bit field per part.
 */
#include "common/dos_time.h"

std::int32_t DosStampFromTime(std::time_t moment)
{
    std::tm local {};
    if (localtime_r(&moment, &local) == nullptr)
        return 0;
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return 0;
    // Years past 2107 wrap because & 0x7F keeps only 7 bits; seconds lose their odd unit, so 31 s
    // is stored as 15.
    const std::uint32_t stamp = (static_cast<std::uint32_t>(year - 1980) & 0x7F) << 25
        | static_cast<std::uint32_t>(local.tm_mon + 1) << 21 | static_cast<std::uint32_t>(local.tm_mday) << 16
        | static_cast<std::uint32_t>(local.tm_hour) << 11 | static_cast<std::uint32_t>(local.tm_min) << 5
        | static_cast<std::uint32_t>(local.tm_sec / 2);
    return static_cast<std::int32_t>(stamp);
}

std::int32_t DosStampNow()
{
    return DosStampFromTime(std::time(nullptr));
}
