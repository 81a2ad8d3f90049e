#pragma once

#include <cstdint>
#include <string>

// Sender of the LAN pop-up message ("net send"): a NetBIOS session over TCP
// (RFC 1002) to the target's messenger name, carrying the SMB1 message
// blocks start (0xD5), text (0xD7) and end (0xD6).
//
// The function returns the messenger's error numbers instead of raising, as
// the messenger library of the design does; only running out of memory
// raises (std::bad_alloc).

namespace MessengerError {
inline constexpr std::int32_t delivered = 0;
inline constexpr std::int32_t networkError = 2136; // NERR_NetworkError
inline constexpr std::int32_t nameNotFound = 2273; // NERR_NameNotFound
} // namespace MessengerError

struct MessengerPeer {
    std::uint16_t port = 139; // the NetBIOS session service
    int timeoutMs = 5000; // for each of: name lookup, connect, every reply; the session at most three times it
};

// Delivers `message` to `target`, a host name or dotted IPv4 address, with
// this machine's host name as the sender. A name that does not resolve, or a
// session the peer refuses because it does not answer to the name, gives
// nameNotFound; a refused, timed-out or broken connection, or an error reply
// to a message block, gives networkError. The message's bytes are sent as
// they are. Every wait is bounded by `peer.timeoutMs`, keep-alives of the
// peer included, and the session after the connect by three times it.
std::int32_t sendLanPopup(const std::string& target, const std::string& message, const MessengerPeer& peer = {});

// The called or calling NetBIOS name for the session request: `name`
// upper-cased, cut or padded with blanks to 15 bytes, then the `suffix` byte;
// first-level encoded (each half byte + 'A'), with its length byte and the
// empty scope's terminating zero (34 bytes in all).
std::string encodeNetbiosName(const std::string& name, unsigned char suffix);

// The messenger name of a target: a dotted IPv4 address as it is, a host
// name up to its first ".", upper-cased, at most 15 bytes.
std::string messengerName(const std::string& target);
