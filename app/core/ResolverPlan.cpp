/*
 * Turns what a user enters for a DNS query into what the DNS code takes: text into a question, and
 * a resolver choice with its port and transport into the list of resolvers to ask. resolverTitle
 * and planResolvers look a choice up in the catalogue by id and both fall back to the system when
 * the id is gone, so the title and the plan agree. An empty plan means that the choice gives
 * nobody to ask.
 */
#include "core/ResolverPlan.h"

#include "core/ResolverCatalogue.h"
#include "basics/TextRules.h"
#include "protocol/ServerAddress.h"

#include <QString>

namespace vantrel::app {

namespace {

bool isWhiteSpaceOrBreak(char c)
{
    // Spelled out because std::isspace depends on the locale and is undefined for negative char
    // values, which UTF-8 bytes can be.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result points into the caller's characters and is valid only as long as they are. Text of
// white space alone gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isWhiteSpaceOrBreak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpaceOrBreak(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string_view rawValue(TransportChoice transport)
{
    switch (transport) {
    case TransportChoice::udp:
        return "udp";
    case TransportChoice::tcp:
        return "tcp";
    case TransportChoice::dot:
        return "dot";
    case TransportChoice::doh:
        return "doh";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // about an enumerator that the switch lacks.
    return "udp";
}

std::optional<TransportChoice> transportChoice(std::string_view text)
{
    // Searching through rawValue keeps both directions in step. The match is exact, so "UDP" gives
    // none.
    for (TransportChoice transport : allTransportChoices) {
        if (rawValue(transport) == text)
            return transport;
    }
    return std::nullopt;
}

std::string_view title(TransportChoice transport)
{
    return dns::title(dnsTransport(transport));
}

dns::DNSTransport dnsTransport(TransportChoice transport)
{
    switch (transport) {
    case TransportChoice::udp:
        return dns::DNSTransport::udp;
    case TransportChoice::tcp:
        return dns::DNSTransport::tcp;
    case TransportChoice::dot:
        return dns::DNSTransport::dot;
    case TransportChoice::doh:
        return dns::DNSTransport::doh;
    }
    return dns::DNSTransport::udp;
}

// Has three outcomes: none for blank input, a failure when the text does not parse as a name, and
// otherwise the finished question.
QuestionInput questionFromInput(std::string_view text, dns::DNSRecordType type, dns::DNSClass dnsClass)
{
    std::string_view input = trimmed(text);
    if (input.empty())
        return std::nullopt;
    // Text that has a reverse name becomes a PTR question whatever `type` was asked for, which is
    // why this comes before the other readings.
    if (auto reverse = dns::DNSName::reverse(input))
        return dns::DNSResult<dns::DNSQuestion>(
            dns::DNSQuestion { std::move(*reverse), dns::DNSRecordType::ptr, dnsClass });

    // Declared out here because `input` may come to point into it and is still read by the parse
    // below. Text that looks like an address but does not parse as one goes on as typed.
    std::string host;
    if (protocol::ServerAddress::looksLikeAddress(input)) {
        if (auto address = protocol::ServerAddress::parse(input)) {
            host = address->host;
            input = host;
        }
    }
    auto name = dns::DNSName::parse(input);
    if (!name.ok())
        return dns::DNSResult<dns::DNSQuestion>(Failure { name.error() });
    return dns::DNSResult<dns::DNSQuestion>(dns::DNSQuestion { std::move(*name), type, dnsClass });
}

sysdns::Snapshot clientSnapshot(const dns::DNSClient* client)
{
    sysdns::Snapshot snapshot;
    // Copes with a null client and with one whose systemServers is not set; both give an empty
    // snapshot with its source left alone.
    if (client && client->systemServers)
        snapshot.servers = client->systemServers();
    if (!snapshot.servers.empty())
        snapshot.source = "resolv.conf";
    return snapshot;
}

std::string resolverTitle(
    const ResolverChoice& choice, const ResolverCatalogue& catalogue, const sysdns::Snapshot* snapshot)
{
    const auto systemTitle = [snapshot]() -> std::string {
        // A null snapshot and one without servers both give the bare "System".
        if (snapshot && !snapshot->servers.empty())
            return "System (" + text::joined(snapshot->servers, ", ") + ")";
        return "System";
    };
    if (const auto* builtIn = std::get_if<ResolverChoice::BuiltIn>(&choice.value)) {
        if (const auto* entry = catalogue.entry(builtIn->id))
            return entry->name + " (" + entry->ipv4 + ")";
        return "System";
    }
    if (const auto* custom = std::get_if<ResolverChoice::Custom>(&choice.value)) {
        if (auto resolver = catalogue.custom(custom->id))
            return resolver->name + " (" + resolver->address + ")";
        return "System";
    }
    if (std::holds_alternative<ResolverChoice::HostResolver>(choice.value))
        return "Host resolver";
    if (std::holds_alternative<ResolverChoice::Other>(choice.value))
        return "Other\u2026";
    return systemTitle();
}

std::vector<dns::Resolver> planResolvers(const ResolverChoice& choice, std::string_view otherAddress,
    std::optional<std::uint16_t> port, TransportChoice transport, const dns::DNSName& name,
    const ResolverCatalogue& catalogue, const sysdns::Snapshot& snapshot)
{
    const dns::DNSTransport wire = dnsTransport(transport);
    if (const auto* builtIn = std::get_if<ResolverChoice::BuiltIn>(&choice.value)) {
        // The choice holds only an id, which may come from stored text and match no entry; the
        // system is asked then, and port and transport are dropped.
        const auto* entry = catalogue.entry(builtIn->id);
        if (!entry)
            return { dns::Resolver::System {} };
        switch (transport) {
        case TransportChoice::udp:
        case TransportChoice::tcp:
            // Plain DNS goes to the entry's IPv4 address; its ipv6 is not used here.
            return { dns::Resolver::address(entry->ipv4, port.value_or(53), wire) };
        case TransportChoice::dot:
            // The TLS server name fills the first field when the entry has one; otherwise the IPv4
            // address does and the last field stays empty.
            return { dns::Resolver::DoT {
                entry->dot.value_or(entry->ipv4), port.value_or(853), entry->dot } };
        // `port` has no effect here, as the URL alone says where to connect. An entry without a
        // URL, or with one that does not parse, gives an empty plan, not another transport.
        case TransportChoice::doh: {
            if (!entry->doh)
                return {};
            auto url = dns::URL::parse(*entry->doh);
            if (!url)
                return {};
            return { dns::Resolver::DoH { std::move(*url) } };
        }
        }
        return {};
    }
    if (const auto* custom = std::get_if<ResolverChoice::Custom>(&choice.value)) {
        // Looked up at each call, so an edited resolver takes effect at once. A port given by the
        // caller wins over the one stored with the resolver.
        auto resolver = catalogue.custom(custom->id);
        if (!resolver)
            return { dns::Resolver::System {} };
        // Resolver::address turns a default of 53 into 853 over DNS over TLS.
        return { dns::Resolver::address(resolver->address, port.value_or(resolver->port), wire) };
    }
    if (std::holds_alternative<ResolverChoice::System>(choice.value)) {
        // The snapshot picks its servers by the name being asked for, so two names can get
        // different plans.
        const auto servers = snapshot.serversFor(name.ascii());
        if (servers.empty())
            return { dns::Resolver::System {} };
        // The system's servers speak plain DNS: over TLS or HTTPS the query still goes over UDP.
        const dns::DNSTransport plain
            = transport == TransportChoice::tcp ? dns::DNSTransport::tcp : dns::DNSTransport::udp;
        std::vector<dns::Resolver> out;
        out.reserve(servers.size());
        // One resolver per server, in the snapshot's order: two servers with no port given and DNS
        // over HTTPS chosen become two UDP resolvers on port 53.
        for (const auto& server : servers)
            out.push_back(dns::Resolver::address(server, port.value_or(53), plain));
        return out;
    }
    if (std::holds_alternative<ResolverChoice::Other>(choice.value)) {
        const std::string_view address = trimmed(otherAddress);
        if (address.empty())
            return {};
        // Without a port, DNS over TLS gets 853 and the others 53; a given port such as 5353 is
        // used with any transport.
        return { dns::Resolver::address(
            address, port.value_or(transport == TransportChoice::dot ? 853 : 53), wire) };
    }
    // Only HostResolver comes this far, and its plan is empty like that of a blank Other address.
    return {};
}

} // namespace vantrel::app
