/*
 * Turns mail parameters into a composed mail and hands it to the transport, writing each step to a
 * mail log file that is rewritten whole after every line. deliver() is a caller's first send: it
 * checks the host and recipients, then either queues behind mails already waiting in the outbox,
 * or sends with the relay claimed, then queues the mail on a temporary failure or sets it aside on
 * a permanent one. resend() is the outbox thread's later try of a mail composed before, and
 * outcomeOf() maps transport errors to outcomes for both. ready_ keeps a second deliver() on the
 * same sender from starting while one runs.
 */
#include "core/notify/mail_sender.h"

#include "common/text_helpers.h"
#include "core/notify/mail_message.h"
#include "core/notify/mail_outbox.h"
#include "core/watch/time_stamp.h"
#include "platform/atomic_file.h"
#include "platform/mail_transport.h"
#include "platform/process_table.h"

#include <algorithm>
#include <memory>

namespace {

// Bounds the whole exchange: the greeting, EHLO, MAIL, every RCPT, DATA, the
// message and QUIT each get the per-reply time, up to two minutes in all.
int totalTimeoutFor(int perReplyMs, std::size_t recipients)
{
    // Six steps besides the recipients: greeting, EHLO, MAIL, DATA, the message and QUIT.
    const auto steps = static_cast<long long>(recipients) + 6;
    // Computed in long long so the product cannot overflow; with 15000 ms, 1 recipient gives
    // 105000, and 3 recipients give 135000, capped at 120000.
    return static_cast<int>(std::min<long long>(perReplyMs * steps, 120000));
}

// Passes the transport's events on as mail log lines and progress.
class TransportEvents : public MailTransportEvents {
public:
    TransportEvents(std::function<void(const std::string&)> log, MailSendEvents* events)
        : log_(std::move(log))
        , events_(events)
    {
    }
    void connected() override { log_("Connected"); }
    void serverReply(const std::string& text) override { log_(text); }
    void workBegin(std::int64_t total) override
    {
        // The total is stored so that later work() calls report progress against it.
        total_ = total;
        if (events_)
            events_->mailProgress(0, total);
    }
    void work(std::int64_t count) override
    {
        if (events_)
            events_->mailProgress(count, total_);
    }
    void workEnd() override { log_("Sending finished"); }
    void disconnected() override { log_("Disconnected"); }

private:
    std::function<void(const std::string&)> log_;
    MailSendEvents* events_;
    std::int64_t total_ = 0;
};

} // namespace

MailSender::MailSender(std::string logDirectory, Clock clock)
    : logDirectory_(std::move(logDirectory))
    , clock_(std::move(clock))
{
}

void MailSender::addToLog(const std::string& text, MailSendEvents* events)
{
    // log_ is cleared at the start of each deliver() and resend(), so the file holds only the
    // current send; rewriting it whole keeps it complete after each line.
    log_.push_back(LogLine(clock_(), text));
    if (events)
        events->mailStatus(text);
    std::string content;
    for (const std::string& line : log_)
        content += line + "\r\n";
    try {
        writeFileAtomically(logDirectory_ + logName_, content, LinkPolicy::Refuse);
    } catch (const std::exception&) {
        // The mail log is best effort; the send goes on without it.
    }
}

std::string recipientProblem(const std::string& recipients)
{
    const std::vector<MailAddress> list = parseRecipientList(recipients);
    if (list.empty())
        return "No recipient: \"Send To :\" is empty";
    for (const MailAddress& entry : list) {
        const std::string& a = entry.address;
        const std::size_t at = a.find('@');
        // An address needs an "@" that is neither first nor last, and none of space, tab, angle
        // brackets, comma, semicolon or quote: "a@" and "@b" both fail.
        if (at == std::string::npos || at == 0 || at + 1 == a.size()
            || a.find_first_of(" \t<>,;\"") != std::string::npos)
            return "Not a mail address in \"Send To :\" : " + (a.empty() ? entry.displayName : a);
    }
    return {};
}

