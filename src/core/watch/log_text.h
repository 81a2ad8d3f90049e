#pragma once

#include <cstddef>
#include <string>

// A message made safe for one line of the activity log: control characters
// (bytes below 0x20 and 0x7F), which a file name may hold, are shown as
// "\r", "\n", "\t" or "\xNN" (two upper-case hex digits), so that a name can
// never end a line early or forge one; so is every byte from 0x80 up that is
// not part of valid UTF-8 (a name in another encoding, a binary value),
// which nothing could show. Valid UTF-8 stays as it is. A backslash stays as
// it is, since messages join a path and its folder with one; only a
// backslash that would read as the start of an escape (one followed by "\",
// "r", "n", "t", "x" or by an escaped byte) is doubled. Read from the left,
// "\\" is a backslash, "\r", "\n", "\t" and "\xNN" are the escaped bytes, and
// any other backslash is itself, so every escaped text reads back as exactly
// one message.
std::string EscapeLogText(const std::string& message);

// A value that a message quotes, such as a settings line that is not what it
// should be: between single quotes, and when it would show longer than
// `limit` characters in the log (control characters count as EscapeLogText
// shows them) only its start, with "..." and the whole value's length in
// bytes after the quotes: "'abc...' (3072 bytes)". It is never cut inside a
// UTF-8 sequence. The bytes stay as they are; the log escapes them.
std::string QuoteLogValue(const std::string& value, std::size_t limit = 60);
