#include "common/errors.h"
#include "core/notify/mail_outbox.h"
#include "platform/fd_io.h"
#include "support/peers.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// A sender and an outbox over a temporary folder, with the reports of the
// outbox's thread kept.
class MailOutboxTest : public ::testing::Test {
protected:
    MailOutboxTest() { makeOutbox(); }

    void makeOutbox()
    {
        outbox.reset();
        outbox = std::make_unique<MailOutbox>(dir.file("Outbox/"), dir.path() + "/", [this](const std::string& line) {
            const std::lock_guard lock(mutex);
            reports.push_back(line);
        });
    }
    void relayAt(std::uint16_t port, int basePauseMs = 200, int digestMs = 0)
    {
        MailOutbox::Settings settings;
        settings.relay.host = "127.0.0.1:" + std::to_string(port);
        settings.basePauseMs = basePauseMs;
        settings.digestMs = digestMs;
        settings.timeoutMs = 2000;
        outbox->setSettings(settings);
    }
    MailOutcome deliver(std::uint16_t port, const std::string& subject)
    {
        MailParameters mail;
        mail.host = "127.0.0.1:" + std::to_string(port);
        mail.subject = subject;
        mail.recipient = recipient;
        mail.fromAddress = "kirvo2@example.com";
        mail.body = "body of " + subject;
        return sender.deliver(mail, "Kirvo2Mail.log", nullptr, outbox.get());
    }
    bool reported(const std::string& part)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(
            reports.begin(), reports.end(), [&](const std::string& r) { return r.find(part) != std::string::npos; });
    }
    std::vector<std::string> filesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder)))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        return names;
    }
    static std::vector<std::string> subjects(const std::vector<SmtpPeer::Mail>& mails)
    {
        std::vector<std::string> result;
        for (const SmtpPeer::Mail& mail : mails)
            result.push_back(headerOf(mail.data, "Subject"));
        return result;
    }

    TempDir dir;
    MailSender sender { dir.path() + "/" };
    std::string recipient = "a@example.com";
    std::mutex mutex;
    std::vector<std::string> reports;
    std::unique_ptr<MailOutbox> outbox;
};

// The relay is down: the mail is on disk before deliver returns, a later
// mail queues behind it without a try, the pauses grow, and once a relay
// listens both arrive, oldest first, and the outbox is empty.
TEST_F(MailOutboxTest, MailsWaitForARelayThatComesUpAndArriveOldestFirst)
{
    const std::uint16_t port = unusedPort();
    relayAt(port, 1000);
    const MailOutcome first = deliver(port, "first");
    EXPECT_EQ(first.kind, MailOutcome::Kind::Queued);
    EXPECT_TRUE(first.tried);
    EXPECT_NE(first.reason.find("Couldn't connect"), std::string::npos) << first.reason;
    EXPECT_EQ(filesIn("Outbox"), std::vector<std::string> { first.file }) << "on disk when deliver returns";
    EXPECT_NE(readFile(dir.file("Kirvo2Mail.log")).find("Queued, sent again later"), std::string::npos);

    const MailOutcome second = deliver(port, "second");
    EXPECT_EQ(second.kind, MailOutcome::Kind::Queued);
    EXPECT_FALSE(second.tried) << "an earlier mail waits, so this one does not overtake it";
    EXPECT_LT(first.file, second.file);
    EXPECT_EQ(outbox->waiting(), 2u);

    // The first retry fails too: the pause doubles.
    EXPECT_TRUE(pollUntil([&] { return reported("next try in 2 s"); }, 5000));
    EXPECT_TRUE(reported("Mail outbox : 2 mails wait, not sent : "));

    SmtpPeer::Options options;
    options.port = port;
    SmtpPeer relay(options);
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() == 2; }, 15000));
    EXPECT_EQ(subjects(relay.received()), (std::vector<std::string> { "first", "second" }));
    EXPECT_TRUE(pollUntil([&] { return outbox->waiting() == 0; }, 5000));
    EXPECT_TRUE(filesIn("Outbox").empty());
    // Told once the mail has left the outbox.
    EXPECT_TRUE(pollUntil([&] { return reported("Mail sent later : \"second\""); }, 5000));
    EXPECT_TRUE(reported("Mail sent later : \"first\""));
    EXPECT_NE(readFile(dir.file("Kirvo2Mail.log")).find("Sent later"), std::string::npos);
}

