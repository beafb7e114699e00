#include "dns/DNSExchange.h"
#include "dns/Resolver.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantrel;
using namespace vantrel::dns;
using namespace std::chrono_literals;

namespace {

DNSResourceRecord recordOfType(DNSRecordType type)
{
    DNSResourceRecord record;
    record.name = *DNSName::parse("example.com");
    record.type = type;
    return record;
}

DNSQueryResult resultFor(DNSRecordType questionType)
{
    DNSQueryResult result;
    result.question = DNSQuestion{*DNSName::parse("example.com"), questionType, DNSClass::internet};
    return result;
}

} // namespace

TEST(Resolver, TransportRawValuesAndTitles)
{
    struct Case
    {
        DNSTransport transport;
        const char* raw;
        const char* title;
    };
    const Case cases[] = {
        {DNSTransport::udp, "udp", "UDP"},
        {DNSTransport::tcp, "tcp", "TCP"},
        {DNSTransport::dot, "dot", "DNS over TLS"},
        {DNSTransport::doh, "doh", "DNS over HTTPS"},
    };
    ASSERT_EQ(allTransports.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allTransports[i], c.transport);
        EXPECT_EQ(rawValue(c.transport), c.raw);
        EXPECT_EQ(title(c.transport), c.title);
        EXPECT_EQ(fromRawValue(c.raw, coding::Tag<DNSTransport>{}), c.transport);
        EXPECT_TRUE(isAvailable(c.transport));
    }
    for (const char* text : {"UDP", "Dot", " doh", "tls", "https", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<DNSTransport>{}), std::nullopt);
    }
}

TEST(Resolver, VerdictRawValuesAreExact)
{
    EXPECT_EQ(rawValue(DNSSECVerdict::unsigned_), "unsigned");
    EXPECT_EQ(fromRawValue("signedNotValidated", coding::Tag<DNSSECVerdict>{}), DNSSECVerdict::signedNotValidated);
    EXPECT_EQ(fromRawValue("Validated", coding::Tag<DNSSECVerdict>{}), std::nullopt);
    EXPECT_EQ(fromRawValue("unsigned_", coding::Tag<DNSSECVerdict>{}), std::nullopt);
}

TEST(Resolver, ServerText)
{
    struct Case
    {
        const char* name;
        std::string host;
        std::uint16_t port;
        std::string expected;
    };
    const Case cases[] = {
        {"IPv4 on 53", "192.0.2.1", 53, "192.0.2.1"},
        {"IPv4 elsewhere", "192.0.2.1", 5353, "192.0.2.1:5353"},
        {"IPv6 on 53", "2001:db8::1", 53, "[2001:db8::1]"},
        {"IPv6 elsewhere", "2001:db8::1", 853, "[2001:db8::1]:853"},
        {"name on port 0", "dns.example", 0, "dns.example:0"},
        {"empty host", "", 53, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverText(c.host, c.port), c.expected);
    }
}

