/*
 * Tests the mail sender against local SMTP peers on loopback ports, checking what the peer
 * receives, what the mail log in a temporary folder records and what the events object last saw.
 * The fixture fills one set of mail parameters, sendTo points the host at a peer's port, and
 * mailLog reads the log back with each line's time stamp stripped so texts can be compared
 * exactly. One sender lives for the whole test, so its ready state and remembered log name carry
 * over from one send to the next.
 */
#include "core/notify/mail_sender.h"
#include "platform/mail_transport.h"
#include "support/odd_files.h"
#include "support/peers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

// Records what a send shows.
struct SeenEvents : MailSendEvents {
    // Keeps only the most recent status, so a test checks the text the send ended on.
    void mailStatus(const std::string& text) override { lastStatus = text; }
    void mailProgress(std::int64_t count, std::int64_t total) override
    {
        lastCount = count;
        lastTotal = total;
    }
    std::string lastStatus;
    // Both start at -1 so a test can tell that no progress report arrived.
    std::int64_t lastCount = -1;
    std::int64_t lastTotal = -1;
};

class MailSenderTest : public ::testing::Test {
protected:
    // Shared defaults: the recipient list mixes a bare address with a display-name form, so both
    // the envelope and the To header's quoting are exercised.
    MailSenderTest()
    {
        mail.subject = "Kirvo2 : Notification.";
        mail.recipient = "a@example.com, Bob <b@example.com>";
        mail.fromName = "Kirvo2Monitor";
        mail.fromAddress = "kirvo2@example.com";
        mail.body = "No Text";
    }

    // The default log name matches mailLog's default, so a test can read back what it just sent.
    void sendTo(std::uint16_t port, const std::string& logName = "Kirvo2Mail.log")
    {
        mail.host = "127.0.0.1:" + std::to_string(port);
        sender.send(mail, logName, &events);
    }

    // The texts of the mail log's lines, without their time stamps.
    std::vector<std::string> mailLog(const std::string& name = "Kirvo2Mail.log") const
    {
        // The log is expected at the sender's folder plus the log name, which is what dir.file
        // gives.
        const std::string content = readFile(dir.file(name));
        std::vector<std::string> texts;
        std::size_t start = 0;
        // Lines are split on CRLF only; a trailing piece without CRLF is not collected, and the
        // check after the loop flags it.
        for (std::size_t end = content.find("\r\n"); end != std::string::npos; end = content.find("\r\n", start)) {
            const std::string line = content.substr(start, end - start);
            // Only the first " : " ends the stamp, so later ones in the text, as in "Parameters :
            // ...", survive.
            const std::size_t at = line.find(" : ");
            // A line without a separator is kept but marked, so it fails any exact comparison
            // instead of vanishing.
            texts.push_back(at == std::string::npos ? "(no time stamp) " + line : line.substr(at + 3));
            start = end + 2;
        }
        // start reaches the size only when the content is empty or its last line ends in CRLF.
        EXPECT_EQ(start, content.size()) << "the log ends with a line break";
        return texts;
    }

