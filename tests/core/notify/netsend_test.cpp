/*
 * Tests the messenger message object and the transport hook it sends through. ScriptedTransport
 * stands in for the network, returning a set code or throwing, and InstalledTransport swaps it in
 * for one scope and restores whatever setMessengerTransport returned. The tests check how result
 * codes map to error texts, that an empty target or text is refused before the transport is asked,
 * how exceptions become codes, and that with no transport installed the default messenger answers
 * an unknown host with the not-found code.
 */
#include "core/notify/NetSend.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Answers with scripted results (or raises) and records what it was asked.
class ScriptedTransport : public MessengerTransport {
public:
    // Which exception send throws, to check how TNetSend turns each into a code.
    enum class Raise { Nothing, BadAlloc, Other };

    std::int32_t send(const std::string& target, const std::string& message) override
    {
        // Records the call before any throw, so throwing calls are counted too.
        calls.emplace_back(target, message);
        if (raise == Raise::BadAlloc)
            throw std::bad_alloc();
        if (raise == Raise::Other)
            throw std::runtime_error("conversion failed");
        return result;
    }

    std::int32_t result = 0;
    Raise raise = Raise::Nothing;
    std::vector<std::pair<std::string, std::string>> calls;
};

// Installs a transport for one test and restores the previous one.
class InstalledTransport {
public:
    // setMessengerTransport returns the transport it replaces, kept so the destructor puts it
    // back.
    explicit InstalledTransport(MessengerTransport& transport)
        : previous_(setMessengerTransport(&transport))
    {
    }
    ~InstalledTransport() { setMessengerTransport(previous_); }
    // Not copyable, so the previous transport is restored exactly once.
    InstalledTransport(const InstalledTransport&) = delete;
    InstalledTransport& operator=(const InstalledTransport&) = delete;

private:
    MessengerTransport* previous_;
};

TEST(NetSend, ErrorTexts)
{
    // Codes without their own text, here 53 and -1, fall back to "Unknown error".
    const std::pair<std::int32_t, const char*> cases[] = {
        { 0, "Message Send" },
        { 5, "Access Denied" },
        { 8, "Not enough Memory" },
        { 50, "Function Not supported" },
        { 87, "Invalid Parameter" },
        { 120, "Call is not implemented" },
        { 1359, "Internal Error" },
        { 2136, "Network Error" },
        { 2273, "Computer could not be found" },
        { 53, "Unknown error" },
        { -1, "Unknown error" },
    };
    for (const auto& [code, text] : cases) {
        TNetSend message("PC12", "hello");
        message.ResultCode = code;
        EXPECT_EQ(message.ErrorText(), text) << code;
    }
}

TEST(NetSend, CreatedObjectHasSentNothing)
{
    ScriptedTransport transport;
    InstalledTransport installed(transport);
    TNetSend message("PC12", "hello");
    EXPECT_EQ(message.Target, "PC12");
    EXPECT_EQ(message.MessageText, "hello");
    EXPECT_EQ(message.ResultCode, 0);
    EXPECT_TRUE(transport.calls.empty());
}

TEST(NetSend, EmptyTextsAreInvalidWithoutAskingTheTransport)
{
    ScriptedTransport transport;
    InstalledTransport installed(transport);
    // Either text empty is enough to give 87 without a transport call.
    for (const auto& [target, text] : { std::pair { "", "hello" }, std::pair { "PC12", "" }, std::pair { "", "" } }) {
        TNetSend message(target, text);
        message.Send();
        EXPECT_EQ(message.ResultCode, 87);
        EXPECT_EQ(message.ErrorText(), "Invalid Parameter");
    }
    EXPECT_TRUE(transport.calls.empty());
}

TEST(NetSend, WithoutTransportTheLanMessengerSends)
{
    // A name under .invalid cannot resolve, so the default messenger reports the not-found code.
    TNetSend message("no-such-host.invalid", "hello");
    message.Send();
    EXPECT_EQ(message.ResultCode, 2273);
    EXPECT_EQ(message.ErrorText(), "Computer could not be found");
}

TEST(NetSend, ScriptedTransportResults)
{
    ScriptedTransport transport;
    InstalledTransport installed(transport);

    TNetSend message("\"NAME\"", "Kirvo2 Test");
    message.Send();
    EXPECT_EQ(message.ResultCode, 0);
    EXPECT_EQ(message.ErrorText(), "Message Send");

    // Send may be repeated; each call is a whole new exchange.
    transport.result = 2273;
    message.Send();
    EXPECT_EQ(message.ResultCode, 2273);
    EXPECT_EQ(message.ErrorText(), "Computer could not be found");

    // Any other exception becomes 1359 and an allocation failure 8; neither escapes Send.
    transport.raise = ScriptedTransport::Raise::Other;
    message.Send();
    EXPECT_EQ(message.ResultCode, 1359);

    transport.raise = ScriptedTransport::Raise::BadAlloc;
    message.Send();
    EXPECT_EQ(message.ResultCode, 8);

    // Every Send reached the transport with the same target and text, quotes included.
    ASSERT_EQ(transport.calls.size(), 4u);
    for (const auto& call : transport.calls)
        EXPECT_EQ(call, std::make_pair(std::string("\"NAME\""), std::string("Kirvo2 Test")));
}

TEST(NetSend, RemovingTheTransportRestoresTheDefault)
{
    ScriptedTransport transport;
    {
        InstalledTransport installed(transport);
        // SendNetMessage goes through the installed transport, which answers 0.
        EXPECT_EQ(SendNetMessage("no-such-host.invalid", "hello"), 0);
    }
    // Once the scope ends, the default messenger answers again and the scripted transport saw only
    // one call.
    EXPECT_EQ(SendNetMessage("no-such-host.invalid", "hello"), 2273);
    EXPECT_EQ(transport.calls.size(), 1u);
}

} // namespace
