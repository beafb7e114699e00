#include "protocol/ServerAddress.h"

#include "coding/Coding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vantrel::protocol {

// Readable failures for the tables below.
void PrintTo(const ServerAddress& a, std::ostream* os)
{
    *os << "{host \"" << a.host << "\", port ";
    if (a.port)
        *os << *a.port;
    else
        *os << "none";
    *os << ", starttls " << (a.starttls ? rawValue(*a.starttls) : "none") << "}";
}

namespace test {

using P = STARTTLSProtocol;

TEST(STARTTLSProtocol, CasesInOrderWithTheirTexts)
{
    struct Row
    {
        P protocol;
        const char* raw;
        const char* display;
        std::uint16_t port;
    };
    const Row rows[] = {
        {P::smtp, "smtp", "SMTP", 587},  {P::lmtp, "lmtp", "LMTP", 24},    {P::imap, "imap", "IMAP", 143},
        {P::pop3, "pop3", "POP3", 110},  {P::ftp, "ftp", "FTP", 21},       {P::nntp, "nntp", "NNTP", 119},
        {P::xmpp, "xmpp", "XMPP", 5222}, {P::irc, "irc", "IRC", 6667},     {P::sieve, "sieve", "Sieve", 4190},
    };
    ASSERT_EQ(allSTARTTLSProtocols.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allSTARTTLSProtocols[i], row.protocol);
        EXPECT_EQ(rawValue(row.protocol), row.raw);
        EXPECT_EQ(id(row.protocol), row.raw);
        EXPECT_EQ(displayName(row.protocol), row.display);
        EXPECT_EQ(usualPort(row.protocol), row.port);
        EXPECT_EQ(fromRawValue(row.raw, coding::Tag<P>{}), row.protocol);
        EXPECT_EQ(coding::encodeJson(std::optional<P>(row.protocol).value()), "\"" + std::string(row.raw) + "\"");
    }
    EXPECT_EQ(fromRawValue("SMTP", coding::Tag<P>{}), std::nullopt);
    EXPECT_EQ(fromRawValue("pop", coding::Tag<P>{}), std::nullopt);
    EXPECT_FALSE(coding::decodeJson<P>("\"Sieve\"").ok());
}

// Every entry of the scheme table, both as the table holds it and as a URL parses.
TEST(ServerAddress, WholeSchemeTable)
{
    struct Row
    {
        const char* scheme;
        std::uint16_t port;
        std::optional<P> starttls;
    };
    const Row rows[] = {
        {"https", 443, {}},        {"http", 443, {}},         {"wss", 443, {}},         {"ws", 443, {}},
        {"smtp", 25, P::smtp},     {"submission", 587, P::smtp}, {"smtps", 465, {}},    {"lmtp", 24, P::lmtp},
        {"imap", 143, P::imap},    {"imaps", 993, {}},        {"pop3", 110, P::pop3},   {"pop", 110, P::pop3},
        {"pop3s", 995, {}},        {"pops", 995, {}},         {"ftp", 21, P::ftp},      {"ftps", 990, {}},
        {"sftp", 22, {}},          {"scp", 22, {}},           {"nntp", 119, P::nntp},   {"nntps", 563, {}},
        {"news", 119, P::nntp},    {"snews", 563, {}},        {"xmpp", 5222, P::xmpp},  {"xmpps", 5223, {}},
        {"irc", 6667, P::irc},     {"ircs", 6697, {}},        {"sieve", 4190, P::sieve}, {"ldap", 636, {}},
        {"ldaps", 636, {}},        {"mqtt", 8883, {}},        {"mqtts", 8883, {}},      {"gopher", 70, {}},
        {"gophers", 70, {}},       {"dict", 2628, {}},        {"telnet", 23, {}},       {"tftp", 69, {}},
        {"rtsp", 554, {}},         {"rtmp", 1935, {}},        {"rtmps", 443, {}},       {"smb", 445, {}},
        {"smbs", 445, {}},         {"ipfs", 443, {}},         {"ipns", 443, {}},        {"mysql", 3306, {}},
        {"postgres", 5432, {}},    {"postgresql", 5432, {}},
    };
    EXPECT_EQ(ServerAddress::schemes().size(), 46u);
    EXPECT_EQ(std::size(rows), 46u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scheme);
        auto entry = ServerAddress::schemes().find(row.scheme);
        ASSERT_NE(entry, ServerAddress::schemes().end());
        EXPECT_EQ(entry->second, (ServerAddress::SchemeDefault{row.port, row.starttls}));

        const std::string url = std::string(row.scheme) + "://Host.Example/path";
        EXPECT_EQ(ServerAddress::parse(url), (ServerAddress{"host.example", row.port, row.starttls}));
        // An explicit port wins; the protocol stays the scheme's.
        EXPECT_EQ(ServerAddress::parse(std::string(row.scheme) + "://host.example:2525"),
                  (ServerAddress{"host.example", 2525, row.starttls}));
    }
}

