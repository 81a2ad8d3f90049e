#pragma once

#include "support/temp_dir.h"

#include <QProcess>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Real servers on 127.0.0.1, started by the test and ended with their whole
// process group when the object goes. Each waits until it takes connections.

// A child process in a process group of its own.
class PeerProcess {
public:
    PeerProcess(const std::string& program, const QStringList& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    // The first line the peer prints (our peers print their port there).
    std::string firstLine(int timeoutMs = 10000);
    std::string output();

private:
    QProcess process_;
};

// Samba's smbd, taking pop-up messages (SMB1) and saving each one with its
// sender (smbd substitutes its own time for the recipient, so that is not
// known).
class SmbPeer {
public:
    SmbPeer();
    std::uint16_t port() const { return port_; }
    struct Message {
        std::string from;
        std::string text;
    };
    // The messages received so far, in order.
    std::vector<Message> received() const;

private:
    TempDir dir_;
    std::string inbox_;
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> process_;
};

// An SMTP server (aiosmtpd).
class SmtpPeer {
public:
    struct Options {
        bool authRequired = false;
        std::vector<std::string> refusedRecipients;
        std::uint16_t port = 0; // 0: a free one
        int tempFailures = 0; // the first messages answered with a 4xx reply
        enum class Tls { None, StartTls, FromTheStart } tls = Tls::None;
        std::string login {}; // "user:password", asked for over TLS
    };
    SmtpPeer();
    explicit SmtpPeer(const Options& options);
    std::uint16_t port() const { return port_; }
    // With TLS: the test authority that signed the peer's certificate, and
    // one that signed nothing.
    std::string caFile() const { return dir_.file("tls/ca.pem"); }
    std::string otherCaFile() const { return dir_.file("tls/other-ca.pem"); }
    struct Mail {
        std::string login; // empty without one
        std::string sender;
        std::vector<std::string> recipients;
        std::string data; // as received, dots unstuffed
    };
    std::vector<Mail> received() const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> process_;
};

// A peer that misbehaves: "refuse-name", "smb-error" or "silent" (takes the
// connection and never says a word).
class FakeMessengerPeer {
public:
    explicit FakeMessengerPeer(const std::string& mode);
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> process_;
};

// The header's value in an RFC 5322 message; empty when it is missing.
std::string headerOf(const std::string& mail, const std::string& name);
// The body of an RFC 5322 message: what follows the first empty line.
std::string bodyOf(const std::string& mail);
// A port on 127.0.0.1 where nothing listens.
std::uint16_t unusedPort();