TEST(Resolver, ParsesTypedAddresses)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::uint16_t defaultPort;
        DNSTransport transport;
        Resolver expected;
    };
    const Case cases[] = {
        {"blanks trimmed", " 192.0.2.1\n", 53, DNSTransport::udp, Resolver::UDP{"192.0.2.1", 53}},
        {"port with tcp", "192.0.2.1:5353", 53, DNSTransport::tcp, Resolver::TCP{"192.0.2.1", 5353}},
        {"plus sign in port", "192.0.2.1:+54", 53, DNSTransport::udp, Resolver::UDP{"192.0.2.1", 54}},
        {"bare IPv6", "2001:db8::1", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 53}},
        {"bracketed IPv6 with port", "[2001:db8::1]:8053", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 8053}},
        {"bracketed IPv6 alone", "[2001:db8::1]", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 53}},
        {"bracketed IPv6 bare colon", "[2001:db8::1]:", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 53}},
        {"bracketed IPv6 then letter", "[2001:db8::1]x", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 53}},
        {"bracketed IPv6 bad port", "[2001:db8::1]:dns", 53, DNSTransport::udp, Resolver::UDP{"2001:db8::1", 53}},
        {"unclosed bracket", "[2001:db8::1", 53, DNSTransport::udp, Resolver::UDP{"[2001:db8::1", 53}},
        {"name colon letters", "dns.example:abc", 53, DNSTransport::udp, Resolver::UDP{"dns.example:abc", 53}},
        {"name colon 70000", "dns.example:70000", 53, DNSTransport::udp, Resolver::UDP{"dns.example:70000", 53}},
        {"name bare colon", "dns.example:", 53, DNSTransport::udp, Resolver::UDP{"dns.example:", 53}},
        {"colon 53 alone", ":53", 53, DNSTransport::udp, Resolver::UDP{"", 53}},
        {"port 65535", "192.0.2.1:65535", 53, DNSTransport::udp, Resolver::UDP{"192.0.2.1", 65535}},
        {"port 0", "192.0.2.1:0", 53, DNSTransport::udp, Resolver::UDP{"192.0.2.1", 0}},
        {"dot default", "192.0.2.1", 53, DNSTransport::dot, Resolver::DoT{"192.0.2.1", 853, std::nullopt}},
        {"dot explicit 53", "192.0.2.1:53", 53, DNSTransport::dot, Resolver::DoT{"192.0.2.1", 853, std::nullopt}},
        {"dot other port", "192.0.2.1:8853", 53, DNSTransport::dot, Resolver::DoT{"192.0.2.1", 8853, std::nullopt}},
        {"dot default 853 keeps 53", "192.0.2.1:53", 853, DNSTransport::dot,
         Resolver::DoT{"192.0.2.1", 53, std::nullopt}},
        {"https in capitals", "HTTPS://dns.example/dns-query", 53, DNSTransport::udp,
         Resolver::DoH{URL{"HTTPS://dns.example/dns-query"}}},
        {"https with tcp", "https://dns.example/q", 53, DNSTransport::tcp, Resolver::DoH{URL{"https://dns.example/q"}}},
        {"doh host and path", "dns.example/dns-query", 53, DNSTransport::doh,
         Resolver::DoH{URL{"https://dns.example/dns-query"}}},
        // A bare address is asked at /dns-query, not at "/" (a 404 from DoH servers).
        {"doh bare address", "192.0.2.1", 53, DNSTransport::doh, Resolver::DoH{URL{"https://192.0.2.1/dns-query"}}},
        {"doh address and port", "127.0.0.1:8443", 53, DNSTransport::doh,
         Resolver::DoH{URL{"https://127.0.0.1:8443/dns-query"}}},
        {"doh bare IPv6", "2001:db8::1", 53, DNSTransport::doh,
         Resolver::DoH{URL{"https://[2001:db8::1]/dns-query"}}},
        {"doh bracketed IPv6 and port", "[::1]:8443", 53, DNSTransport::doh,
         Resolver::DoH{URL{"https://[::1]:8443/dns-query"}}},
        {"doh host and query keeps its own", "dns.example?dns=x", 53, DNSTransport::doh,
         Resolver::DoH{URL{"https://dns.example?dns=x"}}},
        {"doh without URL falls back to udp", "bad host:5353", 53, DNSTransport::doh,
         Resolver::UDP{"bad host", 5353}},
        {"empty text", "", 53, DNSTransport::udp, Resolver::UDP{"", 53}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resolver::address(c.text, c.defaultPort, c.transport), c.expected)
            << Resolver::address(c.text, c.defaultPort, c.transport).displayText();
    }
}

TEST(Resolver, DisplayTextTransportAndHost)
{
    struct Case
    {
        const char* name;
        Resolver resolver;
        std::string display;
        DNSTransport transport;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"system", Resolver::System{}, "System", DNSTransport::udp, std::nullopt},
        {"udp 53", Resolver::UDP{"192.0.2.1", 53}, "192.0.2.1", DNSTransport::udp, "192.0.2.1"},
        {"udp 5353", Resolver::UDP{"192.0.2.1", 5353}, "192.0.2.1:5353", DNSTransport::udp, "192.0.2.1"},
        {"tcp IPv6", Resolver::TCP{"2001:db8::1", 53}, "[2001:db8::1] (TCP)", DNSTransport::tcp, "2001:db8::1"},
        {"dot", Resolver::DoT{"192.0.2.1", 853, "dns.example"}, "192.0.2.1:853 (TLS)", DNSTransport::dot,
         "192.0.2.1"},
        {"doh", Resolver::DoH{URL{"https://dns.example:8443/dns-query"}}, "https://dns.example:8443/dns-query",
         DNSTransport::doh, "dns.example"},
        {"doh IPv6", Resolver::DoH{URL{"https://[::1]/q"}}, "https://[::1]/q", DNSTransport::doh, "::1"},
        {"doh without host", Resolver::DoH{URL{"https:///q"}}, "https:///q", DNSTransport::doh, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.resolver.displayText(), c.display);
        EXPECT_EQ(c.resolver.transport(), c.transport);
        EXPECT_EQ(c.resolver.host(), c.host);
    }
}

