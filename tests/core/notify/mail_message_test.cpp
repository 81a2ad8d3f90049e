/*
 * Tests the pieces of a notification mail. These cover parsing a comma-separated recipient list,
 * composing headers and a CR LF body with the transfer encoding its content needs, and removing
 * line breaks from header values. They also cover putting a file's name into a %%1 subject,
 * reading a body file and making unique message IDs. Each test calls a function directly and
 * inspects the result with headerOf and bodyOf.
 */
#include "common/errors.h"
#include "core/notify/mail_message.h"
#include "support/peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A fixed time whose 3600-second offset shows up in the Date header as +0100.
const QDateTime SomeDate(QDate(2026, 12, 15), QTime(5, 14, 2), Qt::OffsetFromUTC, 3600);

TEST(MailMessage, RecipientLists)
{
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Empty pieces between commas and after a trailing comma are dropped, a quoted display name
    // may hold a comma, and CR LF inside an address is removed instead of splitting it.
    const std::pair<const char*, Entries> cases[] = {
        { "", {} },
        { "   ", {} },
        { "a@example.com", { { "", "a@example.com" } } },
        { "a@example.com, b@example.com", { { "", "a@example.com" }, { "", "b@example.com" } } },
        { "Ann <a@example.com>,,b@example.com ,", { { "Ann", "a@example.com" }, { "", "b@example.com" } } },
        { "\"Doe, Jane\" <j@example.com>", { { "Doe, Jane", "j@example.com" } } },
        { "a@exam\r\nple.com", { { "", "a@example.com" } } },
    };
    for (const auto& [list, expected] : cases) {
        Entries got;
        for (const MailAddress& r : parseRecipientList(list))
            got.emplace_back(r.displayName, r.address);
        EXPECT_EQ(got, expected) << list;
    }
}

