/*
 * Converts settings texts to booleans and 32-bit integers, trimming first and raising
 * EConvertError that quotes the untrimmed text when neither form fits.
 */
#include "common/text_to_bool.h"

#include "common/errors.h"
#include "common/text_helpers.h"

#include <limits>

namespace {

// True when `t` is an optional sign followed by at least one digit.
bool isInteger(const std::string& t)
{
    // A lone sign leaves i at the end, which the next test rejects, so "+" or "-" is no integer.
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size())
        return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

} // namespace

std::string BoolToStr(bool value)
{
    return value ? "-1" : "0";
}

bool StrToBool(const std::string& text)
{
    const std::string t = Trim(text);
    if (isInteger(t))
        return t.find_first_not_of("+-0") != std::string::npos;
    const std::string upper = UpperCase(t);
    if (upper == "TRUE")
        return true;
    if (upper == "FALSE")
        return false;
    throw EConvertError("'" + text + "' is not a valid boolean value");
}

std::int32_t StrToInt(const std::string& text)
{
    const std::string t = Trim(text);
    if (isInteger(t)) {
        long long value = 0;
        const bool negative = t[0] == '-';
        bool overflow = false;
        for (char c : t) {
            if (c < '0' || c > '9')
                continue;
            value = value * 10 + (c - '0');
            // Stops once the magnitude passes 2147483648, so long digit strings cannot overflow
            // long long; that one extra value lets "-2147483648" through, while the range test
            // below rejects it without a sign.
            if (value > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) {
                overflow = true;
                break;
            }
        }
        if (negative)
            value = -value;
        if (!overflow && value >= std::numeric_limits<std::int32_t>::min()
            && value <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(value);
    }
    throw EConvertError("'" + text + "' is not a valid integer value");
}
