#include "core/notify/mail_sender.h"

#include "common/text_helpers.h"
#include "core/notify/mail_message.h"
#include "core/watch/time_stamp.h"
#include "platform/atomic_file.h"
#include "platform/mail_transport.h"
#include "platform/process_table.h"

#include <algorithm>

namespace {

// Bounds the whole exchange: the greeting, EHLO, MAIL, every RCPT, DATA, the
// message and QUIT each get the per-reply time, up to two minutes in all.
int totalTimeoutFor(int perReplyMs, std::size_t recipients)
{
    const auto steps = static_cast<long long>(recipients) + 6;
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
    log_.push_back(LogLine(clock_(), text));
    if (events)
        events->mailStatus(text);
    std::string content;
    for (const std::string& line : log_)
        content += line + "\r\n";
    try {
        writeFileAtomically(logDirectory_ + logName_, content);
    } catch (const std::exception&) {
        // The mail log is best effort; the send goes on without it.
    }
}

void MailSender::send(const MailParameters& mail, const std::string& logFileName, MailSendEvents* events)
{
    if (!Trim(logFileName).empty())
        logName_ = logFileName;
    log_.clear();
    const auto log = [this, events](const std::string& text) { addToLog(text, events); };
    log("Starting Sendmail");
    log("Commandline : " + ownCommandLine());
    try {
        parseMailHost(mail.host);
        log("Parameters : " + mail.host + " \"" + mail.subject + "\" " + mail.recipient + " " + mail.fromAddress);
    } catch (const std::exception& e) {
        log(e.what());
    }
    if (!ready_)
        return;
    ready_ = false;
    try {
        MailContent content;
        content.subject = mail.subject;
        content.body = mail.body;
        content.recipients = parseRecipientList(mail.recipient);
        content.fromName = mail.fromName;
        content.fromAddress = mail.fromAddress;

        MailEnvelope envelope;
        envelope.server = parseMailHost(withoutLineBreaks(mail.host));
        envelope.heloName = localHostName();
        envelope.sender = withoutLineBreaks(content.fromAddress);
        for (const MailAddress& recipient : content.recipients)
            envelope.recipients.push_back(recipient.address);
        envelope.message = composeMail(content, clock_(), newMessageId(envelope.heloName));
        envelope.timeoutMs = connectTimeoutMs;
        envelope.totalTimeoutMs = totalTimeoutFor(connectTimeoutMs, envelope.recipients.size());
        envelope.cancel = cancel;
        TransportEvents transportEvents(log, events);
        sendMail(envelope, transportEvents);
    } catch (const std::exception& e) {
        log(e.what());
    }
    ready_ = true;
}