TEST(MailMessage, ComposedHeadersAndBody)
{
    MailContent content;
    content.subject = "Kirvo2 : Notification.";
    content.fromName = "Kirvo2Monitor";
    content.fromAddress = "kirvo2@example.com";
    content.recipients = parseRecipientList("a@example.com, Bob <b@example.com>");
    // The body mixes CR LF with bare LF and ends on a line holding only a dot; the expected body
    // has every break as CR LF.
    content.body = "first\r\nsecond\n.\n";
    const std::string mail = composeMail(content, SomeDate, "<1@host>");

    EXPECT_EQ(headerOf(mail, "Subject"), "Kirvo2 : Notification.");
    EXPECT_EQ(headerOf(mail, "From"), "\"Kirvo2Monitor\" <kirvo2@example.com>");
    // A bare address stays bare, while a display name is quoted.
    EXPECT_EQ(headerOf(mail, "To"), "a@example.com, \"Bob\" <b@example.com>");
    EXPECT_EQ(headerOf(mail, "Date"), "Tue, 15 Dec 2026 05:14:02 +0100");
    EXPECT_EQ(headerOf(mail, "Message-ID"), "<1@host>");
    EXPECT_EQ(headerOf(mail, "MIME-Version"), "1.0");
    EXPECT_EQ(headerOf(mail, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(headerOf(mail, "Content-Transfer-Encoding"), "7bit");
    EXPECT_EQ(bodyOf(mail), "first\r\nsecond\r\n.\r\n") << "a final break ends the last line";
    // Every line ends in CR LF.
    for (std::size_t at = mail.find('\n'); at != std::string::npos; at = mail.find('\n', at + 1))
        EXPECT_EQ(mail[at - 1], '\r') << at;
}

TEST(MailMessage, LineBreaksCannotAddHeaders)
{
    MailContent content;
    content.subject = "report.txt\r\nBcc: victim@example.com";
    content.fromName = "Name\nX-Injected: 1";
    content.fromAddress = "kirvo2@example.com\r\n";
    content.recipients = parseRecipientList("a@example.com");
    const std::string head = composeMail(content, SomeDate, "<1@host>\r\nX-Other: 2");
    const std::string headers = head.substr(0, head.find("\r\n\r\n"));
    // headers is everything before the first blank line. Because CR and LF are removed from
    // subject, name, address and message ID, no Bcc or X- line may start inside it.
    EXPECT_EQ(headers.find("\nBcc"), std::string::npos);
    EXPECT_EQ(headers.find("\nX-"), std::string::npos);
    EXPECT_EQ(headerOf(head, "Subject"), "report.txtBcc: victim@example.com");
    EXPECT_EQ(headerOf(head, "From"), "\"NameX-Injected: 1\" <kirvo2@example.com>");
}

TEST(MailMessage, NonAsciiAndLongLines)
{
    MailContent content;
    content.subject = "Neue Datei: Bericht \xC3\xBC"
                      "ber M\xC3\xA4rz.txt";
    content.fromName = "J\xC3\xBCrgen";
    content.fromAddress = "j@example.com";
    content.body = "Gr\xC3\xBC\xC3\x9F"
                   "e";
    std::string mail = composeMail(content, SomeDate, "<1@host>");
    // Non-ASCII bytes turn the subject into a MIME encoded word with base64, marked by its
    // =?UTF-8?B? prefix; the encoded display name also loses its quotes.
    EXPECT_EQ(headerOf(mail, "Subject").rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_EQ(headerOf(mail, "From"), "=?UTF-8?B?SsO8cmdlbg==?= <j@example.com>");
    // A short 8-bit body is sent unchanged as 8bit, and only its last line gains CR LF.
    EXPECT_EQ(headerOf(mail, "Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(bodyOf(mail),
        "Gr\xC3\xBC\xC3\x9F"
        "e\r\n");

    // A single 1200-byte line makes the composer switch to quoted-printable. Soft breaks keep each
    // line at 76 characters or fewer, and the literal = becomes =3D.
    content.body = std::string(1200, 'a') + "=";
    mail = composeMail(content, SomeDate, "<1@host>");
    EXPECT_EQ(headerOf(mail, "Content-Transfer-Encoding"), "quoted-printable");
    const std::string body = bodyOf(mail);
    std::size_t start = 0;
    // Only lines ended by CR LF are measured; any text after the last break is not checked.
    for (std::size_t end = body.find("\r\n"); end != std::string::npos; end = body.find("\r\n", start)) {
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
    EXPECT_NE(body.find("=3D\r\n"), std::string::npos);
}

TEST(MailMessage, SubjectWithTheFileName)
{
    // Only the first %%1 takes the file's name, without its folder, and the second stays literal.
    const std::tuple<const char*, const char*, const char*> forFile[] = {
        { "Kirvo2 : Notification.", "/in/report.txt", "Kirvo2 : Notification." },
        { "New file: %%1 arrived", "/in/report.txt", "New file: report.txt arrived" },
        { "%%1 and %%1", "/in/a.txt", "a.txt and %%1" },
    };
    for (const auto& [subject, path, expected] : forFile)
        EXPECT_EQ(subjectForFile(subject, path), expected) << subject;

    // subjectWithFileName appends " New File : %%1" unless the subject already holds %%1 anywhere,
    // even at its start. On an empty subject the suffix keeps its leading space.
    const std::pair<const char*, const char*> fileButton[] = {
        { "Kirvo2 : Notification.", "Kirvo2 : Notification. New File : %%1" },
        { "Kirvo2 : Notification. New File : %%1", "Kirvo2 : Notification. New File : %%1" },
        { "%%1 first", "%%1 first" },
        { "", " New File : %%1" },
    };
    for (const auto& [subject, expected] : fileButton)
        EXPECT_EQ(subjectWithFileName(subject), expected) << subject;
}

TEST(MailMessage, BodyFiles)
{
    TempDir dir;
    // A line starting with a dot must come back unchanged.
    writeFile(dir.file("body.txt"), "line 1\r\n.line 2\r\n");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_TRUE(bodyFileExists(dir.file("body.txt")));
    // A folder counts as existing for bodyFileExists, yet reading it throws EFOpenError naming the
    // path.
    EXPECT_TRUE(bodyFileExists(dir.file("folder")));
    EXPECT_FALSE(bodyFileExists(dir.file("missing.txt")));
    EXPECT_FALSE(bodyFileExists(""));
    EXPECT_EQ(readBodyFile(dir.file("body.txt")), "line 1\r\n.line 2\r\n");
    try {
        readBodyFile(dir.file("folder"));
        FAIL() << "a folder was read";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir.file("folder") + "\". Is a directory");
    }
}

TEST(MailMessage, MessageIdsAreUnique)
{
    // Two IDs made back to back for one host must differ.
    const std::string a = newMessageId("pc12.example");
    const std::string b = newMessageId("pc12.example");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.front(), '<');
    // The last 14 characters are "@pc12.example>", so the ID ends with the given host inside the
    // angle brackets.
    EXPECT_EQ(a.substr(a.size() - 14), "@pc12.example>");
}

} // namespace
