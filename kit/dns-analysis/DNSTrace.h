#pragma once

#include "dns/DNSClient.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dnsanalysis {

// The 13 root servers of the IANA root hints, a to m.
namespace RootHints {

struct Server
{
    std::string_view name;
    std::string_view ipv4;
    std::string_view ipv6;
};

inline constexpr std::array<Server, 13> servers = {{
    {"a.root-servers.net", "198.41.0.4", "2001:503:ba3e::2:30"},
    {"b.root-servers.net", "170.247.170.2", "2801:1b8:10::b"},
    {"c.root-servers.net", "192.33.4.12", "2001:500:2::c"},
    {"d.root-servers.net", "199.7.91.13", "2001:500:2d::d"},
    {"e.root-servers.net", "192.203.230.10", "2001:500:a8::e"},
    {"f.root-servers.net", "192.5.5.241", "2001:500:2f::f"},
    {"g.root-servers.net", "192.112.36.4", "2001:500:12::d0d"},
    {"h.root-servers.net", "198.97.190.53", "2001:500:1::53"},
    {"i.root-servers.net", "192.36.148.17", "2001:7fe::53"},
    {"j.root-servers.net", "192.58.128.30", "2001:503:c27::2:30"},
    {"k.root-servers.net", "193.0.14.129", "2001:7fd::1"},
    {"l.root-servers.net", "199.7.83.42", "2001:500:9f::42"},
    {"m.root-servers.net", "202.12.27.33", "2001:dc3::35"},
}};

} // namespace RootHints

// One server a trace step may ask: a display name and an address literal.
struct TraceServer
{
    std::string name;
    std::string address;

    friend bool operator==(const TraceServer&, const TraceServer&) = default;
};

// A question resolved hop by hop from the root servers, one server at a time with recursion off.
struct DNSTrace
{
    // One answered query: a referral, or the answer that ended the trace.
    struct Hop
    {
        int id = 0;
        dns::DNSName zone;
        std::string server;
        std::string address;
        std::int64_t milliseconds = 0;
        // A referral's NS then DS records; an answer's answer section, or its authority section
        // when the answer section is empty.
        std::vector<dns::DNSResourceRecord> records;
        dns::DNSHeaderFlags flags;
        dns::DNSRCode rcode;
        bool isAnswer = false;
        // The response carried an RRSIG or DS record in any section.
        bool dnssec = false;

        friend bool operator==(const Hop&, const Hop&) = default;
    };

    dns::DNSQuestion question;
    std::vector<Hop> hops;
    // Why the trace stopped short, as a lower-case fragment; none when it ended with an answer.
    std::optional<std::string> problem;

    static constexpr std::size_t maximumHops = 16;
    static constexpr std::size_t serversPerStep = 6;
    static constexpr std::size_t lookupsPerReferral = 3;

    // From the root hints, over IPv6 or IPv4, on port 53. Nameserver addresses that a referral does
    // not carry are looked up through `fallback` with the caller's options. Never fails.
    static DNSTrace run(const dns::DNSQuestion& question, const dns::DNSClient& client,
                        const std::vector<dns::Resolver>& fallback, const dns::DNSQueryOptions& options, bool ipv6,
                        std::stop_token stop = {});

    // The same trace from `roots`, with every server of every step asked on `port`; `ipv6` only
    // chooses glue and lookup types.
    static DNSTrace runForTesting(const dns::DNSQuestion& question, const dns::DNSClient& client,
                                  const std::vector<TraceServer>& roots, std::uint16_t port,
                                  const dns::DNSQueryOptions& options, const std::vector<dns::Resolver>& fallback,
                                  bool ipv6, std::stop_token stop = {});

    // The options of every query to a trace server: the caller's, without recursion, with a single
    // UDP attempt and DNSSEC records asked for.
    static dns::DNSQueryOptions traceOptions(const dns::DNSQueryOptions& options);

    friend bool operator==(const DNSTrace&, const DNSTrace&) = default;
};

} // namespace vantrel::dnsanalysis