// A 5xx answer is final, on the first try and on a retry: the mail is kept
// aside with the relay's reason and never tried again.
TEST_F(MailOutboxTest, ARefusalForGoodIsKeptAsideAndNotRetried)
{
    SmtpPeer::Options options;
    options.refusedRecipients = { "refused@example.com" };
    SmtpPeer relay(options);
    relayAt(relay.port());
    recipient = "refused@example.com";
    const MailOutcome outcome = deliver(relay.port(), "refused at once");
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::KeptAside);
    EXPECT_NE(outcome.reason.find("Recipient refused"), std::string::npos) << "the relay's words: " << outcome.reason;
    ASSERT_EQ(filesIn("Outbox/failed").size(), 1u);
    const std::string kept = readFile(dir.file("Outbox/failed/" + filesIn("Outbox/failed").front()));
    EXPECT_NE(kept.find("Reason: "), std::string::npos);
    EXPECT_NE(kept.find("Subject: refused at once"), std::string::npos);

    // A waiting mail that the relay refuses when it is tried again.
    MailParameters later;
    later.subject = "refused later";
    later.recipient = "refused@example.com";
    outbox->add(sender.compose(later), false);
    EXPECT_TRUE(pollUntil([&] { return outbox->waiting() == 0; }, 10000));
    EXPECT_TRUE(pollUntil([&] { return reported("Mail refused by the relay, not sent again : "); }, 5000));
    EXPECT_EQ(filesIn("Outbox/failed").size(), 2u);
    EXPECT_TRUE(filesIn("Outbox").empty());
    EXPECT_TRUE(relay.received().empty());
}

// A 4xx answer keeps the mail; the program ends before the retry (the
// outbox goes, as with a kill after the file was written), and the next
// outbox over the same folder sends it.
TEST_F(MailOutboxTest, ARestartSendsWhatTheLastRunLeft)
{
    SmtpPeer::Options options;
    options.tempFailures = 1;
    SmtpPeer relay(options);
    relayAt(relay.port(), 60000);
    const MailOutcome outcome = deliver(relay.port(), "left behind");
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::Queued);
    EXPECT_NE(outcome.reason.find("Try again later"), std::string::npos) << outcome.reason;
    // A write that a kill cut off leaves only a temporary file, which goes.
    writeFile(dir.file("Outbox/" + outcome.file + ".tmp-abcdef"), "half");

    makeOutbox();
    EXPECT_EQ(outbox->waiting(), 1u) << "read when the outbox is made";
    relayAt(relay.port(), 60000);
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() == 1; }, 10000));
    EXPECT_EQ(subjects(relay.received()), std::vector<std::string> { "left behind" });
    EXPECT_TRUE(pollUntil([&] { return filesIn("Outbox").empty(); }, 5000));
    EXPECT_TRUE(pollUntil([&] { return reported("Mail sent later : \"left behind\""); }, 5000));
}

