/*
 * Byte-level string and path helpers: splitting and extracting fields on any delimiter, slicing
 * paths at '/', trimming, ASCII upper-casing, splitting lines and matching wildcards. No function
 * changes its inputs.
 */
#include "common/text_helpers.h"

#include <algorithm>
#include <array>

int CountFields(const std::string& text, const std::string& delimiter)
{
    if (delimiter.empty())
        return 0;
    // The appended delimiter ends the last field too, so the number of delimiters found equals the
    // number of fields; "a,b" becomes "a,b," and counts 2.
    std::string t = text + delimiter;
    if (delimiter == " ") {
        // Merge runs of blanks, never touching the appended blank itself.
        std::size_t i = 1;
        // Stops one short of the end so the appended blank is never merged; "a  b" becomes "a b "
        // and counts 2.
        while (i + 1 < t.size()) {
            if (t[i] == ' ' && t[i - 1] == ' ')
                t.erase(i, 1);
            else
                ++i;
        }
    }
    int count = 0;
    std::size_t from = 0;
    // Overlapping occurrences of a longer delimiter all count.
    for (std::size_t p = t.find(delimiter, from); p != std::string::npos; p = t.find(delimiter, from)) {
        ++count;
        // Advancing by one rather than by the delimiter's length is what makes text "a" with
        // delimiter "aa" become "aaa" and count 2.
        from = p + 1;
    }
    return count;
}

std::string ExtractField(const std::string& delimiter, std::string text, int index)
{
    if (delimiter.empty() || text.find(delimiter) == std::string::npos)
        return {};
    if (index <= 0)
        return text.substr(0, text.find(delimiter));
    // Each turn drops the leading field and its delimiter; for ("," , "a,b,c", 1) one turn leaves
    // "b,c", which is then cut at its next comma to give "b".
    for (int i = 0; i < index; ++i) {
        const std::size_t p = text.find(delimiter);
        if (p == std::string::npos) {
            // Without a further delimiter only its length minus one is dropped.
            text.erase(0, std::min(text.size(), delimiter.size() - 1));
        } else {
            text.erase(0, p + delimiter.size());
        }
    }
    const std::size_t p = text.find(delimiter);
    if (p != std::string::npos)
        text.resize(p);
    return text;
}

std::string RemoveChar(const std::string& text, char character)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != character)
            result.push_back(c);
    return result;
}

bool HasSubstring(const std::string& text, const std::string& part)
{
    // An empty part would otherwise be found at position 0; the length test only skips a search
    // that cannot succeed.
    if (text.empty() || part.empty() || part.size() > text.size())
        return false;
    return text.find(part) != std::string::npos;
}

std::string ExcludeTrailingSlash(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

std::string IncludeTrailingSlash(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

std::string UpperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Trim(const std::string& text)
{
    // The unsigned cast keeps bytes from 0x80 up, as in UTF-8, from counting as blanks where char
    // is signed.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string ExtractFileName(const std::string& path)
{
    const std::size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path)
{
    const std::size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // Stepping past the LF makes a text that ends in one stop the loop; an empty text gives no
        // lines, and "\n" gives one empty line.
        start = end + 1;
    }
    return lines;
}

bool MatchesWildcard(const std::string& name, const std::string& pattern)
{
    // Greedy with one backtrack point: the last "*" seen takes one byte more
    // whenever the rest fails, which is linear enough for file names.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t star = std::string::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (star != std::string::npos) {
            // The last star takes one more name byte and matching resumes after it; "ab" against
            // "*b" first fails on 'a', then the star takes 'a' and 'b' matches.
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc" matches "abc*".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