TEST(ServerAddress, Parse)
{
    struct Row
    {
        const char* name;
        const char* input;
        std::optional<ServerAddress> expected;
    };
    const std::optional<ServerAddress> none;
    const Row rows[] = {
        // Hosts.
        {"host in capitals with spaces around", "  Mail.Example.COM \n", ServerAddress{"mail.example.com"}},
        {"non-ASCII host is lower-cased", "B\xC3\x9C" "CHER.example", ServerAddress{"b\xC3\xBC" "cher.example"}},
        {"IPv4 address", "192.0.2.1", ServerAddress{"192.0.2.1"}},
        {"non-breaking spaces around", "\xC2\xA0host.example\xE3\x80\x80", ServerAddress{"host.example"}},
        // URLs.
        {"https with path, query and fragment", "https://WWW.Example.org/a/b?c=d#e",
         ServerAddress{"www.example.org", 443}},
        {"http gives 443", "http://example.org", ServerAddress{"example.org", 443}},
        {"scheme in capitals, explicit port", "HTTPS://Example.org:8443/", ServerAddress{"example.org", 8443}},
        {"smtp URL", "smtp://mail.example", ServerAddress{"mail.example", 25, P::smtp}},
        {"smtp URL with port", "smtp://mail.example:2525", ServerAddress{"mail.example", 2525, P::smtp}},
        {"submission URL", "submission://mail.example", ServerAddress{"mail.example", 587, P::smtp}},
        {"smtps URL", "smtps://mail.example", ServerAddress{"mail.example", 465}},
        {"tool name before https", "vantrel+https://example.org", ServerAddress{"example.org", 443}},
        {"tool name before imaps", "x-tool+IMAPS://imap.example", ServerAddress{"imap.example", 993}},
        {"unknown scheme", "gemini://example.org", none},
        {"empty scheme", "://example.org", none},
        {"ftp with credentials, port and path", "ftp://user:pa55@Files.Example:2121/pub/x",
         ServerAddress{"files.example", 2121, P::ftp}},
        {"a second URL in the query", "https://a.example/login?next=https://b.example",
         ServerAddress{"a.example", 443}},
        {"a second URL in the path", "smtp://a.example/https://b.example:8443", ServerAddress{"a.example", 25, P::smtp}},
        {"nothing after the scheme", "https://", none},
        {"only a path after the scheme", "https:///path", none},
        // User information.
        {"user with port 587", "alice@mail.example:587", ServerAddress{"mail.example", 587, P::smtp}},
        {"user with port 25", "alice@mail.example:25", ServerAddress{"mail.example", 25, P::smtp}},
        {"user with port 465", "alice@mail.example:465", ServerAddress{"mail.example", 465}},
        {"user without port", "alice@mail.example", ServerAddress{"mail.example"}},
        {"last @ wins", "a@b@mail.example", ServerAddress{"mail.example"}},
        {"@ with nothing after", "alice@", none},
        // IPv6.
        {"bracketed with port", "[2001:DB8::1]:993", ServerAddress{"2001:db8::1", 993}},
        {"bracketed alone", "[2001:db8::1]", ServerAddress{"2001:db8::1"}},
        {"bare IPv6 in capitals", "2001:DB8::A", ServerAddress{"2001:db8::a"}},
        {"bracketed in a URL", "https://[::1]:8443/", ServerAddress{"::1", 8443}},
        {"text after the bracket", "[::1]x", none},
        {"text after the bracket and colon port", "[::1]x:443", none},
        {"colon and nothing after the bracket", "[::1]:", none},
        {"no closing bracket", "[::1", none},
        {"empty brackets", "[]:443", none},
        // Ports.
        {"colon and nothing", "host.example:", none},
        {"port without host", ":443", none},
        {"port 65535", "host.example:65535", ServerAddress{"host.example", 65535}},
        {"port 65536", "host.example:65536", none},
        {"port with letters", "host.example:44a", none},
        {"port -1", "host.example:-1", none},
        {"port +443", "host.example:+443", ServerAddress{"host.example", 443}},
        {"port -0", "host.example:-0", ServerAddress{"host.example", 0}},
        {"port 0", "host.example:0", ServerAddress{"host.example", 0}},
        {"port with leading zeros", "host.example:0143", ServerAddress{"host.example", 143, P::imap}},
        {"sign alone", "host.example:+", none},
        {"huge port", "host.example:99999999999999999999", none},
        {"port 993 infers nothing", "host.example:993", ServerAddress{"host.example", 993}},
        // Dots and white space.
        {"trailing dot", "host.example.", none},
        {"leading dot", ".host.example", none},
        {"only a dot", ".", none},
        {"inner space", "host .example", none},
        {"inner line feed", "host\n.example", none},
        {"inner carriage return", "host\r.example", none},
        {"empty", "", none},
        {"only spaces", "    ", none},
        {"only line ends", "\r\n", none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ServerAddress::parse(row.input), row.expected);
    }
}

