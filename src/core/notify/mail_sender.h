#pragma once

#include "platform/mail_transport.h"

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The parameters of one notification mail, taken from the mail page right
// before it is sent.
struct MailParameters {
    std::string host; // "host" or "host:port"
    std::string subject; // "%%1" already replaced by the file's name
    std::string recipient; // a comma-separated list
    std::string fromName;
    std::string fromAddress;
    std::string body;
    MailSecurity security = MailSecurity::None;
    std::string caFile; // empty: the system's store
};

// Where mails go: "Mail host :" and the options for TLS.
struct MailRelay {
    std::string host;
    MailSecurity security = MailSecurity::None;
    std::string caFile;
};

// A mail composed and addressed, as the outbox keeps it until a relay takes
// it. Its text keeps the date of the moment it was composed.
struct ComposedMail {
    std::string subject;
    std::string sender; // MAIL FROM
    std::vector<std::string> recipients; // one RCPT TO each
    std::string message; // the whole text, lines ended by CR LF
};

// How a send ended.
struct MailOutcome {
    enum class Kind {
        Sent,
        Failed, // not sent and not kept: no recipient, no host, or no outbox
        Queued, // in the outbox, sent again later
        KeptAside, // refused by the relay for good, kept in the outbox's failed folder
        Cancelled,
    };
    Kind kind = Kind::Sent;
    std::string reason; // why it was not sent; empty when it was
    std::string file; // the outbox file it is kept in, when it is
    bool tried = true; // false: queued behind earlier mails without a try
    // Queued, but the outbox could not be written, for this reason: the
    // mail waits in memory until it can, and a kill meanwhile loses it.
    std::string unwritten {};
};

class MailOutbox;

// Why `recipients` (the "Send To :" text) cannot be sent to: empty, or an
// entry that is not an address; an empty text when it can.
std::string recipientProblem(const std::string& recipients);

// What a send tells whoever shows it; called on the sending thread.
class MailSendEvents {
public:
    virtual ~MailSendEvents() = default;
    // A line of the mail log, as it is added (without its time stamp).
    virtual void mailStatus(const std::string& text) = 0;
    // `count` of `total` bytes of the message have gone out.
    virtual void mailProgress(std::int64_t count, std::int64_t total) = 0;
};

// Sends notification mails and keeps the mail log of the latest send: each
// line is time-stamped and the log file is written whole after every line.
// Nothing is raised: every outcome goes to the mail log. A send blocks its
// caller until the relay answers or the time-out passes, so it belongs on a
// thread of its own.
class MailSender {
public:
    using Clock = std::function<QDateTime()>;

    // `logDirectory` ends with "/".
    explicit MailSender(std::string logDirectory, Clock clock = &QDateTime::currentDateTime);

    // Sends one mail. A `logFileName` that is not blank becomes the log's
    // name for this and later sends. The log is emptied first. Returns the
    // reason the mail did not reach the relay, or an empty text when the
    // relay took it. A recipient list that is empty or holds an entry that
    // is no address is refused before anything is sent.
    std::string send(const MailParameters& mail, const std::string& logFileName, MailSendEvents* events = nullptr);
    // The same, and with an `outbox` a mail the relay could not take now
    // (no connection, a time-out, a 4xx reply) is kept there to be sent
    // later, and one it refused for good (5xx) is kept aside. While the
    // outbox holds mails, a new one joins them without a try, so mails go
    // out oldest first.
    MailOutcome deliver(
        const MailParameters& mail, const std::string& logFileName, MailSendEvents* events, MailOutbox* outbox);
    // Sends a mail of the outbox again, to `relay`, with its own mail log
    // lines; `name` names it in the log.
    MailOutcome resend(const ComposedMail& mail, const MailRelay& relay, const std::string& name,
        const std::string& logFileName, MailSendEvents* events = nullptr);

    // The mail log of the latest send, time-stamped lines.
    const std::vector<std::string>& logLines() const { return log_; }
    const std::string& logFileName() const { return logName_; }
    bool ready() const { return ready_; }
    // For tests: a send already in progress, as the mail frame could meet it.
    void setReady(bool ready) { ready_ = ready; }

    // Bounds the connection with its greeting, and every later wait.
    int connectTimeoutMs = 15000;
    // When set and it turns true, a send in progress is given up.
    const std::atomic<bool>* cancel = nullptr;

    // Composes `mail` as it would be sent now.
    ComposedMail compose(const MailParameters& mail) const;

private:
    void addToLog(const std::string& text, MailSendEvents* events);
    // Hands `mail` to the relay; raises MailError.
    void transmit(const ComposedMail& mail, const MailRelay& relay, MailSendEvents* events);

    std::string logDirectory_;
    Clock clock_;
    std::string logName_ = "Mail.log";
    std::vector<std::string> log_;
    bool ready_ = true;
};
