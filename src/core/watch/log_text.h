#pragma once

#include <string>

// A message made safe for one line of the activity log: control characters
// (bytes below 0x20 and 0x7F), which a file name may hold, are shown as
// "\r", "\n", "\t" or "\xNN" (two upper-case hex digits), so that a name can
// never end a line early or forge one. A backslash stays as it is, since
// messages join a path and its folder with one; only a backslash that would
// read as the start of an escape (one followed by "\", "r", "n", "t", "x" or
// by an escaped byte) is doubled. Read from the left, "\\" is a backslash,
// "\r", "\n", "\t" and "\xNN" are the escaped bytes, and any other backslash
// is itself, so every escaped text reads back as exactly one message.
std::string EscapeLogText(const std::string& message);
