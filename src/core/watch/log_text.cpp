#include "core/watch/log_text.h"

namespace {

bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Whether a backslash before `next` would read as the start of an escape.
bool startsEscape(unsigned char next)
{
    return next == '\\' || next == 'r' || next == 'n' || next == 't' || next == 'x' || needsEscape(next);
}

} // namespace

std::string EscapeLogText(const std::string& message)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\\') {
            const bool last = i + 1 == message.size();
            text += (!last && startsEscape(static_cast<unsigned char>(message[i + 1]))) ? "\\\\" : "\\";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (needsEscape(c)) {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 0x0F];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}
