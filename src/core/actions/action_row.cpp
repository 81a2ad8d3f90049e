/*
 * Builds and reads action-list rows. Each builder returns a key line of '/'-separated fields, with
 * typed text escaped, and a display text with an optional filter suffix; readActionRow splits a
 * key line back into kind, two arguments and the filter flag. The escaping keeps '/', '=', '%' and
 * edge blanks from breaking the split or being trimmed away.
 */
#include "core/actions/action_row.h"

#include "common/text_helpers.h"
#include "common/text_to_bool.h"

#include <cctype>
#include <charconv>

namespace {

// Between the action and its argument in a display text.
constexpr std::string_view Arrow = " --> ";

std::string filterSuffixed(std::string display, bool useFilter)
{
    return display + FilterSuffix(useFilter);
}

// Field `index` of the line at "/": trimmed, cut before an "=" (the rest ran
// on into the display text), then unescaped.
std::string readArgument(const std::string& line, int index)
{
    std::string field = Trim(ExtractField("/", line, index));
    // The cut at '=' runs before unescaping, so an '=' stored as %3D inside an argument survives
    // it and is decoded only afterwards.
    if (field.find('=') != std::string::npos)
        field = Trim(ExtractField("=", field, 0));
    return unescapeKeyText(field);
}

} // namespace

std::string FilterSuffix(bool useFilter)
{
    return useFilter ? std::string(FilterSuffixText) : std::string();
}

std::string filterFlagText(bool useFilter)
{
    return BoolToStr(useFilter);
}

std::string escapeKeyText(const std::string& text)
{
    // Blanks at either end would be trimmed away when the row is read.
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Blanks and tabs are encoded only outside the span from the first to the last non-blank,
        // or everywhere in an all-blank text; " x y " becomes "%20x y%20".
        if ((first == std::string::npos || i < first || i > last) && (c == ' ' || c == '\t')) {
            result += c == ' ' ? "%20" : "%09";
            continue;
        }
        switch (c) {
        case '%':
            result += "%25";
            break;
        case '/':
            result += "%2F";
            break;
        case '=':
            result += "%3D";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string unescapeKeyText(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two bytes after the '%'; a shorter tail or an unknown code is copied as it is, so
        // "%4" and "%41" stay literal, while "%2f" decodes as well as "%2F".
        if (text[i] == '%' && i + 2 < text.size()) {
            const char hi = text[i + 1];
            const char lo = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
            char decoded = 0;
            if (hi == '2' && lo == '5')
                decoded = '%';
            else if (hi == '2' && lo == 'F')
                decoded = '/';
            else if (hi == '3' && lo == 'D')
                decoded = '=';
            else if (hi == '2' && lo == '0')
                decoded = ' ';
            else if (hi == '0' && lo == '9')
                decoded = '\t';
            // No listed code decodes to NUL, so 0 marks "no match".
            if (decoded != 0) {
                result += decoded;
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

ActionRowText processRow(const std::string& subAction, const std::string& processOrProgram, bool useFilter)
{
    // The key escapes the argument while the display shows it raw; the flag, -1 or 0, is field 3,
    // where readActionRow looks for it.
    return { "Process  /  " + subAction + "  /  " + escapeKeyText(processOrProgram) + " / " + filterFlagText(useFilter),
        filterSuffixed(subAction + std::string(Arrow) + processOrProgram, useFilter) };
}

std::string stopProcessFileName(const std::string& typedName)
{
    return ExtractFileName(typedName);
}

ActionRowText fileRow(const std::string& subAction, const std::string& target, bool useFilter)
{
    return { "FILE  /  " + subAction + "  /  " + escapeKeyText(target) + " / " + filterFlagText(useFilter),
        filterSuffixed(subAction + std::string(Arrow) + target, useFilter) };
}

ActionRowText externalRow(const std::string& application, const std::string& commandLine, bool useFilter)
{
    return { "External  /  " + escapeKeyText(application) + "  /  " + escapeKeyText(commandLine) + " / "
            + filterFlagText(useFilter),
        filterSuffixed(application + std::string(Arrow) + commandLine, useFilter) };
}

ActionRowText pauseRow(int seconds, bool useFilter)
{
    const std::string n = std::to_string(seconds);
    // Exactly one second gets the RealPause tag and "Sec"; any other count, also 0 or negative,
    // gets PauseAdd and "Secs".
    if (seconds == 1)
        return { "PAUSE/" + n + "/RealPause/" + filterFlagText(useFilter), filterSuffixed("Pause 1 Sec ", useFilter) };
    return { "PAUSE/" + n + "/PauseAdd/" + filterFlagText(useFilter),
        filterSuffixed("Pause " + n + " Secs ", useFilter) };
}

int pauseSecondsOfItem(const std::string& item)
{
    const std::string text = Trim(item);
    int seconds = 0;
    const std::from_chars_result parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Zero stands for any text that does not start with a positive decimal number; from_chars
    // stops at the first non-digit, so "5 s" gives 5 but "+5" gives 0.
    return parsed.ec == std::errc() && seconds > 0 ? seconds : 0;
}

ActionRowText sendMailRow(const std::string& recipient, bool useFilter)
{
    // The key holds no recipient, since both argument fields are fixed words; only the display
    // text names it.
    return { "SENDMAIL / SENDMAIL / SENDMAIL' / " + filterFlagText(useFilter),
        filterSuffixed("Sending Mail" + std::string(Arrow) + recipient, useFilter) };
}

ActionRowText netSendRow(const std::string& recipient, bool useFilter)
{
    return { "NETSEND / " + escapeKeyText(recipient) + " / NETSEND /" + filterFlagText(useFilter),
        filterSuffixed("NET Send message" + std::string(Arrow) + recipient, useFilter) };
}

ActionRow readActionRow(const std::string& line)
{
    ActionRow row;
    // Compared against upper-case words, so "file" and " File " both read as FILE.
    row.kind = Trim(UpperCase(ExtractField("/", line, 0)));
    row.firstArgument = readArgument(line, 1);
    row.secondArgument = readArgument(line, 2);
    const bool firstKeepsCase = row.kind == "EXTERNAL";
    // Paths and command lines keep their case; the other arguments are upper-cased, so "filecopy"
    // still selects FILECOPY.
    const bool secondKeepsCase = row.kind == "EXTERNAL" || row.kind == "FILE" || row.kind == "PROCESS";
    if (!firstKeepsCase)
        row.firstArgument = UpperCase(row.firstArgument);
    if (!secondKeepsCase)
        row.secondArgument = UpperCase(row.secondArgument);
    // The flag is taken from field 3 of the part before '=', so display text cannot supply it; a
    // non-boolean flag raises EConvertError.
    if (CountFields(line, "/") >= 4)
        row.filterFlag = StrToBool(Trim(ExtractField("/", ExtractField("=", line, 0), 3)));
    return row;
}