// Control bytes and text that is not UTF-8 make no host, wherever the host comes from.
TEST(ServerAddress, RefusesHostsWithControlBytesOrInvalidUTF8)
{
    struct Row
    {
        const char* name;
        std::string host;
    };
    const Row rows[] = {
        {"NUL", std::string("host\0.example", 13)},
        {"NUL at the end", std::string("host.example\0", 13)},
        {"start of heading", "host\x01.example"},
        {"tab", "host\t.example"},
        {"escape", "host\x1B.example"},
        {"unit separator", "host\x1F.example"},
        {"DEL", "host\x7F.example"},
        {"0xFF byte", "host\xFF.example"},
        {"lone continuation byte", "host\x80.example"},
        {"truncated two-byte sequence", "host\xC3.example"},
        {"overlong slash", "host\xC0\xAF.example"},
        {"surrogate", "host\xED\xA0\x80.example"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& text : {row.host, row.host + ":443", "https://" + row.host + "/",
                                        "user@" + row.host, "[" + row.host + "]:993"}) {
            EXPECT_EQ(ServerAddress::parse(text), std::nullopt) << testing::PrintToString(text);
        }
    }
    // Valid UTF-8 beyond ASCII stays a host.
    EXPECT_EQ(ServerAddress::parse("h\xC3\xB6st.example"), (ServerAddress{"h\xC3\xB6st.example", std::nullopt, std::nullopt}));
}

TEST(ServerAddress, ProtocolFromAPortAlone)
{
    struct Row
    {
        std::uint16_t port;
        std::optional<P> expected;
    };
    const Row rows[] = {
        {587, P::smtp}, {25, P::smtp},  {24, P::lmtp},    {143, P::imap}, {110, P::pop3},
        {21, P::ftp},   {119, P::nntp}, {5222, P::xmpp},  {6667, P::irc}, {4190, P::sieve},
        {465, {}},      {993, {}},      {995, {}},        {443, {}},      {2525, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        const auto parsed = ServerAddress::parse("host.example:" + std::to_string(row.port));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->port, row.port);
        EXPECT_EQ(parsed->starttls, row.expected);
    }
}

TEST(ServerAddress, LooksLikeAddress)
{
    struct Row
    {
        const char* input;
        bool expected;
    };
    const Row rows[] = {
        {"example.org", false},       {"192.0.2.1", false},         {"", false},
        {"  example.org  ", false},   {"2001:db8::1", true},        {"example.org:443", true},
        {"https://example.org", true}, {"example.org/path", true},   {"alice@example.org", true},
        {"[::1]", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(ServerAddress::looksLikeAddress(row.input), row.expected);
    }
}

} // namespace test
} // namespace vantrel::protocol
