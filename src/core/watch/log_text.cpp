#include "core/watch/log_text.h"

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The length of the UTF-8 sequence that starts at `at`; 0 for a byte from
// 0x80 up that starts no whole sequence.
std::size_t sequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size())
        return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // values above U+10FFFF.
    const unsigned char second = byte(at + 1);
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Whether the byte at `at` is shown escaped: a control character, or a byte
// that is not part of valid UTF-8 (a name written in another encoding, a
// binary value), which no terminal or editor could show.
bool needsEscape(const std::string& text, std::size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    return isControl(c) || (c >= 0x80 && sequenceLength(text, at) == 0);
}

// Whether a backslash before the byte at `at` would read as the start of an
// escape.
bool startsEscape(const std::string& text, std::size_t at)
{
    const char next = text[at];
    return next == '\\' || next == 'r' || next == 'n' || next == 't' || next == 'x' || needsEscape(text, at);
}

void appendEscaped(std::string& text, const std::string& message, std::size_t at, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = at; i < at + length; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\\') {
            const bool last = i + 1 == message.size();
            text += (!last && startsEscape(message, i + 1)) ? "\\\\" : "\\";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x80 ? isControl(c) : length == 1) {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 0x0F];
        } else {
            text += static_cast<char>(c);
        }
    }
}

// The next piece of `message` from `at`: a whole UTF-8 sequence, or one
// byte.
std::size_t pieceLength(const std::string& message, std::size_t at)
{
    const std::size_t length = sequenceLength(message, at);
    return length == 0 ? 1 : length;
}

} // namespace

std::string EscapeLogText(const std::string& message)
{
    std::string text;
    text.reserve(message.size());
    for (std::size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c < 0x80 && c != '\\' && !isControl(c)) {
            // Plain text, the most of every message.
            text += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = pieceLength(message, i);
        appendEscaped(text, message, i, length);
        i += length;
    }
    return text;
}

std::string QuoteLogValue(const std::string& value, std::size_t limit)
{
    std::size_t end = 0;
    std::size_t shown = 0;
    while (end < value.size()) {
        const std::size_t length = pieceLength(value, end);
        std::string piece;
        appendEscaped(piece, value, end, length);
        // A multi-byte character is one character.
        const std::size_t width = length > 1 ? 1 : piece.size();
        if (shown + width > limit)
            break;
        shown += width;
        end += length;
    }
    if (end == value.size())
        return "'" + value + "'";
    return "'" + value.substr(0, end) + "...' (" + std::to_string(value.size()) + " bytes)";
}
