#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// SMTP client over libcurl. The message text is composed by the caller; this
// layer carries it to the relay, in the clear, over STARTTLS or over TLS
// from the start, and reports what happens on the way through
// MailTransportEvents. Over TLS the relay's certificate is checked, and a
// login is taken from the user's ~/.netrc entry for the relay's host when
// there is one; in the clear no login is ever sent.
//
// sendMail raises MailError for every failure (unknown host, refused or
// timed-out connection, a certificate not trusted, an error reply of the
// server); its message is libcurl's description, followed by the relay's
// own words when it answered with an error.

class MailError : public std::runtime_error {
public:
    enum class Kind {
        // Worth trying again later: no connection, a time-out, a 4xx reply,
        // a TLS failure.
        Temporary,
        // The relay refused the mail for good (a 5xx reply).
        Permanent,
        // The caller's cancel flag ended the send.
        Cancelled,
    };
    explicit MailError(const std::string& what, Kind kind = Kind::Temporary)
        : std::runtime_error(what)
        , kind_(kind)
    {
    }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

enum class MailSecurity {
    None, // plain SMTP, no login
    StartTls, // SMTP, then STARTTLS before anything else; refused without it
    Tls, // TLS from the first byte (smtps)
};

struct MailServer {
    std::string host;
    std::uint16_t port = 25;
};

// "host" or "host:port"; an IPv6 address goes in brackets ("[::1]:2525").
// Without a port, `defaultPort`. Raises MailError for a port that is not a
// number from 1 to 65535.
MailServer parseMailHost(const std::string& text, std::uint16_t defaultPort = 25);

// The relay's port when "Mail host :" names none: 465 for TLS from the start,
// else 25.
std::uint16_t defaultMailPort(MailSecurity security);

struct MailEnvelope {
    MailServer server;
    std::string heloName; // how we introduce ourselves (EHLO, else HELO)
    std::string sender; // envelope sender, MAIL FROM; may be empty
    std::vector<std::string> recipients; // one RCPT TO each
    std::string message; // the whole message text, lines ended by CR LF
    // Bounds the connection and the greeting, and every later wait for a
    // reply or for the peer to take data.
    int timeoutMs = 15000;
    // Bounds the whole exchange, however slowly the relay keeps answering;
    // 0 leaves it unbounded.
    int totalTimeoutMs = 0;
    // When set and it turns true, the send is given up at once (MailError).
    const std::atomic<bool>* cancel = nullptr;
    MailSecurity security = MailSecurity::None;
    // Certificates of the authorities trusted for the relay's certificate
    // (PEM); empty: the system's store.
    std::string caFile;
};

// What the caller hears of a send, on its own thread, during sendMail.
class MailTransportEvents {
public:
    virtual ~MailTransportEvents() = default;
    // The session is open: the relay's greeting arrived.
    virtual void connected() = 0;
    // One line of a reply of the server, without its code ("250-SIZE" gives
    // "SIZE").
    virtual void serverReply(const std::string& text) = 0;
    // The message begins to go out; `total` bytes are expected.
    virtual void workBegin(std::int64_t total) = 0;
    // `count` bytes of the message have gone out; never more than the total.
    virtual void work(std::int64_t count) = 0;
    // The relay accepted the message.
    virtual void workEnd() = 0;
    // The connection after connected() is closed (QUIT sent when possible).
    virtual void disconnected() = 0;
};

// libcurl's global state for the life of the program. main makes one before
// anything can send a mail; when it goes, libcurl is cleaned up if a mail
// loaded it and no send is running, and later sends fail (MailError).
class MailLibrary {
public:
    MailLibrary() = default;
    ~MailLibrary();
    MailLibrary(const MailLibrary&) = delete;
    MailLibrary& operator=(const MailLibrary&) = delete;
};

// Sends the message to every recipient. Events may not raise.
void sendMail(const MailEnvelope& envelope, MailTransportEvents& events);

// This machine's host name as the system reports it; "localhost" when it
// cannot be read.
std::string localHostName();
