/*
 * Keeps the options file as a list of lines in file order, so that load, the typed getters and
 * setters, and save all work on the same copy. load splits each line at its first "=" into name
 * and value and keeps lines without one as they stand. The getters find the first line whose
 * trimmed name matches and fall back when a value is missing or malformed. The setters overwrite
 * that line or append a new one, and save writes every line back, each ending in CR LF.
 */
#include "core/settings/options_file.h"

#include "common/text_helpers.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"

#include <charconv>

OptionsFile::OptionsFile(std::string path)
    : path_(std::move(path))
{
}

void OptionsFile::load()
{
    lines_.clear();
    std::string content;
    // Any read failure leaves lines_ empty, so every getter returns its fallback and a later save
    // writes only the options set since then.
    if (readWholeFile(path_, content) != 0)
        return;
    for (const std::string& line : SplitLines(content)) {
        // Only the first "=" splits, so "A=b=c" gives name "A" and value "b=c"; the name is stored
        // untrimmed and compared trimmed.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            lines_.push_back({ line, {}, false });
        else
            lines_.push_back({ line.substr(0, eq), line.substr(eq + 1), true });
    }
}

void OptionsFile::save() const
{
    std::string content;
    for (const Line& line : lines_)
        content += (line.hasValue ? line.name + "=" + line.value : line.name) + "\r\n";
    writeFileAtomically(path_, content);
}

const std::string* OptionsFile::valueOf(const std::string& name) const
{
    for (const Line& line : lines_)
        if (line.hasValue && Trim(line.name) == name)
            return &line.value;
    return nullptr;
}

int OptionsFile::integer(const std::string& name, int fallback, int minimum, int maximum) const
{
    const std::string* text = valueOf(name);
    if (text == nullptr)
        return fallback;
    const std::string trimmed = Trim(*text);
    int value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // A partial parse also gives the fallback: for "12x" from_chars stops before "x", so end is
    // not the string's end. A value out of range does too: " 5 " is trimmed to 5, which a maximum
    // of 4 rejects.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || value < minimum || value > maximum)
        return fallback;
    return value;
}

bool OptionsFile::flag(const std::string& name, bool fallback) const
{
    const std::string* text = valueOf(name);
    if (text == nullptr)
        return fallback;
    const std::string trimmed = Trim(*text);
    if (trimmed == "1")
        return true;
    if (trimmed == "0")
        return false;
    return fallback;
}

std::string OptionsFile::text(const std::string& name, const std::string& fallback) const
{
    const std::string* text = valueOf(name);
    return text == nullptr ? fallback : Trim(*text);
}

void OptionsFile::set(const std::string& name, const std::string& value)
{
    for (Line& line : lines_) {
        if (line.hasValue && Trim(line.name) == name) {
            // The name is written back trimmed, so a line read as " Foo =1" is saved as "Foo=1".
            line.name = name;
            line.value = value;
            return;
        }
    }
    lines_.push_back({ name, value, true });
}

void OptionsFile::setInteger(const std::string& name, int value)
{
    set(name, std::to_string(value));
}

void OptionsFile::setFlag(const std::string& name, bool value)
{
    set(name, value ? "1" : "0");
}

void OptionsFile::setText(const std::string& name, const std::string& value)
{
    set(name, value);
}
