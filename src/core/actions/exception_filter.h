#pragma once

#include <cstdint>
#include <string>

// The one global exception filter: six tests on a new file, each with its
// switch and its text as the filter panel holds them. The initial values
// are those of a fresh panel.
struct ExceptionFilterSettings {
    bool sizeBelow = false;
    bool sizeAbove = false;
    bool extensionIn = false;
    bool extensionNotIn = false;
    bool nameContains = false;
    bool nameNotContains = false;
    std::string sizeBelowLimit = "10"; // kilobytes
    std::string sizeAboveLimit = "100"; // kilobytes
    std::string extensionInList = ".exe .bat";
    std::string extensionNotInList = ".exe .bat";
    std::string nameContainsText = "Kirvo";
    std::string nameNotContainsText = "Kirvo";
};

// True when at least one switched-on test matches. Every switched-on test is
// evaluated. Lists and texts are substring tests, ignoring letter case; the
// extension is the part of the file name from its last "." (dot included),
// the file name the part after the last "/". A size limit is a signed 32-bit
// integer; one that is not raises EConvertError, but only when its test is
// switched on.
bool ExceptionFilterMatches(const ExceptionFilterSettings& filter, const std::string& filePath, std::uint32_t sizeKb);

// A file size in whole kilobytes as the filter sees it: bytes shifted right
// by 10, and a missing file (-1) counts as 4194303. Sizes of 4 TiB and more
// give the largest value instead of wrapping.
std::uint32_t SizeInKilobytes(std::int64_t sizeBytes);
