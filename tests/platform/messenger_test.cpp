/*
 * Tests the LAN popup messenger: NetBIOS name encoding, the name a target is called by, delivery
 * to a real SMB peer, and which MessengerError code each kind of failure yields. MessengerPeer
 * tells sendLanPopup which port to dial and how many milliseconds to wait, which lets every test
 * point it at local peers from the support code.
 */
#include "platform/mail_transport.h"
#include "platform/messenger.h"
#include "support/peers.h"
#include "support/poll.h"

#include <gtest/gtest.h>

namespace {

// Builds the port and timeout a send uses; 5000 ms unless a test needs a short wait.
MessengerPeer at(std::uint16_t port, int timeoutMs = 5000)
{
    return MessengerPeer { port, timeoutMs };
}

TEST(Messenger, NetbiosNamesAreFirstLevelEncoded)
{
    // The example of RFC 1001: "FRED" padded with blanks, suffix blank.
    EXPECT_EQ(encodeNetbiosName("fred", 0x20),
        std::string("\x20") + "EGFCEFEE" + std::string("CACACACACACACACACACACACA") + std::string(1, '\0'));
    // One length byte, 32 encoded characters and a closing zero make 34 bytes; offsets 29 to 32
    // hold the encoding of the last two name bytes.
    const std::string messenger = encodeNetbiosName("pc12", 0x03);
    ASSERT_EQ(messenger.size(), 34u);
    EXPECT_EQ(messenger.substr(29, 4), "CAAD"); // blank, then the messenger suffix
}

TEST(Messenger, MessengerNames)
{
    // Names are uppercased, cut to the first dot-separated label, cut to 15 characters and
    // otherwise kept; a dotted IPv4 address stays whole.
    const std::pair<const char*, const char*> cases[] = {
        { "pc12", "PC12" },
        { "pc12.office.example", "PC12" },
        { "127.0.0.1", "127.0.0.1" },
        { "averyveryverylongname", "AVERYVERYVERYLO" },
        { "\"name\"", "\"NAME\"" },
    };
    for (const auto& [target, name] : cases)
        EXPECT_EQ(messengerName(target), name) << target;
}

TEST(Messenger, SmbdReceivesTheMessageWithItsSender)
{
    SmbPeer peer;
    const std::string longText(300, 'x');
    const std::pair<const char*, std::string> cases[] = {
        { "127.0.0.1", "Kirvo2 Recieved files" }, { "localhost", longText }, // several text blocks
    };
    // Counts messages sent so far, so each send waits for its own arrival at the peer.
    std::size_t expected = 0;
    for (const auto& [target, text] : cases) {
        ASSERT_EQ(sendLanPopup(target, text, at(peer.port())), MessengerError::delivered) << target;
        ++expected;
        ASSERT_TRUE(pollUntil([&] { return peer.received().size() == expected; })) << target;
    }
    const auto received = peer.received();
    std::vector<std::string> got;
    for (const auto& message : received) {
        // The sender is this machine's host name, converted the same way as a target.
        EXPECT_EQ(message.from, messengerName(localHostName()));
        got.push_back(message.text);
    }
    // Sorted because only the set of texts is checked, not their arrival order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string> { "Kirvo2 Recieved files", longText }));
}

TEST(Messenger, FailuresGiveTheMessengerNumbers)
{
    FakeMessengerPeer refusing("refuse-name");
    FakeMessengerPeer failing("smb-error");
    FakeMessengerPeer silent("silent");
    FakeMessengerPeer chatty("keep-alive");
    // Only an unresolvable name and a refused called name give nameNotFound; a refused connection,
    // an error reply and a missing reply give networkError.
    const struct {
        const char* what;
        const char* target;
        MessengerPeer peer;
        std::int32_t code;
    } cases[] = {
        { "name does not resolve", "no-such-host.invalid", at(139), MessengerError::nameNotFound },
        { "nothing listens", "127.0.0.1", at(unusedPort()), MessengerError::networkError },
        { "called name not present", "127.0.0.1", at(refusing.port()), MessengerError::nameNotFound },
        { "error reply to a block", "127.0.0.1", at(failing.port()), MessengerError::networkError },
        { "peer never answers", "127.0.0.1", at(silent.port(), 300), MessengerError::networkError },
        // Keep-alives every 50 ms do not restart the 300 ms wait for a reply.
        { "peer only keeps the session alive", "127.0.0.1", at(chatty.port(), 300), MessengerError::networkError },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sendLanPopup(c.target, "hello", c.peer), c.code) << c.what;
}

} // namespace