    // Exact match of a whole line text.
    static bool holds(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Substring match anywhere in any line.
    static bool mentions(const std::vector<std::string>& lines, const std::string& part)
    {
        return std::any_of(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    TempDir dir;
    MailSender sender { dir.path() + "/" };
    MailParameters mail;
    SeenEvents events;
};

TEST_F(MailSenderTest, DeliversOneMailToEveryRecipient)
{
    SmtpPeer peer;
    sendTo(peer.port());

    const auto mails = peer.received();
    ASSERT_EQ(mails.size(), 1u);
    const SmtpPeer::Mail& got = mails.front();
    EXPECT_EQ(got.sender, "kirvo2@example.com");
    // The envelope carries the bare addresses only; the display name does not reach the recipient
    // list.
    EXPECT_EQ(got.recipients, (std::vector<std::string> { "a@example.com", "b@example.com" }));
    EXPECT_EQ(headerOf(got.data, "Subject"), "Kirvo2 : Notification.");
    EXPECT_EQ(headerOf(got.data, "From"), "\"Kirvo2Monitor\" <kirvo2@example.com>");
    // A display name is quoted in the To header while a bare address passes as written.
    EXPECT_EQ(headerOf(got.data, "To"), "a@example.com, \"Bob\" <b@example.com>");
    EXPECT_FALSE(headerOf(got.data, "Date").empty());
    EXPECT_FALSE(headerOf(got.data, "Message-ID").empty());
    EXPECT_EQ(headerOf(got.data, "MIME-Version"), "1.0");
    EXPECT_EQ(headerOf(got.data, "Content-Type"), "text/plain; charset=UTF-8");
    // The body arrives with a CRLF added after its last line.
    EXPECT_EQ(bodyOf(got.data), "No Text\r\n");

    const auto log = mailLog();
    // Four fixed opening lines plus the two checked near the end.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], "Starting Sendmail");
    // rfind at position 0 checks that the line starts with the prefix.
    EXPECT_EQ(log[1].rfind("Commandline : ", 0), 0u);
    EXPECT_NE(log[1].find("kirvo"), std::string::npos) << log[1];
    // The parameters line joins host, the quoted subject, the recipient text as given and the from
    // address with spaces.
    EXPECT_EQ(log[2],
        "Parameters : " + mail.host
            + " \"Kirvo2 : Notification.\" a@example.com, Bob <b@example.com> "
              "kirvo2@example.com");
    EXPECT_EQ(log[3], "Connected");
    EXPECT_TRUE(holds(log, "Message accepted")) << "the server's reply, without its code";
    EXPECT_TRUE(holds(log, "Sending finished"));
    EXPECT_EQ(log.back(), "Disconnected");
    // Connected must come before Sending finished, not merely both appear.
    EXPECT_LT(std::find(log.begin(), log.end(), "Connected"), std::find(log.begin(), log.end(), "Sending finished"));
    // The events see the final log line as the last status.
    EXPECT_EQ(events.lastStatus, "Disconnected");
    EXPECT_TRUE(sender.ready());
}

TEST_F(MailSenderTest, BodyLinesArriveIntact)
{
    SmtpPeer peer;
    // Lines that are or start with dots would end or alter SMTP data unless escaped; the peer must
    // get them back as written, each LF as CRLF.
    const std::string body = "first line\n.\n..two dots\n.leading dot\n\ntrailing blank \nlast";
    mail.body = body;
    sendTo(peer.port());
    const auto mails = peer.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(
        bodyOf(mails.front().data), "first line\r\n.\r\n..two dots\r\n.leading dot\r\n\r\ntrailing blank \r\nlast\r\n");
    EXPECT_EQ(events.lastCount, events.lastTotal) << "progress clamped to its total";
}

TEST_F(MailSenderTest, FailedSendsAreReportedInTheMailLog)
{
    FakeMessengerPeer silent("silent");
    SmtpPeer loginRelay(SmtpPeer::Options { true, {} });
    SmtpPeer refusingRelay(SmtpPeer::Options { false, { "b@example.com" } });
    // Keeps the refused and silent cases short; either time-out text is accepted for the silent
    // server.
    sender.connectTimeoutMs = 1000;
    const struct {
        const char* what;
        std::uint16_t port;
        std::vector<std::string> inLog; // one of them
    } cases[] = {
        { "refused connection", unusedPort(), { "Couldn't connect" } },
        // The connection's time-out and the reply's time-out end together.
        { "silent server", silent.port(), { "timeout", "timed out" } },
        { "relay that asks for a login", loginRelay.port(), { "Authentication required" } },
        { "refused recipient", refusingRelay.port(), { "Recipient refused" } },
    };
    // The same sender goes through every failure in turn, so each must leave it ready and replace
    // the previous log.
    for (const auto& c : cases) {
        sendTo(c.port);
        const auto log = mailLog();
        EXPECT_TRUE(
            std::any_of(c.inLog.begin(), c.inLog.end(), [&](const std::string& text) { return mentions(log, text); }))
            << c.what << "\n"
            << readFile(dir.file("Kirvo2Mail.log"));
        EXPECT_FALSE(holds(log, "Sending finished")) << c.what;
        EXPECT_TRUE(sender.ready()) << c.what << ": a failed send does not block the next one";
    }
    // A refused recipient stops the whole send, although the other recipient would be accepted.
    EXPECT_TRUE(loginRelay.received().empty());
    EXPECT_TRUE(refusingRelay.received().empty());

    // After all of that a send still goes out.
    SmtpPeer peer;
    sendTo(peer.port());
    // Proves none of the failures left the sender in a state that blocks delivery.
    EXPECT_EQ(peer.received().size(), 1u);
}

TEST_F(MailSenderTest, LogNamesAndTheLatestSendOnly)
{
    SmtpPeer peer;
    mail.subject = "unnamed";
    // An empty name falls back to Mail.log.
    sendTo(peer.port(), "");
    EXPECT_TRUE(mentions(mailLog("Mail.log"), "\"unnamed\"")) << "the log's name before any named send";

    mail.subject = "first";
    sendTo(peer.port(), "Kirvo2Mail.log");
    mail.subject = "second";
    sendTo(peer.port(), "   "); // a blank name keeps the previous one
    EXPECT_EQ(sender.logFileName(), "Kirvo2Mail.log");
    const auto log = mailLog();
    EXPECT_EQ(log.front(), "Starting Sendmail");
    // Each send rewrites the log, so only one start line remains and the first subject is gone.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Starting Sendmail"), 1);
    EXPECT_TRUE(mentions(log, "\"second\""));
    EXPECT_FALSE(mentions(log, "\"first\""));
    // All three sends went out; the log name does not affect delivery.
    EXPECT_EQ(peer.received().size(), 3u);
}

TEST_F(MailSenderTest, ASendWhileNotReadyLogsThreeLinesAndSendsNothing)
{
    SmtpPeer peer;
    // A sender that is not ready writes only the start, command-line and parameter lines.
    sender.setReady(false);
    sendTo(peer.port());
    const auto log = mailLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Starting Sendmail");
    EXPECT_EQ(log[2].rfind("Parameters : ", 0), 0u);
    EXPECT_TRUE(peer.received().empty());
}

TEST_F(MailSenderTest, AnUnreadableLogIsNoError)
{
    SmtpPeer peer;
    // The folder does not exist, so the log cannot be opened, yet the mail must still be
    // delivered.
    MailSender elsewhere(dir.file("missing-folder/"));
    mail.host = "127.0.0.1:" + std::to_string(peer.port());
    elsewhere.send(mail, "Kirvo2Mail.log", &events);
    EXPECT_EQ(peer.received().size(), 1u);
    EXPECT_EQ(events.lastStatus, "Disconnected");
}

// The mail log is best effort: behind a link, or where a device or FIFO
// stands, it is not written, and the send goes on without it.
TEST_F(MailSenderTest, AMailLogThatIsNoFileOfItsOwnIsNotWritten)
{
    // Link targets live here, so a link and its target are distinct paths.
    std::filesystem::create_directory(dir.file("elsewhere"));
    const struct {
        const char* name;
        Odd kind;
        bool viaLink;
    } cases[] = {
        { "a.log", Odd::DeviceNode, true },
        { "b.log", Odd::Fifo, true },
        { "c.log", Odd::RegularFile, true },
        { "d.log", Odd::Nothing, true },
        { "e.log", Odd::DeviceNode, false },
        { "f.log", Odd::Fifo, false },
    };
    // Not ready means no connection is tried, so each case only exercises opening the log.
    sender.setReady(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.viaLink ? "link to " : "") + oddName(c.kind));
        const std::string path = dir.file(c.name);
        const std::string target = c.viaLink ? dir.file("elsewhere/") + c.name : path;
        if (!makeOdd(c.kind, target))
            continue; // a device node needs root
        if (c.viaLink)
            std::filesystem::create_symlink(target, path);
        sendTo(unusedPort(), c.name);
        // Though no file is written, the events still receive the lines the log would have held,
        // ending with the parameters line.
        EXPECT_EQ(events.lastStatus.rfind("Parameters : ", 0), 0u) << events.lastStatus;
        // The target must stay as made: nothing is created behind a dangling link and a file
        // behind a link is not written.
        EXPECT_TRUE(isUntouched(c.kind, target));
        // The link itself is neither replaced nor removed.
        EXPECT_EQ(std::filesystem::is_symlink(path), c.viaLink);
    }
}

// An empty or malformed "Send To :" is refused with a reason before
// anything is sent, never "Sending finished".
TEST_F(MailSenderTest, RecipientsThatAreNoAddressesAreRefused)
{
    // Display names and quoted names that contain commas are allowed; spaces or a missing part
    // around the at sign are not.
    const struct {
        const char* list;
        bool ok;
    } cases[] = {
        { "", false },
        { "  ,  ", false },
        { "nobody", false },
        { "a@", false },
        { "@example.com", false },
        { "a b@example.com", false },
        { "a@example.com", true },
        { "Bob <b@example.com>, \"Ann, A.\" <a@example.com>", true },
    };
    // recipientProblem returns an empty text for an acceptable list, otherwise the reason.
    for (const auto& c : cases)
        EXPECT_EQ(recipientProblem(c.list).empty(), c.ok) << c.list << ": " << recipientProblem(c.list);

    SmtpPeer peer;
    mail.recipient = "";
    mail.host = "127.0.0.1:" + std::to_string(peer.port());
    // send returns its failure text, and an empty text on success, as the TLS test relies on.
    const std::string failure = sender.send(mail, "Kirvo2Mail.log", &events);
    EXPECT_NE(failure.find("Send To"), std::string::npos) << failure;
    EXPECT_TRUE(mentions(mailLog(), "\"Send To :\" is empty"));
    EXPECT_FALSE(holds(mailLog(), "Sending finished"));
    EXPECT_TRUE(peer.received().empty());
    EXPECT_TRUE(sender.ready());
}

// Sets HOME for as long as it lives, so libcurl reads the ~/.netrc of the
// test.
class HomeFolder {
public:
    // Remembers whether HOME was set at all, so the destructor can unset it rather than leave it
    // set to some value.
    explicit HomeFolder(const std::string& path)
    {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", path.c_str(), 1);
    }
    ~HomeFolder()
    {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

// STARTTLS and TLS from the start, with the relay's certificate checked
// against the CA file of the options and the login taken from ~/.netrc; a
// CA that did not sign the relay's certificate, or none (the system's
// store), fails with a line that says so, and a login never goes out in
// the clear.
TEST_F(MailSenderTest, TlsWithACheckedCertificateAndALoginFromNetrc)
{
    TempDir home;
    writeFile(home.file(".netrc"), "machine 127.0.0.1 login kirvo password s3cret\n");
    ::chmod(home.file(".netrc").c_str(), 0600);
    // Lives to the end of the test, covering both TLS cases and the plain one.
    const HomeFolder inHome(home.path());
    using Tls = SmtpPeer::Options::Tls;
    const struct {
        const char* what;
        Tls tls;
        MailSecurity security;
    } cases[] = {
        { "STARTTLS", Tls::StartTls, MailSecurity::StartTls },
        { "TLS from the start", Tls::FromTheStart, MailSecurity::Tls },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer::Options options;
        options.tls = c.tls;
        options.login = "kirvo:s3cret";
        SmtpPeer peer(options);
        mail.security = c.security;

        mail.host = "127.0.0.1:" + std::to_string(peer.port());
        // A CA that did not sign the peer's certificate must fail, and the reason names that CA
        // file.
        mail.caFile = peer.otherCaFile();
        std::string failure = sender.send(mail, "Kirvo2Mail.log", &events);
        EXPECT_NE(failure.find("The relay's certificate is not trusted (CA file " + peer.otherCaFile() + ")"),
            std::string::npos)
            << failure;
        EXPECT_TRUE(mentions(mailLog(), "certificate is not trusted"));
        // An empty CA file means the system store, which does not trust the peer's CA either.
        mail.caFile.clear();
        failure = sender.send(mail, "Kirvo2Mail.log", &events);
        EXPECT_NE(failure.find("not trusted (system store)"), std::string::npos) << failure;
        // Neither failing check let a mail through.
        EXPECT_TRUE(peer.received().empty());

        mail.caFile = peer.caFile();
        EXPECT_EQ(sender.send(mail, "Kirvo2Mail.log", &events), "") << readFile(dir.file("Kirvo2Mail.log"));
        const auto mails = peer.received();
        ASSERT_EQ(mails.size(), 1u);
        // The login that reached the peer comes from the .netrc entry for the host.
        EXPECT_EQ(mails.front().login, "kirvo");
        EXPECT_TRUE(holds(mailLog(), "Sending finished"));
    }

    // In the clear, the same relay host gets no login, though ~/.netrc has one.
    SmtpPeer plain(SmtpPeer::Options { true, {} });
    mail.security = MailSecurity::None;
    mail.caFile.clear();
    sendTo(plain.port());
    EXPECT_TRUE(mentions(mailLog(), "Authentication required")) << readFile(dir.file("Kirvo2Mail.log"));
    EXPECT_TRUE(plain.received().empty());
}

} // namespace