TEST_F(MailOutboxTest, FilesReadBackAsTheyWereWritten)
{
    ComposedMail mail { "Subject: with colon", "from@example.com", { "a@example.com", "b@example.com" },
        "Subject: x\r\n\r\nbody\r\n\r\n.\r\n" };
    const auto back = MailOutbox::parseFileText(MailOutbox::fileText(mail, "550 no\r\nsuch"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->subject, mail.subject);
    EXPECT_EQ(back->sender, mail.sender);
    EXPECT_EQ(back->recipients, mail.recipients);
    EXPECT_EQ(back->message, mail.message);
    for (const char* garbage : { "", "hello", "Kirvo2 outbox mail\r\nSubject: s\r\n\r\nno recipients",
             "Something else\r\nTo: a@example.com\r\n\r\nx" })
        EXPECT_FALSE(MailOutbox::parseFileText(garbage)) << garbage;

    // One that is no mail is set aside, not sent nor tried again.
    std::filesystem::create_directories(dir.file("Outbox"));
    writeFile(dir.file("Outbox/0000000000000001-1.mail"), "garbage");
    makeOutbox();
    SmtpPeer relay;
    relayAt(relay.port());
    EXPECT_TRUE(pollUntil([&] { return outbox->waiting() == 0; }, 5000));
    EXPECT_TRUE(fileExists(dir.file("Outbox/failed/0000000000000001-1.mail")));
    EXPECT_TRUE(pollUntil([&] { return reported("not a mail, set aside"); }, 5000));
}

// An outbox that cannot be written keeps the mail in memory and says why;
// the mail goes from there once the relay takes it, with nothing on disk.
TEST_F(MailOutboxTest, AnOutboxThatCannotBeWrittenKeepsTheMailInMemory)
{
    writeFile(dir.file("plain-file"), "");
    outbox = std::make_unique<MailOutbox>(dir.file("plain-file/Outbox/"), dir.path() + "/", nullptr);
    const std::uint16_t port = unusedPort();
    relayAt(port);
    const MailOutcome outcome = deliver(port, "nowhere to keep");
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::Queued);
    EXPECT_NE(outcome.reason.find("Couldn't connect"), std::string::npos) << outcome.reason;
    EXPECT_NE(outcome.unwritten.find("plain-file/Outbox/"), std::string::npos) << outcome.unwritten;
    EXPECT_EQ(outbox->waiting(), 1u);
    EXPECT_EQ(outbox->unwritten(), 1u);
    EXPECT_NE(readFile(dir.file("Kirvo2Mail.log")).find("Kept in memory until the outbox can be written : "),
        std::string::npos);

    SmtpPeer::Options options;
    options.port = port;
    SmtpPeer relay(options);
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() == 1; }, 15000));
    EXPECT_EQ(subjects(relay.received()), std::vector<std::string> { "nowhere to keep" });
    EXPECT_TRUE(pollUntil([&] { return outbox->waiting() == 0; }, 5000));
    EXPECT_EQ(outbox->unwritten(), 0u);
}

// Sets the I/O faults for the life of the object.
struct InstalledIoFaults {
    explicit InstalledIoFaults(const IoFaults& faults) { setIoFaults(faults); }
    ~InstalledIoFaults() { setIoFaults({}); }
    InstalledIoFaults(const InstalledIoFaults&) = delete;
    InstalledIoFaults& operator=(const InstalledIoFaults&) = delete;
};

// A full disk while the relay is down: every mail is kept in memory in its
// place; once room is back they reach the outbox's folder without a new
// mail, and once the relay is back every one of them arrives, once, oldest
// first.
TEST_F(MailOutboxTest, MailsOfAFullDiskAreWrittenOnceRoomIsBackAndAllArriveOnce)
{
    const std::uint16_t port = unusedPort();
    relayAt(port);
    std::vector<std::string> expected;
    {
        const InstalledIoFaults full({ .writeError = ENOSPC });
        for (int i = 0; i < 200; ++i) {
            char subject[16];
            std::snprintf(subject, sizeof subject, "mail %03d", i);
            expected.emplace_back(subject);
            const MailOutcome outcome = deliver(port, subject);
            ASSERT_EQ(outcome.kind, MailOutcome::Kind::Queued) << i << ": " << outcome.reason;
            EXPECT_NE(outcome.unwritten.find("No space left on device"), std::string::npos) << outcome.unwritten;
        }
        EXPECT_EQ(outbox->waiting(), 200u);
        EXPECT_EQ(outbox->unwritten(), 200u);
        EXPECT_TRUE(!std::filesystem::exists(dir.file("Outbox")) || filesIn("Outbox").empty());
        // The outbox tries again meanwhile, in vain.
        EXPECT_TRUE(pollUntil([&] { return reported("next try in"); }, 5000));
    }
    EXPECT_TRUE(pollUntil([&] { return outbox->unwritten() == 0; }, 20000)) << "written without a new mail";
    EXPECT_EQ(filesIn("Outbox").size(), 200u);
    EXPECT_TRUE(pollUntil([&] { return reported("Mail outbox : 200 mails kept in memory"); }, 5000));

    SmtpPeer::Options options;
    options.port = port;
    SmtpPeer relay(options);
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() >= 200 && outbox->waiting() == 0; }, 180000))
        << relay.received().size();
    EXPECT_EQ(subjects(relay.received()), expected);
    EXPECT_TRUE(filesIn("Outbox").empty());
}