std::string MailSender::send(const MailParameters& mail, const std::string& logFileName, MailSendEvents* events)
{
    // Without an outbox, every failure is Failed and nothing is queued.
    return deliver(mail, logFileName, events, nullptr).reason;
}

ComposedMail MailSender::compose(const MailParameters& mail) const
{
    MailContent content;
    content.subject = mail.subject;
    content.body = mail.body;
    content.recipients = parseRecipientList(mail.recipient);
    content.fromName = mail.fromName;
    content.fromAddress = mail.fromAddress;
    ComposedMail composed;
    // Subject, sender and recipients are stripped of line breaks because fileText() writes each
    // one as a single header line.
    composed.subject = withoutLineBreaks(mail.subject);
    composed.sender = withoutLineBreaks(content.fromAddress);
    for (const MailAddress& recipient : content.recipients)
        composed.recipients.push_back(withoutLineBreaks(recipient.address));
    composed.message = composeMail(content, clock_(), newMessageId(localHostName()));
    return composed;
}

void MailSender::transmit(const ComposedMail& mail, const MailRelay& relay, MailSendEvents* events)
{
    MailEnvelope envelope;
    envelope.security = relay.security;
    envelope.caFile = relay.caFile;
    envelope.server = parseMailHost(withoutLineBreaks(relay.host), defaultMailPort(relay.security));
    envelope.heloName = localHostName();
    envelope.sender = mail.sender;
    envelope.recipients = mail.recipients;
    envelope.message = mail.message;
    envelope.timeoutMs = connectTimeoutMs;
    // Both limits come from connectTimeoutMs, which the outbox sets from its settings before each
    // resend().
    envelope.totalTimeoutMs = totalTimeoutFor(connectTimeoutMs, envelope.recipients.size());
    envelope.cancel = cancel;
    TransportEvents transportEvents([this, events](const std::string& text) { addToLog(text, events); }, events);
    sendMail(envelope, transportEvents);
}

namespace {

// The outcome of a send that raised `error`.
MailOutcome::Kind outcomeOf(const MailError& error)
{
    switch (error.kind()) {
    case MailError::Kind::Permanent:
        return MailOutcome::Kind::KeptAside;
    case MailError::Kind::Cancelled:
        return MailOutcome::Kind::Cancelled;
    case MailError::Kind::Temporary:
        break;
    }
    // Temporary errors, and any kind not listed, are sent again later.
    return MailOutcome::Kind::Queued;
}

} // namespace

