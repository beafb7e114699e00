#pragma once

#include "core/ResolverChoice.h"
#include "dns/DNSClient.h"
#include "dns/DNSExchange.h"
#include "dns/DNSMessage.h"
#include "dns/Resolver.h"
#include "sysdns/SystemDNS.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

class ResolverCatalogue;

// The transport Lookup (advanced) asks over; its raw value is its identity in lists and in the
// session file.
enum class TransportChoice { udp, tcp, dot, doh };

inline constexpr std::array<TransportChoice, 4> allTransportChoices
    = { TransportChoice::udp, TransportChoice::tcp, TransportChoice::dot, TransportChoice::doh };

// "udp", "tcp", "dot", "doh".
std::string_view rawValue(TransportChoice transport);
// Exactly the four raw values (case-sensitive); anything else gives none.
std::optional<TransportChoice> transportChoice(std::string_view rawValue);
// "UDP", "TCP", "DNS over TLS", "DNS over HTTPS".
std::string_view title(TransportChoice transport);
dns::DNSTransport dnsTransport(TransportChoice transport);

// What a Name field stands for: none when nothing is typed, else the question or why there is none.
using QuestionInput = std::optional<dns::DNSResult<dns::DNSQuestion>>;

// The question of a typed name: a bare IPv4 or IPv6 address asks PTR of its reverse name (the type
// given is ignored); a URL, host:port or user@host asks for its host; anything else is parsed as a
// name, whose failure is the input problem.
QuestionInput questionFromInput(std::string_view text, dns::DNSRecordType type, dns::DNSClass dnsClass);

// The display text of a choice: "System (<servers>)", "Host resolver", the entry's or custom
// resolver's name with its address, "Other…"; a choice whose id names nothing reads "System".
std::string resolverTitle(const ResolverChoice& choice, const ResolverCatalogue& catalogue,
    const sysdns::Snapshot* snapshot = nullptr);

// The system configuration a DNS client stands for: the servers it lists as the system's (none for
// no client), read from resolv.conf as far as the tools can tell.
sysdns::Snapshot clientSnapshot(const dns::DNSClient* client);

// The servers a choice means for one name over one transport. A given port replaces the default
// port only; a port written into an address wins. Empty when no server can be named (the host
// resolver, an empty Other… address, a built-in entry without DNS over HTTPS asked over it).
std::vector<dns::Resolver> planResolvers(const ResolverChoice& choice, std::string_view otherAddress,
    std::optional<std::uint16_t> port, TransportChoice transport, const dns::DNSName& name,
    const ResolverCatalogue& catalogue, const sysdns::Snapshot& snapshot);

// What one lookup asks, kept as the plan of the latest run.
struct DNSQueryPlan
{
    dns::DNSQuestion question;
    ResolverChoice choice;
    std::vector<dns::Resolver> resolvers; // empty for the host resolver
    dns::DNSQueryOptions options;
    bool viaHostResolver = false; // the host resolver answers
    bool queryAuthoritative = false;
    bool compareWithSystem = false;

    friend bool operator==(const DNSQueryPlan&, const DNSQueryPlan&) = default;
};

} // namespace vantrel::app
