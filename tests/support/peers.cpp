/*
 * Starts real network peers as child processes for tests and reads back what they received.
 * PeerProcess runs each one in a session of its own and ends its whole group on destruction.
 * SmbPeer writes an smbd configuration into its TempDir and waits until the port accepts
 * connections. SmtpPeer and FakeMessengerPeer run Python scripts that print their port as the
 * first output line. Received SMB messages and SMTP mails are files in the peer's folder, read
 * back in arrival order, and headerOf and bodyOf split a received mail.
 */
#include "support/peers.h"
#include "support/poll.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

// Folder of the helper scripts, fixed at build time by the KIRVO_TEST_SUPPORT_DIR definition.
const std::string SupportDir = KIRVO_TEST_SUPPORT_DIR;

std::uint16_t toPort(const std::string& text)
{
    // std::stoi throws on text that starts with no number, so a peer that printed nothing fails
    // here too; a number outside 1..65535 throws the runtime_error.
    const int port = std::stoi(text);
    if (port <= 0 || port > 65535)
        throw std::runtime_error("peer printed no port: " + text);
    return static_cast<std::uint16_t>(port);
}

bool acceptsConnections(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns the files in dir with exactly this extension, ordered by length and then by text; in one
// folder with numeric stems, 9.envelope comes before 10.envelope, which a plain string order would
// reverse.
std::vector<std::string> sortedFiles(const std::string& dir, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    // Numbered by arrival; a shorter number came first.
    std::sort(files.begin(), files.end(),
        [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return files;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splits on newline only: a trailing \r stays on its line, and a final newline adds no empty
    // line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

PeerProcess::PeerProcess(const std::string& program, const QStringList& arguments)
{
    // Separate channels keep stdout for firstLine and leave stderr for output().
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // setsid in the child makes it leader of a new session and process group whose id is its pid,
    // so the destructor can signal the whole group through the negative pid.
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start(QString::fromStdString(program), arguments);
    // Throws unless the program runs within 10 s, so no object exists for a peer that never
    // started.
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program);
}

PeerProcess::~PeerProcess()
{
    const qint64 pid = process_.processId();
    // There is no pid when the process never ran or has already ended.
    if (pid <= 0)
        return;
    ::kill(-static_cast<pid_t>(pid), SIGTERM);
    // Allows up to 5 s for a clean exit after SIGTERM to the group, then sends SIGKILL and waits
    // another 5 s.
    if (!process_.waitForFinished(5000)) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process_.waitForFinished(5000);
    }
}

std::string PeerProcess::firstLine(int timeoutMs)
{
    // Waits up to timeoutMs until a whole line is buffered or the peer has exited; pollUntil
    // processes events so QProcess can fill its buffer.
    pollUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, timeoutMs);
    // After an exit a line may still sit in the pipe, and one short read gives it a chance;
    // readLine then returns what is buffered, trimmed, or an empty string.
    if (!process_.canReadLine())
        process_.waitForReadyRead(100);
    return process_.readLine().trimmed().toStdString();
}

std::string PeerProcess::output()
{
    // Drains both channels into one string, stdout before stderr; the constructors put it into
    // their error messages.
    return (process_.readAllStandardOutput() + process_.readAllStandardError()).toStdString();
}

std::uint16_t unusedPort()
{
    // Binding to port 0 lets the kernel pick a free loopback port, getsockname reads it back, and
    // closing the socket leaves nothing listening there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

SmbPeer::SmbPeer()
{
    // smbd runs the message command as nobody: it must reach the inbox.
    ::chmod(dir_.path().c_str(), 0711);
    // The inbox is writable by everyone so the message command, run as nobody, can create files in
    // it.
    inbox_ = dir_.file("inbox");
    std::filesystem::create_directories(inbox_);
    ::chmod(inbox_.c_str(), 0777);
    // smbd gets its own state, cache, lock, pid, private and ncalrpc folders inside the TempDir,
    // each named in the configuration below.
    for (const char* sub : { "state", "cache", "lock", "pid", "private", "ncalrpc" })
        std::filesystem::create_directories(dir_.file(sub));
    port_ = unusedPort();
    const std::string config = dir_.file("smb.conf");
    writeFile(config,
        "[global]\n"
        "server min protocol = NT1\n"
        "smb ports = "
            + std::to_string(port_)
            + "\n"
              "interfaces = 127.0.0.1\n"
              "bind interfaces only = yes\n"
              "disable netbios = yes\n"
              "load printers = no\n"
              "printcap name = /dev/null\n"
              "state directory = "
            + dir_.file("state") + "\ncache directory = " + dir_.file("cache") + "\nlock directory = "
            + dir_.file("lock") + "\npid directory = " + dir_.file("pid") + "\nprivate dir = " + dir_.file("private")
            + "\nncalrpc dir = " + dir_.file("ncalrpc") + "\nlog file = " + dir_.file("smbd.log")
            + "\n"
              // Sender and text into one file, moved into place
              // when complete.
              "message command = /bin/sh -c '{ echo %f; cat %s; } > "
            + inbox_ + "/.part.$$ && mv " + inbox_ + "/.part.$$ " + inbox_ + "/$$.msg; rm -f %s' &\n");
    // --foreground keeps smbd running as the child that PeerProcess signals, and -s points it at
    // this configuration.
    process_ = std::make_unique<PeerProcess>(
        "/usr/sbin/smbd", QStringList { "--foreground", "--no-process-group", "-s", QString::fromStdString(config) });
    // Polls for up to 15 s for a successful connect; on failure the error carries smbd's output
    // and its log file.
    if (!pollUntil([this] { return acceptsConnections(port_); }, 15000))
        throw std::runtime_error("smbd does not listen: " + process_->output() + readFile(dir_.file("smbd.log")));
}

std::vector<SmbPeer::Message> SmbPeer::received() const
{
    std::vector<Message> messages;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(inbox_))
        if (entry.path().extension() == ".msg")
            files.push_back(entry.path().string());
    // The file names are process numbers; the older file came first.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    // The first line is the sender and everything after its newline is the text, as cat printed
    // it.
    for (const std::string& file : files) {
        const std::string content = readFile(file);
        const std::size_t first = content.find('\n');
        messages.push_back({ content.substr(0, first), content.substr(first + 1) });
    }
    return messages;
}

SmtpPeer::SmtpPeer()
    : SmtpPeer(Options {})
{
}

SmtpPeer::SmtpPeer(const Options& options)
{
    // Options become command-line flags of smtp_peer.py, and the peer keeps its files in dir_;
    // defaults (port 0, no failures, no TLS, empty login) add no flag.
    QStringList arguments { QString::fromStdString(SupportDir + "/smtp_peer.py"), QString::fromStdString(dir_.path()) };
    if (options.authRequired)
        arguments << "--auth-required";
    for (const std::string& refused : options.refusedRecipients)
        arguments << "--refuse" << QString::fromStdString(refused);
    if (options.port != 0)
        arguments << "--port" << QString::number(options.port);
    if (options.tempFailures > 0)
        arguments << "--tempfail" << QString::number(options.tempFailures);
    if (options.tls == Options::Tls::StartTls)
        arguments << "--starttls";
    if (options.tls == Options::Tls::FromTheStart)
        arguments << "--tls";
    if (!options.login.empty())
        arguments << "--login" << QString::fromStdString(options.login);
    process_ = std::make_unique<PeerProcess>("/usr/bin/python3", arguments);
    // The first printed line is the port; an empty line means the script ended or stayed silent
    // for 10 s, and its output goes into the error.
    const std::string line = process_->firstLine();
    if (line.empty())
        throw std::runtime_error("SMTP peer did not start: " + process_->output());
    port_ = toPort(line);
}

std::vector<SmtpPeer::Mail> SmtpPeer::received() const
{
    std::vector<Mail> mails;
    // Each mail is a group of files sharing a numeric stem, taken in arrival order: N.envelope has
    // the sender on its first line and one recipient on each line after it, N.eml holds the data,
    // and N.login exists only when a login was used.
    for (const std::string& envelopeFile : sortedFiles(dir_.path(), ".envelope")) {
        std::vector<std::string> lines = linesOf(readFile(envelopeFile));
        Mail mail;
        // An empty envelope leaves sender and recipients empty.
        if (!lines.empty()) {
            mail.sender = lines.front();
            mail.recipients.assign(lines.begin() + 1, lines.end());
        }
        // Drops the 9 characters of ".envelope", so /x/3.envelope gives /x/3.
        const std::string base = envelopeFile.substr(0, envelopeFile.size() - 9);
        mail.data = readFile(base + ".eml");
        if (std::filesystem::exists(base + ".login"))
            mail.login = readFile(base + ".login");
        mails.push_back(std::move(mail));
    }
    return mails;
}

FakeMessengerPeer::FakeMessengerPeer(const std::string& mode)
{
    process_ = std::make_unique<PeerProcess>("/usr/bin/python3",
        QStringList { QString::fromStdString(SupportDir + "/messenger_peer.py"), QString::fromStdString(mode) });
    // No separate empty-line check is needed here: toPort throws on empty text through std::stoi.
    port_ = toPort(process_->firstLine());
}

std::string headerOf(const std::string& mail, const std::string& name)
{
    // The head ends at the first CRLF CRLF; without one, the whole mail is searched.
    const std::string head = mail.substr(0, mail.find("\r\n\r\n"));
    std::string value;
    bool inside = false;
    for (const std::string& rawLine : linesOf(head)) {
        // linesOf splits at \n only, so the \r of each CRLF is cut off here.
        const std::string line
            = !rawLine.empty() && rawLine.back() == '\r' ? rawLine.substr(0, rawLine.size() - 1) : rawLine;
        // A folded continuation is appended as it stands, leading blank kept: "Subject: Hi"
        // followed by " there" gives "Hi there".
        if (inside && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        // The first line that is not a continuation ends the value, so only the first matching
        // header is returned.
        if (inside)
            return value;
        // The match is case-sensitive and needs the colon right after the name, so "To" does not
        // match "To-Do:"; the value's leading spaces are then dropped.
        if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0) {
            inside = true;
            value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(' '));
        }
    }
    return value;
}

std::string bodyOf(const std::string& mail)
{
    const std::size_t at = mail.find("\r\n\r\n");
    // Adding 4 skips the CRLF CRLF of the empty line; a mail without that empty line has no body.
    return at == std::string::npos ? std::string() : mail.substr(at + 4);
}