// The memory keeps MaxUnwrittenMails: the next mail that cannot be written
// is refused with the disk's reason, and the bound is told once, naming
// it.
TEST_F(MailOutboxTest, TheMemoryKeepsABoundedNumberOfMailsAndSaysSoOnce)
{
    const auto mail = [](const std::string& subject) {
        return ComposedMail { subject, "from@example.com", { "a@example.com" }, "Subject: x\r\n\r\nbody" };
    };
    const InstalledIoFaults full({ .writeError = ENOSPC });
    for (std::size_t i = 0; i < MailOutbox::MaxUnwrittenMails; ++i) {
        std::string reason;
        outbox->add(mail("kept " + std::to_string(i)), false, &reason);
        ASSERT_FALSE(reason.empty());
    }
    for (const char* subject : { "one too many", "two too many" }) {
        try {
            outbox->add(mail(subject), false);
            ADD_FAILURE() << subject << " was kept";
        } catch (const EFCreateError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(outbox->unwritten(), MailOutbox::MaxUnwrittenMails);
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("1000 mails kept in memory"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("not kept, so not sent : \"one too many\""), std::string::npos) << reports[0];
    }
    // Ends on the full disk: its last try to write them fails at the first.
    outbox.reset();
}

// The outbox and its folders are the program's own: one that is a link
// to some other folder is neither read (what it holds could be any file)
// nor written, and each mail that cannot be kept is reported not sent.
TEST_F(MailOutboxTest, FoldersAndMailsBehindLinksAreNeitherReadNorWritten)
{
    const ComposedMail mail { "kept elsewhere", "from@example.com", { "a@example.com" }, "Subject: x\r\n\r\nbody" };
    const std::string mailText = MailOutbox::fileText(mail);
    std::filesystem::create_directory(dir.file("elsewhere"));
    writeFile(dir.file("elsewhere/0000000000000001-1.mail"), mailText);
    outbox.reset();
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("Outbox"));
    makeOutbox();
    EXPECT_EQ(outbox->waiting(), 0u);
    const std::uint16_t port = unusedPort();
    relayAt(port);
    MailOutcome outcome = deliver(port, "not kept");
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::Queued) << "kept in memory";
    EXPECT_NE(outcome.unwritten.find("Outbox\". It is a symbolic link, not used"), std::string::npos)
        << outcome.unwritten;
    EXPECT_EQ(filesIn("elsewhere"), std::vector<std::string> { "0000000000000001-1.mail" });

    // A folder of its own, with a mail that is a link and a "failed/" that
    // is one.
    outbox.reset();
    std::filesystem::remove(dir.file("Outbox"));
    std::filesystem::create_directory(dir.file("Outbox"));
    std::filesystem::create_symlink(
        dir.file("elsewhere/0000000000000001-1.mail"), dir.file("Outbox/0000000000000002-1.mail"));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("Outbox/failed"));
    makeOutbox();
    EXPECT_EQ(outbox->waiting(), 0u);
    EXPECT_THROW(outbox->keepAside(mail, "550 refused"), EFCreateError);
    EXPECT_EQ(filesIn("elsewhere"), std::vector<std::string> { "0000000000000001-1.mail" });
    EXPECT_EQ(readFile(dir.file("elsewhere/0000000000000001-1.mail")), mailText);
}

// With a digest, the first mail goes at once and the mails of the period
// after it are kept on disk (a restart keeps them too) and go as one, whose
// subject says how many files and whose body lists them before the body of
// the latest mail.
TEST_F(MailOutboxTest, ADigestSendsTheMailsOfAPeriodAsOne)
{
    SmtpPeer relay;
    relayAt(relay.port(), 200, 60000);
    MailParameters mail;
    mail.host = "127.0.0.1:" + std::to_string(relay.port());
    mail.subject = "one file";
    mail.recipient = recipient;
    mail.body = "the log";
    EXPECT_FALSE(outbox->holdForDigest(mail, "/in/a")) << "the first mail of a period goes at once";
    EXPECT_TRUE(outbox->holdForDigest(mail, "/in/b"));
    mail.body = "the longer log";
    EXPECT_TRUE(outbox->holdForDigest(mail, "/in/c"));
    EXPECT_EQ(outbox->held(), 2u);
    EXPECT_EQ(filesIn("Outbox/held").size(), 2u);

    makeOutbox();
    EXPECT_EQ(outbox->held(), 2u) << "read back after a restart";
    relayAt(relay.port(), 200, 1000);
    ASSERT_TRUE(pollUntil([&] { return relay.received().size() == 1; }, 10000));
    const std::string digest = relay.received().front().data;
    EXPECT_EQ(headerOf(digest, "Subject"), "Kirvo2 : 2 new files");
    EXPECT_EQ(bodyOf(digest), "2 new files:\r\n/in/b\r\n/in/c\r\n\r\nthe longer log\r\n");
    EXPECT_TRUE(pollUntil([&] { return filesIn("Outbox/held").empty() && outbox->waiting() == 0; }, 5000));

    // The digest started a period: the next mail waits for its end.
    EXPECT_TRUE(outbox->holdForDigest(mail, "/in/d"));
    ASSERT_TRUE(pollUntil([&] { return relay.received().size() == 2; }, 10000));
    EXPECT_EQ(headerOf(relay.received().back().data, "Subject"), "Kirvo2 : 1 new file");
}

