#include "platform/messenger.h"

#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr unsigned char SessionRequest = 0x81;
constexpr unsigned char PositiveSessionResponse = 0x82;
constexpr unsigned char NegativeSessionResponse = 0x83;
constexpr unsigned char SessionMessage = 0x00;
constexpr unsigned char SessionKeepAlive = 0x85;
// Negative session response codes meaning "nobody here answers to that name".
constexpr unsigned char NotListeningOnCalledName = 0x80;
constexpr unsigned char CalledNameNotPresent = 0x82;

constexpr unsigned char MessengerSuffix = 0x03;
constexpr unsigned char WorkstationSuffix = 0x00;

constexpr unsigned char SmbSendStart = 0xD5;
constexpr unsigned char SmbSendEnd = 0xD6;
constexpr unsigned char SmbSendText = 0xD7;
constexpr std::size_t SmbHeaderSize = 32;
// The largest text block peers accept; longer messages go in several.
constexpr std::size_t TextBlockSize = 127;

using Clock = std::chrono::steady_clock;

// A failure of the exchange, carrying the messenger's error number.
struct Failure {
    std::int32_t code;
};

class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : end_(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }
    // The earlier of the two.
    Deadline earliest(const Deadline& other) const { return end_ < other.end_ ? *this : other; }
    int remainingMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

private:
    Clock::time_point end_;
};

// The lookup request must stay alive while the resolver works on it.
struct Lookup {
    std::string name;
    addrinfo hints {};
    gaicb request {};
};

// IPv4 addresses of `name`, waiting at most `timeoutMs`. getaddrinfo itself
// has no time-out, so the asynchronous form is used and given up on time.
std::vector<sockaddr_in> resolve(const std::string& name, int timeoutMs)
{
    auto lookup = std::make_unique<Lookup>();
    lookup->name = name;
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = { &lookup->request };
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0)
        return {};

    const Deadline deadline(timeoutMs);
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int left = deadline.remainingMs();
        if (left == 0)
            break;
        const timespec wait { left / 1000, (left % 1000) * 1000000L };
        gai_suspend(requests, 1, &wait);
    }
    if (gai_error(&lookup->request) == EAI_INPROGRESS && gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        // The resolver still writes into the request; leave it to it.
        lookup.release();
        return {};
    }
    std::vector<sockaddr_in> addresses;
    if (gai_error(&lookup->request) != 0)
        return addresses;
    for (const addrinfo* info = lookup->request.ar_result; info != nullptr; info = info->ai_next) {
        sockaddr_in address {};
        std::memcpy(&address, info->ai_addr, sizeof address);
        addresses.push_back(address);
    }
    freeaddrinfo(lookup->request.ar_result);
    return addresses;
}

// Waits for `events` on `fd` until the deadline; false on time-out.
bool waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int n = ::poll(&entry, 1, deadline.remainingMs());
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

UniqueFd connectTo(const sockaddr_in& address, int timeoutMs)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        throw Failure { MessengerError::networkError };
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (errno != EINPROGRESS)
        throw Failure { MessengerError::networkError };
    if (!waitFor(fd.get(), POLLOUT, Deadline(timeoutMs)))
        throw Failure { MessengerError::networkError };
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        throw Failure { MessengerError::networkError };
    return fd;
}

// One session with the peer: whole packets out, whole packets in, each wait
// bounded.
class Session {
public:
    // The whole session, however the peer paces its replies, ends within
    // three reply times.
    Session(UniqueFd fd, int timeoutMs)
        : fd_(std::move(fd))
        , timeoutMs_(timeoutMs)
        , total_(3 * timeoutMs)
    {
    }

    void sendPacket(unsigned char type, const std::string& payload)
    {
        // The length field has 17 bits; our packets stay far below that.
        std::string packet { static_cast<char>(type), static_cast<char>(payload.size() >> 16 & 1),
            static_cast<char>(payload.size() >> 8 & 0xFF), static_cast<char>(payload.size() & 0xFF) };
        packet += payload;
        const Deadline deadline = Deadline(timeoutMs_).earliest(total_);
        std::size_t sent = 0;
        while (sent < packet.size()) {
            const ssize_t n = ::send(fd_.get(), packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(fd_.get(), POLLOUT, deadline))
                    throw Failure { MessengerError::networkError };
            } else {
                throw Failure { MessengerError::networkError };
            }
        }
    }

    // The next packet other than a keep-alive; its type and payload.
    // Keep-alives do not extend the wait: a peer that sends nothing else
    // still times out.
    std::pair<unsigned char, std::string> receivePacket()
    {
        const Deadline deadline = Deadline(timeoutMs_).earliest(total_);
        for (;;) {
            const std::string header = receive(4, deadline);
            const std::size_t length = (static_cast<std::size_t>(header[1] & 1) << 16)
                | (static_cast<std::size_t>(static_cast<unsigned char>(header[2])) << 8)
                | static_cast<unsigned char>(header[3]);
            std::string payload = receive(length, deadline);
            const auto type = static_cast<unsigned char>(header[0]);
            if (type != SessionKeepAlive)
                return { type, std::move(payload) };
        }
    }

private:
    std::string receive(std::size_t size, const Deadline& deadline)
    {
        std::string data(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_.get(), data.data() + got, size - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(fd_.get(), POLLIN, deadline))
                    throw Failure { MessengerError::networkError };
            } else {
                // The peer closed the connection or it broke.
                throw Failure { MessengerError::networkError };
            }
        }
        return data;
    }

    UniqueFd fd_;
    int timeoutMs_;
    Deadline total_;
};

