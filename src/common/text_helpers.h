#pragma once

#include <string>
#include <vector>

// Small text and path helpers shared by every subsystem. Texts are 8-bit
// byte strings; positions and comparisons are byte-exact and case-sensitive.

// Number of fields of `text` separated by `delimiter`; an empty delimiter
// gives 0. A one-blank delimiter merges runs of blanks first.
int CountFields(const std::string& text, const std::string& delimiter);

// Field `index` (0-based) of `text`. No delimiter in the text gives an empty
// field; an index past the last field gives the last field.
std::string ExtractField(const std::string& delimiter, std::string text, int index);

std::string RemoveChar(const std::string& text, char character);

// False when either text is empty or `part` is longer than `text`.
bool HasSubstring(const std::string& text, const std::string& part);

// Removes one trailing path separator.
std::string ExcludeTrailingSlash(const std::string& path);

// Appends a path separator unless the path already ends in one. An empty
// path stays empty: appending would turn it into the file-system root.
std::string IncludeTrailingSlash(const std::string& path);

// ASCII upper case; other bytes (UTF-8 sequences) stay as they are.
std::string UpperCase(std::string text);

// Removes leading and trailing blanks and control characters (bytes <= ' ').
std::string Trim(const std::string& text);

// The part after the last "/" and the part up to and including it.
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);

// Lines of a text split at LF, each with a trailing CR removed; a final line
// break does not start another line.
std::vector<std::string> SplitLines(const std::string& text);

// Whether `name` matches `pattern`, where "*" stands for any run of bytes
// (also none, also a leading ".") and "?" for one byte; every other byte
// stands for itself.
bool MatchesWildcard(const std::string& name, const std::string& pattern);
