#include "core/watch/activity_log.h"
#include "core/watch/log_text.h"
#include "core/watch/new_file_queue.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <QString>
#include <gtest/gtest.h>

#include <sstream>

namespace {

// Reads an escaped text back the way its header describes, to show that
// every escaped text stands for exactly one message.
std::string unescape(const std::string& text)
{
    const auto hex = [](char c) {
        const std::string digits = "0123456789ABCDEF";
        const auto at = digits.find(c);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    };
    std::string message;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            message += text[i++];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == 'r' || next == 'n' || next == 't') {
            message += next == '\\' ? '\\' : next == 'r' ? '\r' : next == 'n' ? '\n' : '\t';
            i += 2;
        } else if (next == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
            message += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 4;
        } else {
            message += text[i++];
        }
    }
    return message;
}

struct EscapeCase {
    std::string message;
    std::string shown;
};

TEST(EscapeLogText, Table)
{
    const EscapeCase cases[] = {
        { "New file in query --> /in/a.txt\\/in/", "New file in query --> /in/a.txt\\/in/" },
        { "/in/a\r\nb", "/in/a\\r\\nb" },
        { "tab\there", "tab\\there" },
        { std::string("nul\0x", 5), "nul\\x00x" },
        { "\x1b[31mred\x7f", "\\x1B[31mred\\x7F" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" }, // UTF-8 is text
        { "caf\xe9 \xff", "caf\\xE9 \\xFF" }, // bytes that are no UTF-8 are not
        { "\xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80",
            "\\xC0\\x80 \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80" }, // overlong, surrogate, too big
        { "cut \xe2\x82", "cut \\xE2\\x82" }, // a sequence cut short
        { "a\\\xe9", "a\\\\\\xE9" }, // a backslash before an escaped byte
        { "C:\\in\\new\\report", "C:\\in\\\\new\\\\report" }, // "\n" and "\r" as two characters
        { "a\\\\b", "a\\\\\\b" },
        { "a\\x41", "a\\\\x41" },
        { "a\\\nb", "a\\\\\\nb" }, // a backslash before an escaped line feed
        { "ends in \\", "ends in \\" },
        { "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeLogText(c.message), c.shown) << c.shown;
        EXPECT_EQ(unescape(EscapeLogText(c.message)), c.message) << c.shown;
    }
}

// Every message of up to three bytes drawn from the bytes that matter reads
// back as itself and never holds a control character once escaped.
TEST(EscapeLogText, EveryShortMessageReadsBackExactly)
{
    const std::string alphabet = std::string("\\rntx0A/;\r\n\t\x7f\xc3\xa9\xff", 16) + std::string(1, '\0');
    std::vector<std::string> messages { "" };
    for (int length = 0; length < 3; ++length) {
        const std::vector<std::string> shorter = messages;
        for (const std::string& m : shorter)
            for (char c : alphabet)
                if (m.size() == static_cast<std::size_t>(length))
                    messages.push_back(m + c);
    }
    for (const std::string& message : messages) {
        const std::string shown = EscapeLogText(message);
        EXPECT_EQ(unescape(shown), message);
        for (char c : shown)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
        EXPECT_TRUE(QString::fromUtf8(shown).toUtf8().toStdString() == shown) << "valid UTF-8: " << shown;
    }
}

struct QuoteCase {
    std::string value;
    std::string quoted;
};

// A value is quoted whole while it shows short in the log; a longer one is
// cut where the log would show more than the limit, never inside a UTF-8
// character, and says how long it was.
TEST(QuoteLogValue, Table)
{
    const std::string sixty(60, 'a');
    const std::string euros = [] {
        std::string text;
        for (int i = 0; i < 70; ++i)
            text += "\xe2\x82\xac";
        return text;
    }();
    const QuoteCase cases[] = {
        { "maybe", "'maybe'" },
        { "", "''" },
        { sixty, "'" + sixty + "'" },
        { sixty + "b", "'" + sixty + "...' (61 bytes)" },
        { euros, "'" + euros.substr(0, 180) + "...' (210 bytes)" }, // a character each
        { std::string(30, '\x1b'), "'" + std::string(15, '\x1b') + "...' (30 bytes)" }, // "\x1B" each
        { std::string(40, '\t'), "'" + std::string(30, '\t') + "...' (40 bytes)" }, // "\t" each
        { std::string(58, 'a') + "\xe9z", "'" + std::string(58, 'a') + "...' (60 bytes)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteLogValue(c.value), c.quoted) << EscapeLogText(c.value);
    EXPECT_EQ(QuoteLogValue("abcdef", 3), "'abc...' (6 bytes)");
}

class Memo : public LogMemo {
public:
    std::vector<std::string> memoLines;
    void appendLine(const std::string& line) override { memoLines.push_back(line); }
    std::vector<std::string> lines() const override { return memoLines; }
    bool changedElsewhere() const override { return false; }
    void clearChangedElsewhere() override { }
    void clear() override { memoLines.clear(); }
};

// A file whose name holds CR LF and a forged time stamp: the log gets one
// line for it, and the queue hands on the file under its real name.
TEST(EscapeLogText, FileNameCannotForgeALogLine)
{
    TempDir dir;
    const std::string forged = "a.txt\r\n15.12.2026 09:30:05 : Kirvo2 Monitor stopped";
    const std::string path = dir.file(forged);
    writeFile(path, "x");
    ASSERT_TRUE(isRegularFile(path));

    Memo memo;
    ActivityLog log(memo, dir.file("Kirvo2.log"));
    MemoryQueueStore store;
    NewFileQueue queue(store, [&](const std::string& line) { log.addToLog(line); });
    queue.QueueNewFile("NEW FILE", path, path);

    ASSERT_EQ(memo.memoLines.size(), 1u);
    std::istringstream file(readFile(dir.file("Kirvo2.log")));
    std::vector<std::string> fileLines;
    for (std::string line; std::getline(file, line);)
        fileLines.push_back(line);
    ASSERT_EQ(fileLines.size(), 1u);
    EXPECT_NE(fileLines[0].find("a.txt\\r\\n15.12.2026"), std::string::npos) << fileLines[0];
    EXPECT_EQ(fileLines[0].back(), '\r');
    EXPECT_EQ(queue.firstPath(), path);
    EXPECT_TRUE(isRegularFile(queue.firstPath()));
}

} // namespace
