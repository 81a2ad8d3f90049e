#pragma once

#include "platform/messenger.h"

#include <cstdint>
#include <string>

// Sends one short pop-up message to a computer or user of the local network.
// One object per message: create, Send, read ResultCode / ErrorText.
class TNetSend {
public:
    TNetSend(std::string target, std::string messageText);

    // ResultCode := SendNetMessage(Target, MessageText). Never raises.
    void Send();

    // The text for the current ResultCode.
    std::string ErrorText() const;

    std::string Target;
    std::string MessageText;
    std::int32_t ResultCode = 0; // 0 until sent; then 0 for delivered, or the error number
};

// Result numbers set by the sender itself; every other number comes from the
// transport.
inline constexpr std::int32_t NetSendDelivered = 0;
inline constexpr std::int32_t NetSendNotEnoughMemory = 8;
inline constexpr std::int32_t NetSendInvalidParameter = 87;
inline constexpr std::int32_t NetSendInternalError = 1359;

// The text for a result number: "Message Send", "Access Denied", ...;
// "Unknown error" for a number without one.
std::string netSendErrorText(std::int32_t resultCode);

// What actually carries a message over the network.
class MessengerTransport {
public:
    virtual ~MessengerTransport() = default;
    // Delivers `message` to `target`; 0 when delivered, otherwise the
    // messenger's error number. May raise; the sender turns that into a code.
    virtual std::int32_t send(const std::string& target, const std::string& message) = 0;
};

// The LAN pop-up messenger of this machine's network, reached at `peer`.
class LanMessengerTransport : public MessengerTransport {
public:
    explicit LanMessengerTransport(MessengerPeer peer = {})
        : peer_(peer)
    {
    }
    std::int32_t send(const std::string& target, const std::string& message) override
    {
        return sendLanPopup(target, message, peer_);
    }

private:
    MessengerPeer peer_;
};

// Installs the transport for every later send and returns the previous one
// (nullptr for the built-in default). nullptr restores the default, the LAN
// messenger on the NetBIOS session port. The caller keeps ownership and must
// keep the transport alive while it is installed.
MessengerTransport* setMessengerTransport(MessengerTransport* transport);

// The whole exchange for one message: 87 for an empty target or message
// (the transport is not asked), 8 when memory runs out, 1359 when the
// transport raises anything else, otherwise what the transport returns.
std::int32_t SendNetMessage(const std::string& target, const std::string& message);
