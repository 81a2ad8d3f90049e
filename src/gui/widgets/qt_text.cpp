/*
 * Converts between byte strings and QStrings. Each valid UTF-8 sequence is decoded, and each other
 * byte becomes one UTF-16 unit offset from escapeBase. bytesOf finds those units again, writes
 * back their bytes, and encodes the runs between them as UTF-8.
 */
#include "gui/widgets/qt_text.h"

namespace {

constexpr char16_t escapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t validSequence(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t minimum;
    char32_t code;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so its lead byte is escaped alone and
    // the walk goes on from the next byte.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // For example, for C3 A9, code starts at 0x03, then (0x03 << 6) | 0x29 gives 0xE9, above
        // the 0x80 minimum, so the length is 2.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString textOf(const std::string& text)
{
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = validSequence(text, at);
        if (length == 0) {
            // Only bytes 0x80 to 0xFF get here, because every byte below 0x80 is valid alone, so
            // escapes lie in 0xDC80 to 0xDCFF.
            result += QChar(static_cast<char16_t>(escapeBase + static_cast<unsigned char>(text[at])));
            ++at;
            continue;
        }
        result += QString::fromUtf8(text.data() + at, static_cast<qsizetype>(length));
        at += length;
    }
    return result;
}

std::string bytesOf(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            result += QStringView(text).mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A unit after a high surrogate is the low half of a pair and stays text; the range check
        // matches only the units textOf produces.
        const bool escaped = unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF
            && (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (!escaped)
            continue;
        flushRun(i);
        result += static_cast<char>(unit - escapeBase);
        runStart = i + 1;
    }
    flushRun(text.size());
    return result;
}
