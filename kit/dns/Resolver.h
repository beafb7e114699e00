#pragma once

#include "dns/DNSMessage.h"
#include "coding/Coding.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::dns {

enum class DNSTransport { udp, tcp, dot, doh };

std::string_view rawValue(DNSTransport transport);
std::optional<DNSTransport> fromRawValue(std::string_view text, coding::Tag<DNSTransport>);
// "UDP", "TCP", "DNS over TLS", "DNS over HTTPS".
std::string_view title(DNSTransport transport);
inline constexpr std::array<DNSTransport, 4> allTransports = {DNSTransport::udp, DNSTransport::tcp,
                                                               DNSTransport::dot, DNSTransport::doh};
constexpr bool isAvailable(DNSTransport) { return true; }

// An absolute URL as typed, checked against the characters RFC 3986 allows.
struct URL
{
    std::string absoluteString;

    // None when the text is not an absolute URL (no scheme, a character outside RFC 3986, an
    // unclosed IPv6 bracket, a port that is not a number up to 65535).
    static std::optional<URL> parse(std::string_view text);

    // The host without IPv6 brackets; none when the URL has no host or an empty one.
    std::optional<std::string> host() const;
    std::optional<std::uint16_t> port() const;

    friend bool operator==(const URL&, const URL&) = default;
};

// The text naming a DNS server: the host (in square brackets when it holds a colon), then ":" and
// the port unless the port is 53.
std::string serverText(std::string_view host, std::uint16_t port);

// Whom a query asks.
struct Resolver
{
    // This computer's configured servers, asked over UDP on port 53.
    using System = coding::Case<"system">;
    struct UDP
    {
        static constexpr std::string_view caseName = "udp";
        std::string host;
        std::uint16_t port = 53;
        friend bool operator==(const UDP&, const UDP&) = default;
    };
    struct TCP
    {
        static constexpr std::string_view caseName = "tcp";
        std::string host;
        std::uint16_t port = 53;
        friend bool operator==(const TCP&, const TCP&) = default;
    };
    struct DoT
    {
        static constexpr std::string_view caseName = "dot";
        std::string host;
        std::uint16_t port = 853;
        // Sent as SNI and checked against the certificate; the host when absent.
        std::optional<std::string> serverName;
        friend bool operator==(const DoT&, const DoT&) = default;
    };
    struct DoH
    {
        static constexpr std::string_view caseName = "doh";
        URL url;
        friend bool operator==(const DoH&, const DoH&) = default;
    };
    using Value = std::variant<System, UDP, TCP, DoT, DoH>;

    Value value;

    Resolver() : value(System{}) {}
    Resolver(Value v) : value(std::move(v)) {}
    Resolver(System v) : value(v) {}
    Resolver(UDP v) : value(std::move(v)) {}
    Resolver(TCP v) : value(std::move(v)) {}
    Resolver(DoT v) : value(std::move(v)) {}
    Resolver(DoH v) : value(std::move(v)) {}

    // Reads what a user typed: an address, address:port, [IPv6]:port, a host name or an HTTPS URL.
    // Over DNS over HTTPS a host (with its port) and no path means https://host/dns-query.
    // Never fails; an unusable host surfaces when the client connects.
    static Resolver address(std::string_view text, std::uint16_t defaultPort, DNSTransport transport);

    std::string displayText() const;
    DNSTransport transport() const;
    std::optional<std::string> host() const;

    template <class C>
    const C* as() const
    {
        return std::get_if<C>(&value);
    }

    friend bool operator==(const Resolver&, const Resolver&) = default;
};

// Where an answer came from.
struct AnsweringServer
{
    std::string host;    // as the query named it
    std::string address; // the address that answered (an IPv6 address without zone)
    std::uint16_t port = 53;
    DNSTransport transport = DNSTransport::udp;

    // "[2001:db8::1]:53 (UDP)": the address, the port always, the transport's title.
    std::string text() const;

    friend bool operator==(const AnsweringServer&, const AnsweringServer&) = default;
};

enum class DNSSECVerdict { validated, signedNotValidated, notRequested, unsigned_ };

