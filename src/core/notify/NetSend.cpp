/*
 * Sends one network pop-up through a replaceable transport and turns every outcome into a result
 * number. TNetSend keeps the target, the text and the last number; SendNetMessage uses the
 * installed transport or a built-in LAN messenger; netSendErrorText maps the numbers to text.
 */
#include "core/notify/NetSend.h"

#include <new>
#include <utility>

namespace {

// Shared by every send from any TNetSend.
MessengerTransport* installedTransport = nullptr;

} // namespace

TNetSend::TNetSend(std::string target, std::string messageText)
    : Target(std::move(target))
    , MessageText(std::move(messageText))
{
}

void TNetSend::Send()
{
    ResultCode = SendNetMessage(Target, MessageText);
}

std::string TNetSend::ErrorText() const
{
    return netSendErrorText(ResultCode);
}

std::string netSendErrorText(std::int32_t resultCode)
{
    switch (resultCode) {
    case 0:
        return "Message Send";
    case 5:
        return "Access Denied";
    case 8:
        return "Not enough Memory";
    case 50:
        return "Function Not supported";
    case 87:
        return "Invalid Parameter";
    case 120:
        return "Call is not implemented";
    case 1359:
        return "Internal Error";
    case 2136:
        return "Network Error";
    case 2273:
        return "Computer could not be found";
    default:
        return "Unknown error";
    }
}

MessengerTransport* setMessengerTransport(MessengerTransport* transport)
{
    // std::exchange stores the new pointer and returns the old one in a single step.
    return std::exchange(installedTransport, transport);
}

std::int32_t SendNetMessage(const std::string& target, const std::string& message)
{
    if (target.empty() || message.empty())
        return NetSendInvalidParameter;
    // Built once, on the first send that gets past the empty-input check, and kept for the rest of
    // the program.
    static LanMessengerTransport lanMessenger;
    MessengerTransport& transport = installedTransport != nullptr ? *installedTransport : lanMessenger;
    try {
        return transport.send(target, message);
    } catch (const std::bad_alloc&) {
        return NetSendNotEnoughMemory;
    } catch (...) {
        // A send never raises to its caller: every failure becomes a code.
        return NetSendInternalError;
    }
}