MailOutcome MailSender::deliver(
    const MailParameters& mail, const std::string& logFileName, MailSendEvents* events, MailOutbox* outbox)
{
    if (!Trim(logFileName).empty())
        logName_ = logFileName;
    log_.clear();
    const auto log = [this, events](const std::string& text) { addToLog(text, events); };
    log("Starting Sendmail");
    log("Commandline : " + ownCommandLine());
    MailOutcome outcome;
    try {
        // A host that cannot be parsed is recorded but not yet returned, so the recipient check
        // still runs and is logged first.
        parseMailHost(mail.host);
        log("Parameters : " + mail.host + " \"" + mail.subject + "\" " + mail.recipient + " " + mail.fromAddress);
    } catch (const std::exception& e) {
        outcome.reason = e.what();
        log(outcome.reason);
    }
    // Another deliver() is running on this sender.
    if (!ready_)
        return { MailOutcome::Kind::Failed, "A mail is being sent already", {} };
    if (const std::string problem = recipientProblem(mail.recipient); !problem.empty()) {
        log(problem);
        return { MailOutcome::Kind::Failed, problem, {} };
    }
    // A host that cannot be used fails every try alike: nothing to keep.
    if (Trim(mail.host).empty()) {
        outcome.reason = "No mail host: \"Mail host :\" is empty";
        log(outcome.reason);
    }
    if (!outcome.reason.empty())
        return { MailOutcome::Kind::Failed, outcome.reason, {} };

    ready_ = false;
    try {
        const ComposedMail composed = compose(mail);
        // The relay is claimed for this send, and given back whatever ends it.
        std::unique_ptr<MailOutbox, void (*)(MailOutbox*)> claimed(nullptr, [](MailOutbox* o) { o->endSend(); });
        if (outbox != nullptr) {
            if (const std::size_t waiting = outbox->claimSend(); waiting > 0) {
                outcome = { MailOutcome::Kind::Queued,
                    std::to_string(waiting) + (waiting == 1 ? " earlier mail waits" : " earlier mails wait")
                        + " in the outbox",
                    {} };
                // tried is false: the mail goes as soon as no pause runs. When the outbox cannot
                // be written, add() raises and the outer catch turns that into Failed.
                outcome.file = outbox->add(composed, false, &outcome.unwritten);
                outcome.tried = false;
                // With the reason "2 earlier mails wait in the outbox", the log reads "Queued
                // behind 2 earlier mails, sent later".
                log("Queued behind " + outcome.reason.substr(0, outcome.reason.find(" wait")) + ", sent later");
                if (!outcome.unwritten.empty())
                    log("Kept in memory until the outbox can be written : " + outcome.unwritten);
                ready_ = true;
                return outcome;
            }
            claimed.reset(outbox);
        }
        try {
            transmit(composed, { mail.host, mail.security, mail.caFile }, events);
        } catch (const MailError& e) {
            // Without an outbox, every transport error is Failed.
            outcome = { outbox != nullptr ? outcomeOf(e) : MailOutcome::Kind::Failed, e.what(), {} };
        }
        // The relay is given back before the outbox is written, so the outbox thread may send
        // again meanwhile.
        claimed.reset();
        // The mail is on disk before its failure is told anywhere.
        if (outcome.kind == MailOutcome::Kind::Queued) {
            // tried is true, so the outbox waits out a pause before trying again.
            outcome.file = outbox->add(composed, true, &outcome.unwritten);
            log(outcome.reason);
            log("Queued, sent again later");
            if (!outcome.unwritten.empty())
                log("Kept in memory until the outbox can be written : " + outcome.unwritten);
        } else if (outcome.kind == MailOutcome::Kind::KeptAside) {
            outcome.file = outbox->keepAside(composed, outcome.reason);
            log(outcome.reason);
            log("Refused by the relay, not sent again; kept in " + outcome.file);
        } else if (outcome.kind != MailOutcome::Kind::Sent) {
            log(outcome.reason);
        }
    } catch (const std::exception& e) {
        // The outbox could not be written, or the mail not composed.
        outcome
            = { MailOutcome::Kind::Failed, outcome.reason.empty() ? e.what() : outcome.reason + "; " + e.what(), {} };
        log(outcome.reason);
    }
    ready_ = true;
    return outcome;
}

// No checks and no ready_ guard: the mail was checked and composed when it was first queued.
MailOutcome MailSender::resend(const ComposedMail& mail, const MailRelay& relay, const std::string& name,
    const std::string& logFileName, MailSendEvents* events)
{
    if (!Trim(logFileName).empty())
        logName_ = logFileName;
    log_.clear();
    const auto log = [this, events](const std::string& text) { addToLog(text, events); };
    log("Starting Sendmail");
    log("Sending again from the outbox : " + name);
    std::string recipients;
    for (const std::string& address : mail.recipients)
        recipients += (recipients.empty() ? "" : ", ") + address;
    log("Parameters : " + relay.host + " \"" + mail.subject + "\" " + recipients + " " + mail.sender);
    MailOutcome outcome;
    try {
        transmit(mail, relay, events);
        log("Sent later");
    } catch (const MailError& e) {
        outcome = { outcomeOf(e), e.what(), {} };
        log(outcome.reason);
    } catch (const std::exception& e) {
        // Any other error, such as one from the transport's setup, is treated as temporary, so the
        // mail stays queued.
        outcome = { MailOutcome::Kind::Queued, e.what(), {} };
        log(outcome.reason);
    }
    return outcome;
}
