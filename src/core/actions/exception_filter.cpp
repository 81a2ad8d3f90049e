#include "core/actions/exception_filter.h"

#include "common/text_helpers.h"
#include "common/text_to_bool.h"

namespace {

// From the last "." of the file name, dot included; empty without one.
std::string extensionOf(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string normalized(const std::string& text)
{
    return UpperCase(Trim(text));
}

} // namespace

bool ExceptionFilterMatches(const ExceptionFilterSettings& filter, const std::string& filePath, std::uint32_t sizeKb)
{
    const std::string fileName = UpperCase(ExtractFileName(filePath));
    const std::string extension = extensionOf(fileName);
    // Compared over 64 bits so that a negative limit never wraps.
    const std::int64_t size = sizeKb;

    bool result = false;
    if (filter.sizeBelow && size < StrToInt(filter.sizeBelowLimit))
        result = true;
    if (filter.sizeAbove && size > StrToInt(filter.sizeAboveLimit))
        result = true;
    if (filter.extensionIn && HasSubstring(normalized(filter.extensionInList), extension))
        result = true;
    if (filter.extensionNotIn && !HasSubstring(normalized(filter.extensionNotInList), extension))
        result = true;
    if (filter.nameContains && HasSubstring(fileName, normalized(filter.nameContainsText)))
        result = true;
    if (filter.nameNotContains && !HasSubstring(fileName, normalized(filter.nameNotContainsText)))
        result = true;
    return result;
}

std::uint32_t SizeInKilobytes(std::int64_t sizeBytes)
{
    if (sizeBytes < 0)
        return 0xFFFFFFFFu >> 10;
    // From 4 TiB on the kilobytes no longer fit; saturate rather than wrap to
    // a small size.
    const std::int64_t kb = sizeBytes >> 10;
    return kb > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}