std::string_view rawValue(DNSSECVerdict verdict);
std::optional<DNSSECVerdict> fromRawValue(std::string_view text, coding::Tag<DNSSECVerdict>);

using Duration = std::chrono::nanoseconds;

// What a query asks for. Stored as given: nothing is clamped.
struct DNSQueryOptions
{
    bool recursionDesired = true;
    bool checkingDisabled = false;
    std::optional<EDNSOptions> edns;
    // One exchange with one server: each UDP attempt, the TCP retry and each HTTPS request.
    Duration timeout{};
    // Sends after a UDP time-out, each with a fresh ID; below 0 counts as 0.
    int udpRetries = 0;
    bool fallbackToTCPOnTruncation = true;

    bool requestsDNSSEC() const { return edns && edns->dnssecOK; }

    friend bool operator==(const DNSQueryOptions&, const DNSQueryOptions&) = default;
};

// One query's outcome.
struct DNSQueryResult
{
    DNSQuestion question;
    // For the system resolver: the UDP entry of the system server that answered.
    Resolver resolver;
    AnsweringServer server;
    DNSMessage message;
    Bytes rawQuery;    // of the exchange that was answered
    Bytes rawResponse; // as received, without a TCP length prefix
    std::int64_t elapsedMilliseconds = 0;
    std::int64_t udpAttempts = 1;
    bool retriedOverTCP = false;
    bool requestedDNSSEC = false;
    Date started;

    // The 12-bit response code, with the OPT record's extended bits.
    DNSRCode rcode() const;
    // "1.25 s · 3 attempts · truncated over UDP, fetched over TCP"
    std::string timingText() const;
    DNSSECVerdict dnssecVerdict() const;
    // Answer records of the question's type (all of them for ANY), in order.
    std::vector<DNSResourceRecord> answersOfQueriedType() const;
    std::vector<DNSResourceRecord> cnameChain() const;
    bool isNoData() const;

    friend bool operator==(const DNSQueryResult&, const DNSQueryResult&) = default;
};

constexpr auto codingFields(coding::Tag<Resolver::UDP>)
{
    return coding::fields(coding::field("host", &Resolver::UDP::host),
                          coding::field("port", &Resolver::UDP::port));
}

constexpr auto codingFields(coding::Tag<Resolver::TCP>)
{
    return coding::fields(coding::field("host", &Resolver::TCP::host),
                          coding::field("port", &Resolver::TCP::port));
}

constexpr auto codingFields(coding::Tag<Resolver::DoT>)
{
    return coding::fields(coding::field("host", &Resolver::DoT::host),
                          coding::field("port", &Resolver::DoT::port),
                          coding::field("serverName", &Resolver::DoT::serverName));
}

constexpr auto codingFields(coding::Tag<Resolver::DoH>)
{
    return coding::fields(coding::field("url", &Resolver::DoH::url));
}

constexpr auto codingFields(coding::Tag<AnsweringServer>)
{
    return coding::fields(coding::field("host", &AnsweringServer::host),
                          coding::field("address", &AnsweringServer::address),
                          coding::field("port", &AnsweringServer::port),
                          coding::field("transport", &AnsweringServer::transport));
}

std::size_t hashValue(const Resolver& resolver);
std::size_t hashValue(const AnsweringServer& server);

} // namespace vantrel::dns

// A URL travels as its absolute text; a resolver as its tagged union.
namespace vantrel::coding {
template <>
Json encode<dns::URL>(const dns::URL& value);
template <>
dns::URL decode<dns::URL>(const Json& json, const std::string& path);
template <>
Json encode<dns::Resolver>(const dns::Resolver& value);
template <>
dns::Resolver decode<dns::Resolver>(const Json& json, const std::string& path);
} // namespace vantrel::coding

template <>
struct std::hash<vantrel::dns::Resolver>
{
    std::size_t operator()(const vantrel::dns::Resolver& v) const { return vantrel::dns::hashValue(v); }
};
template <>
struct std::hash<vantrel::dns::AnsweringServer>
{
    std::size_t operator()(const vantrel::dns::AnsweringServer& v) const { return vantrel::dns::hashValue(v); }
};