TEST(Resolver, URLParsing)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"https://dns.example/dns-query", true, "dns.example", std::nullopt},
        {"https://127.0.0.1:8443/dns-query?x=1#f", true, "127.0.0.1", 8443},
        {"https://[2001:db8::1]:443/", true, "2001:db8::1", 443},
        {"https://user@dns.example:1/", true, "dns.example", 1},
        {"https://dns.example:/", true, "dns.example", std::nullopt},
        {"https://", true, std::nullopt, std::nullopt},
        {"https://dns example/", false, {}, {}},
        {"https://dns.example:99999/", false, {}, {}},
        {"https://dns.example:8x/", false, {}, {}},
        {"https://[2001:db8::1/", false, {}, {}},
        {"https://dns.example/a b", false, {}, {}},
        {"https://dns.example/%zz", false, {}, {}},
        {"https://dns.example/caf\xC3\xA9", false, {}, {}},
        {"dns.example/dns-query", false, {}, {}},
        {"1https://x/", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url)
            continue;
        EXPECT_EQ(url->absoluteString, c.text);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
    }
}

TEST(Resolver, EqualityHashingAndCoding)
{
    Resolver a = Resolver::DoT{"192.0.2.1", 853, std::nullopt};
    Resolver b = Resolver::DoT{"192.0.2.1", 853, std::string()};
    EXPECT_NE(a, b); // an absent server name differs from an empty one
    EXPECT_EQ(std::hash<Resolver>{}(a), std::hash<Resolver>{}(Resolver::DoT{"192.0.2.1", 853, std::nullopt}));
    EXPECT_NE(Resolver(Resolver::UDP{"192.0.2.1", 53}), Resolver(Resolver::TCP{"192.0.2.1", 53}));

    struct Case
    {
        Resolver resolver;
        std::string json;
    };
    const Case cases[] = {
        {Resolver::System{}, R"({"system":{}})"},
        {Resolver::UDP{"192.0.2.1", 53}, R"({"udp":{"host":"192.0.2.1","port":53}})"},
        {a, R"({"dot":{"host":"192.0.2.1","port":853}})"},
        {Resolver::DoT{"192.0.2.1", 853, "dns.example"},
         R"({"dot":{"host":"192.0.2.1","port":853,"serverName":"dns.example"}})"},
        {Resolver::DoH{URL{"https://dns.example/q"}}, R"({"doh":{"url":"https://dns.example/q"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(coding::encodeJson(c.resolver), c.json);
        auto decoded = coding::decodeJson<Resolver>(c.json);
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(*decoded, c.resolver);
    }
    EXPECT_FALSE(coding::decodeJson<Resolver>(R"({"doh":{"url":"not a url"}})").ok());
    EXPECT_FALSE(coding::decodeJson<Resolver>(R"({"udp":{"host":"192.0.2.1","port":70000}})").ok());
}

TEST(Resolver, AnsweringServerText)
{
    struct Case
    {
        const char* name;
        AnsweringServer server;
        std::string expected;
    };
    const Case cases[] = {
        {"IPv6 port 53 shown", {"2001:db8::1", "2001:db8::1", 53, DNSTransport::udp}, "[2001:db8::1]:53 (UDP)"},
        {"address not host", {"dns.example", "192.0.2.7", 853, DNSTransport::dot}, "192.0.2.7:853 (DNS over TLS)"},
        {"tcp", {"192.0.2.1", "192.0.2.1", 5353, DNSTransport::tcp}, "192.0.2.1:5353 (TCP)"},
        {"doh", {"dns.example", "dns.example", 443, DNSTransport::doh}, "dns.example:443 (DNS over HTTPS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.server.text(), c.expected);
    }
}

TEST(Resolver, TimingText)
{
    struct Case
    {
        std::int64_t milliseconds;
        std::int64_t attempts;
        bool tcp;
        std::string expected;
    };
    const Case cases[] = {
        {40, 1, false, "40 ms"},
        {40, 0, false, "40 ms"},
        {999, 2, false, "999 ms \u00B7 retried once"},
        {1250, 3, true, "1.25 s \u00B7 3 attempts \u00B7 truncated over UDP, fetched over TCP"},
        {1000, 1, true, "1.00 s \u00B7 truncated over UDP, fetched over TCP"},
        {-5, 4, false, "-5 ms \u00B7 4 attempts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        DNSQueryResult result;
        result.elapsedMilliseconds = c.milliseconds;
        result.udpAttempts = c.attempts;
        result.retriedOverTCP = c.tcp;
        EXPECT_EQ(result.timingText(), c.expected);
    }
}

TEST(Resolver, DNSSECVerdict)
{
    struct Case
    {
        const char* name;
        bool ad;
        bool requested;
        int rrsigSection; // -1 none, 0 answer, 1 authority, 2 additional
        DNSSECVerdict expected;
    };
    const Case cases[] = {
        {"AD without request", true, false, -1, DNSSECVerdict::validated},
        {"AD with signatures", true, true, 0, DNSSECVerdict::validated},
        {"not requested", false, false, 0, DNSSECVerdict::notRequested},
        {"RRSIG in additional", false, true, 2, DNSSECVerdict::signedNotValidated},
        {"RRSIG in authority", false, true, 1, DNSSECVerdict::signedNotValidated},
        {"no signature", false, true, -1, DNSSECVerdict::unsigned_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DNSQueryResult result = resultFor(DNSRecordType::a);
        if (c.ad)
            result.message.header.flags.insert(DNSHeaderFlags::ad);
        result.requestedDNSSEC = c.requested;
        result.message.answers.push_back(recordOfType(DNSRecordType::a));
        std::vector<DNSResourceRecord>* sections[] = {&result.message.answers, &result.message.authority,
                                                      &result.message.additional};
        if (c.rrsigSection >= 0)
            sections[c.rrsigSection]->push_back(recordOfType(DNSRecordType::rrsig));
        EXPECT_EQ(result.dnssecVerdict(), c.expected);
    }
}

TEST(Resolver, ResponseCodeAndNoData)
{
    DNSQueryResult extended = resultFor(DNSRecordType::a);
    extended.message.edns = EDNSInfo{1232, 0, false, 1, {}};
    EXPECT_EQ(extended.rcode(), DNSRCode(16));
    extended.message.edns.reset();
    extended.message.header.rcode = DNSRCode::nxDomain;
    EXPECT_EQ(extended.rcode(), DNSRCode::nxDomain);
    EXPECT_FALSE(extended.isNoData()); // NXDOMAIN is not no-data

    struct Case
    {
        const char* name;
        DNSRecordType question;
        std::vector<DNSRecordType> answers;
        bool noData;
        std::size_t ofQueriedType;
    };
    const Case cases[] = {
        {"only a CNAME for A", DNSRecordType::a, {DNSRecordType::cname}, true, 0},
        {"CNAME then A", DNSRecordType::a, {DNSRecordType::cname, DNSRecordType::a}, false, 1},
        {"CNAME question", DNSRecordType::cname, {DNSRecordType::cname}, false, 1},
        {"ANY takes everything", DNSRecordType::any, {DNSRecordType::cname, DNSRecordType::mx}, false, 2},
        {"empty answer", DNSRecordType::mx, {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DNSQueryResult result = resultFor(c.question);
        for (auto type : c.answers)
            result.message.answers.push_back(recordOfType(type));
        EXPECT_EQ(result.isNoData(), c.noData);
        EXPECT_EQ(result.answersOfQueriedType().size(), c.ofQueriedType);
    }

    DNSQueryResult chain = resultFor(DNSRecordType::a);
    for (auto type : {DNSRecordType::cname, DNSRecordType::a, DNSRecordType::cname})
        chain.message.answers.push_back(recordOfType(type));
    EXPECT_EQ(chain.cnameChain().size(), 2u);
}

TEST(Resolver, QueryOptionsAskForDNSSECOnlyWithEDNS)
{
    DNSQueryOptions options{true, true, std::nullopt, 5s, 1, true};
    EXPECT_FALSE(options.requestsDNSSEC());
    options.edns = EDNSOptions{1232, false, true, std::nullopt};
    EXPECT_FALSE(options.requestsDNSSEC());
    options.edns->dnssecOK = true;
    EXPECT_TRUE(options.requestsDNSSEC());
    DNSQueryOptions other = options;
    other.udpRetries = -1; // stored as given
    EXPECT_EQ(other.udpRetries, -1);
    EXPECT_NE(other, options);
}

TEST(Resolver, ExchangeDurationText)
{
    struct Case
    {
        Duration timeout;
        std::string expected;
    };
    const Case cases[] = {
        {5s, "5 s"},
        {1500ms, "1.50 s"},
        {500ms, "500 ms"},
        {std::chrono::microseconds(2000999), "2 s"}, // sub-millisecond part is cut
        {0s, "0 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Exchange::durationText(c.timeout), c.expected);
    }
}
