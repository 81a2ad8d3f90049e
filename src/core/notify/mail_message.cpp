/*
 * Builds the text of a notification mail and helps fill its fields: recipient lists are split into
 * address and display name, and composeMail joins the headers and body into one CR LF text. Small
 * helpers make message IDs and subjects and read the body file. Header values lose their line
 * breaks, and non-ASCII header text becomes base64 encoded words. The body goes out as it is
 * unless one line is too long for SMTP; then every line becomes quoted-printable.
 */
#include "core/notify/mail_message.h"

#include "common/errors.h"
#include "common/text_helpers.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MaxLineLength = 998; // octets, without CR LF (RFC 5321)

bool isPlainAscii(const std::string& text)
{
    // Only printable ASCII counts as plain; tabs and control characters also force encoding.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each 3 input bytes give 4 characters; a last group of n bytes gives n + 1 characters and
    // then '=' padding, so a 1-byte group ends in two '='.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[group >> (18 - 6 * k) & 0x3F] : '=';
    }
    return out;
}

// RFC 2047 encoded words, each at most 75 characters, separated by folding
// white space; no UTF-8 sequence is split between two words.
std::string encodedWords(const std::string& text)
{
    // Adding the 12 characters of "=?UTF-8?B?" and "?=" makes a full word 72 characters, inside
    // the limit of 75.
    constexpr std::size_t chunkBytes = 45; // 60 characters of base64
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(at + chunkBytes, text.size());
        // Moves the cut back past UTF-8 continuation bytes (10xxxxxx) so that it falls before a
        // lead byte; end > at + 1 keeps at least one byte per word, so the loop always advances.
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

std::string headerText(const std::string& text)
{
    return isPlainAscii(text) ? text : encodedWords(text);
}

std::string mailbox(const std::string& displayName, const std::string& address)
{
    const std::string name = withoutLineBreaks(displayName);
    const std::string addr = withoutLineBreaks(address);
    // A blank name gives the bare address, without angle brackets.
    if (Trim(name).empty())
        return addr;
    // Non-ASCII names go out as encoded words, which may not sit inside quotes; ASCII names are
    // quoted, with a backslash before each quote and backslash.
    if (!isPlainAscii(name))
        return encodedWords(name) + " <" + addr + ">";
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + addr + ">";
}

// A final line break ends the last line; it does not start another.
std::vector<std::string> bodyLines(const std::string& body)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The lines.empty() test lets an empty body still give one empty line; "a\nb\n" gives "a" and
    // "b", and "a\r\n" gives "a".
    while (start < body.size() || lines.empty()) {
        const std::size_t end = body.find('\n', start);
        std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Quoted-printable (RFC 2045) of one line, soft-broken to 76 characters.
std::string quotedPrintable(const std::string& line)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // A space stays literal except at the end of the line, where it becomes =20 so that
        // trailing white space survives; '=' itself always becomes =3D.
        const bool plain = (c >= 33 && c <= 126 && c != '=') || (c == ' ' && !last);
        std::string piece
            = plain ? std::string(1, static_cast<char>(c)) : std::string { '=', hex[c >> 4], hex[c & 15] };
        // A piece is never split: the soft break "=" comes after at most 75 characters, so no line
        // exceeds 76.
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string rfc5322Date(const QDateTime& date)
{
    // offsetFromUtc is in seconds, so -19800 gives -330 minutes and the zone "-0530".
    const int offsetMinutes = date.offsetFromUtc() / 60;
    const int magnitude = std::abs(offsetMinutes);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    // The C locale keeps the day and month names in English whatever the user's language.
    return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toStdString() + " " + zone;
}

} // namespace

std::string withoutLineBreaks(const std::string& text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r' && c != '\n'; });
    return out;
}

std::vector<MailAddress> parseRecipientList(const std::string& list)
{
    std::vector<std::string> entries(1);
    bool quoted = false;
    bool bracketed = false;
    for (const char c : list) {
        // Quotes toggle only outside brackets, and brackets open or close only outside quotes, so
        // "Doe, J" <j@x>, k@y splits into two entries.
        if (c == '"' && !bracketed)
            quoted = !quoted;
        else if (c == '<' && !quoted)
            bracketed = true;
        else if (c == '>' && !quoted)
            bracketed = false;
        if (c == ',' && !quoted && !bracketed)
            entries.emplace_back();
        else
            entries.back() += c;
    }
    std::vector<MailAddress> recipients;
    for (const std::string& raw : entries) {
        const std::string entry = Trim(withoutLineBreaks(raw));
        if (entry.empty())
            continue;
        MailAddress recipient;
        // The last '<' and the first '>' after it enclose the address; an entry without both is
        // taken whole as the address.
        const std::size_t open = entry.rfind('<');
        const std::size_t close = entry.find('>', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            recipient.address = Trim(entry.substr(open + 1, close - open - 1));
            std::string name = Trim(entry.substr(0, open));
            // Only the outer pair of quotes is stripped; backslash escapes inside the name stay as
            // written.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            recipient.displayName = name;
        } else {
            recipient.address = entry;
        }
        recipients.push_back(std::move(recipient));
    }
    return recipients;
}

std::string composeMail(const MailContent& content, const QDateTime& date, const std::string& messageId)
{
    const std::vector<std::string> lines = bodyLines(content.body);
    // Checked on the split lines: one line over 998 octets makes every line quoted-printable;
    // otherwise any byte of 0x80 or above gives 8bit, and 7bit remains for the rest.
    const bool longLines
        = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.size() > MaxLineLength; });
    const bool eightBit = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return std::any_of(l.begin(), l.end(), [](unsigned char c) { return c >= 0x80; });
    });

    std::string to;
    for (const MailAddress& r : content.recipients)
        to += (to.empty() ? "" : ", ") + mailbox(r.displayName, r.address);

    std::string mail;
    mail += "Subject: " + headerText(withoutLineBreaks(content.subject)) + "\r\n";
    mail += "From: " + mailbox(content.fromName, content.fromAddress) + "\r\n";
    // With no recipients the To header is left out.
    if (!to.empty())
        mail += "To: " + to + "\r\n";
    mail += "Date: " + rfc5322Date(date) + "\r\n";
    mail += "Message-ID: " + withoutLineBreaks(messageId) + "\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += std::string("Content-Transfer-Encoding: ")
        + (longLines       ? "quoted-printable"
                : eightBit ? "8bit"
                           : "7bit")
        + "\r\n";
    mail += "\r\n";
    for (const std::string& line : lines)
        mail += (longLines ? quotedPrintable(line) : line) + "\r\n";
    return mail;
}