// Runs `work` on a thread of its own; done() tells whether it returned, so
// a test waits for it with a deadline instead of hanging with it.
class Background {
public:
    explicit Background(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
            work();
            done_ = true;
        })
    {
    }
    ~Background() { thread_.join(); }
    bool done() const { return done_; }

private:
    std::atomic<bool> done_ { false };
    std::thread thread_;
};

// The outbox's thread sends to a relay that takes the connection and never
// answers: a caller's mail meanwhile joins the queue without waiting on
// that send, and the outbox's end gives the send up at once.
TEST_F(MailOutboxTest, ASendOfTheOutboxToASilentRelayHoldsNobody)
{
    FakeMessengerPeer silent("silent");
    MailOutbox::Settings settings;
    settings.relay.host = "127.0.0.1:" + std::to_string(silent.port());
    settings.timeoutMs = 60000;
    outbox->setSettings(settings);
    MailParameters waiting;
    waiting.subject = "waiting";
    waiting.recipient = recipient;
    outbox->add(sender.compose(waiting), false);
    ASSERT_TRUE(
        pollUntil([&] { return readFile(dir.file("Kirvo2Mail.log")).find("Sending again") != std::string::npos; }));

    MailOutcome outcome;
    {
        Background caller([&] { outcome = deliver(silent.port(), "caller"); });
        EXPECT_TRUE(pollUntil([&] { return caller.done(); }, 5000)) << "the caller waited on the outbox's send";
    }
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::Queued);
    EXPECT_FALSE(outcome.tried);

    Background end([&] { outbox.reset(); });
    EXPECT_TRUE(pollUntil([&] { return end.done(); }, 5000)) << "the outbox's end waited on its send";
}

// A caller's send to a relay that never answers holds the outbox's sends
// back (they share the mail log) without a lock: the caller's cancel ends it
// at once, and then the outbox sends what waited.
TEST_F(MailOutboxTest, ACallersSendHoldsTheOutboxBackUntilItsCancel)
{
    FakeMessengerPeer silent("silent");
    SmtpPeer relay;
    relayAt(relay.port());
    std::atomic<bool> cancel { false };
    sender.cancel = &cancel;
    sender.connectTimeoutMs = 60000;
    MailOutcome outcome;
    Background caller([&] { outcome = deliver(silent.port(), "to the silent relay"); });
    // A failed check below must not leave the caller to its 60 s.
    const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> cancelAtTheEnd(
        &cancel, [](std::atomic<bool>* c) { *c = true; });
    ASSERT_TRUE(pollUntil([&] { return outbox->callerSending(); }));

    MailParameters posted;
    posted.subject = "posted meanwhile";
    posted.recipient = recipient;
    outbox->post(posted);
    ASSERT_TRUE(pollUntil([&] { return fileExists(dir.file("Outbox")) && filesIn("Outbox").size() == 1; }));
    EXPECT_TRUE(relay.received().empty());

    cancel = true;
    EXPECT_TRUE(pollUntil([&] { return caller.done(); }, 5000)) << "the cancel did not reach the send";
    EXPECT_EQ(outcome.kind, MailOutcome::Kind::Cancelled);
    EXPECT_TRUE(pollUntil([&] { return relay.received().size() == 1; }, 10000));
    EXPECT_EQ(subjects(relay.received()), std::vector<std::string> { "posted meanwhile" });
}

} // namespace
