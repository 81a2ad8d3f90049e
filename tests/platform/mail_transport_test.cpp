/*
 * Checks parseMailHost, which splits a mail server setting into host and port: 25 when no port is
 * given, a bracketed IPv6 address keeping its brackets, and a MailError for an empty, zero,
 * out-of-range or non-numeric port or text after the closing bracket.
 */
#include "platform/mail_transport.h"

#include <gtest/gtest.h>

namespace {

TEST(MailTransport, MailHostWithOptionalPort)
{
    const struct {
        const char* text;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        { "mail.example.com", "mail.example.com", 25 },
        { "mail.example.com:2525", "mail.example.com", 2525 },
        { "10.0.0.5:587", "10.0.0.5", 587 },
        { "[::1]:2525", "[::1]", 2525 },
        { "[::1]", "[::1]", 25 },
        { "", "", 25 },
    };
    for (const auto& c : cases) {
        const MailServer server = parseMailHost(c.text);
        EXPECT_EQ(server.host, c.host) << c.text;
        EXPECT_EQ(server.port, c.port) << c.text;
    }
    // 65536 is one past the largest 16-bit port.
    for (const char* bad : { "host:", "host:0", "host:65536", "host:25x", "[::1]x" })
        EXPECT_THROW(parseMailHost(bad), MailError) << bad;
}

} // namespace