std::string newMessageId(const std::string& hostName)
{
    static std::atomic<unsigned> counter { 0 };
    // Milliseconds, process id, an atomic counter and a random number together keep IDs apart
    // within and across processes; a host name that is empty once its line breaks are removed
    // becomes localhost.
    const std::string host = withoutLineBreaks(hostName).empty() ? "localhost" : withoutLineBreaks(hostName);
    return "<" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "."
        + std::to_string(QCoreApplication::applicationPid()) + "." + std::to_string(++counter) + "."
        + std::to_string(QRandomGenerator::global()->generate()) + "@" + host + ">";
}

std::string subjectForFile(const std::string& subject, const std::string& filePath)
{
    std::string result = subject;
    // Only the first "%%1" is replaced; any later ones stay.
    if (const std::size_t at = result.find("%%1"); at != std::string::npos)
        result.replace(at, 3, ExtractFileName(filePath));
    return result;
}

std::string subjectWithFileName(const std::string& subject)
{
    return subject.find("%%1") == std::string::npos ? subject + " New File : %%1" : subject;
}

bool bodyFileExists(const std::string& path)
{
    // An empty path gives false without asking the file system.
    return !path.empty() && fileAttributes(path) != FileAttr::invalid;
}

std::string readBodyFile(const std::string& path)
{
    // Opened as a regular file only, so that a FIFO or device named here can
    // never hang the window.
    UniqueFd fd;
    // openRegularForReading reports a failure as an error number rather than raising.
    if (const int error = openRegularForReading(path, fd))
        throw EFOpenError("Cannot open file \"" + path + "\". " + errorText(error));
    std::string content;
    char buffer[65536];
    for (;;) {
        // Reading stops when readSome returns 0 at the end of the file; a negative count raises
        // with the text for errno.
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            throw EFOpenError("Cannot open file \"" + path + "\". " + errorText(errno));
        if (n == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}
