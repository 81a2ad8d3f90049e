#pragma once

#include <cstdint>
#include <string>

// The settings files' boolean words: "-1" for true, "0" for false.
std::string BoolToStr(bool value);

// Any integer (non-zero is true) or "true"/"false" in any letter case.
// Anything else raises EConvertError quoting the text.
bool StrToBool(const std::string& text);

// A signed 32-bit decimal integer, optional sign, surrounding blanks allowed.
// Anything else raises EConvertError quoting the text.
std::int32_t StrToInt(const std::string& text);