void putWord(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

std::uint16_t wordAt(const std::string& data, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
}

// An SMB1 request with OEM texts (no Unicode flag), no tree, no user.
std::string smbRequest(unsigned char command, std::uint16_t mid, const std::string& words, const std::string& bytes)
{
    std::string packet("\xFFSMB", 4);
    packet += static_cast<char>(command);
    packet.append(4, '\0'); // status
    packet += static_cast<char>(0x18); // case-insensitive, canonical paths
    packet.append(2, '\0'); // flags2
    packet.append(12, '\0'); // PID high, security features, reserved
    putWord(packet, 0); // TID
    putWord(packet, static_cast<std::uint16_t>(::getpid() & 0xFFFF));
    putWord(packet, 0); // UID
    putWord(packet, mid);
    packet += static_cast<char>(words.size() / 2);
    packet += words;
    putWord(packet, static_cast<std::uint16_t>(bytes.size()));
    packet += bytes;
    return packet;
}

// Sends one message block and returns the words of its reply; an error
// reply or anything that is not the reply fails the exchange.
std::string exchange(
    Session& session, unsigned char command, std::uint16_t mid, const std::string& words, const std::string& bytes)
{
    session.sendPacket(SessionMessage, smbRequest(command, mid, words, bytes));
    const auto [type, reply] = session.receivePacket();
    if (type != SessionMessage || reply.size() < SmbHeaderSize + 3 || reply.compare(0, 4, "\xFFSMB", 4) != 0
        || static_cast<unsigned char>(reply[4]) != command)
        throw Failure { MessengerError::networkError };
    if (reply.find_first_not_of('\0', 5) < 9)
        throw Failure { MessengerError::networkError }; // the status field holds an error
    const std::size_t wordBytes = static_cast<std::size_t>(static_cast<unsigned char>(reply[SmbHeaderSize])) * 2;
    if (reply.size() < SmbHeaderSize + 1 + wordBytes)
        throw Failure { MessengerError::networkError };
    return reply.substr(SmbHeaderSize + 1, wordBytes);
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "LOCALHOST";
    return messengerName(name);
}

void openSession(Session& session, const std::string& calledName, const std::string& callingName)
{
    session.sendPacket(SessionRequest,
        encodeNetbiosName(calledName, MessengerSuffix) + encodeNetbiosName(callingName, WorkstationSuffix));
    const auto [type, reply] = session.receivePacket();
    if (type == PositiveSessionResponse)
        return;
    if (type == NegativeSessionResponse && !reply.empty()) {
        const auto reason = static_cast<unsigned char>(reply[0]);
        if (reason == NotListeningOnCalledName || reason == CalledNameNotPresent)
            throw Failure { MessengerError::nameNotFound };
    }
    throw Failure { MessengerError::networkError };
}

void sendMessageBlocks(
    Session& session, const std::string& sender, const std::string& recipient, const std::string& message)
{
    std::uint16_t mid = 1;
    std::string names;
    names += '\x04'; // ASCII string follows
    names += sender;
    names += '\0';
    names += '\x04';
    names += recipient;
    names += '\0';
    const std::string startWords = exchange(session, SmbSendStart, mid++, {}, names);
    // Some peers give a message group id to quote in the later blocks.
    std::string group;
    putWord(group, startWords.size() >= 2 ? wordAt(startWords, 0) : 0);

    for (std::size_t at = 0; at < message.size(); at += TextBlockSize) {
        const std::string chunk = message.substr(at, TextBlockSize);
        std::string block;
        block += '\x01'; // data block follows
        putWord(block, static_cast<std::uint16_t>(chunk.size()));
        block += chunk;
        exchange(session, SmbSendText, mid++, group, block);
    }
    exchange(session, SmbSendEnd, mid++, group, {});
}

bool isDottedAddress(const std::string& text)
{
    in_addr address {};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

std::string messengerName(const std::string& target)
{
    std::string name = isDottedAddress(target) ? target : target.substr(0, target.find('.'));
    std::transform(name.begin(), name.end(), name.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return name.substr(0, 15);
}

std::string encodeNetbiosName(const std::string& name, unsigned char suffix)
{
    std::string plain = messengerName(name);
    plain.resize(15, ' ');
    plain += static_cast<char>(suffix);
    std::string encoded(1, static_cast<char>(32));
    for (const char c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += static_cast<char>('A' + (byte >> 4));
        encoded += static_cast<char>('A' + (byte & 0x0F));
    }
    encoded += '\0';
    return encoded;
}

std::int32_t sendLanPopup(const std::string& target, const std::string& message, const MessengerPeer& peer)
{
    const std::vector<sockaddr_in> addresses = resolve(target, peer.timeoutMs);
    if (addresses.empty())
        return MessengerError::nameNotFound;
    try {
        sockaddr_in address = addresses.front();
        address.sin_port = htons(peer.port);
        Session session(connectTo(address, peer.timeoutMs), peer.timeoutMs);
        const std::string name = messengerName(target);
        const std::string sender = localHostName();
        openSession(session, name, sender);
        sendMessageBlocks(session, sender, name, message);
        return MessengerError::delivered;
    } catch (const Failure& failure) {
        return failure.code;
    }
}
