#pragma once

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
};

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
    // name for this and later sends. The log is emptied first.
    void send(const MailParameters& mail, const std::string& logFileName, MailSendEvents* events = nullptr);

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

private:
    void addToLog(const std::string& text, MailSendEvents* events);

    std::string logDirectory_;
    Clock clock_;
    std::string logName_ = "Mail.log";
    std::vector<std::string> log_;
    bool ready_ = true;
};
