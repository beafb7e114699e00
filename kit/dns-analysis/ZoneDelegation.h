#pragma once

#include "dns/DNSMessage.h"
#include "dns/DNSName.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dnsanalysis {

// Whether the text is an IPv4 address literal: four dot-separated decimal numbers 0-255.
bool isIPv4Literal(std::string_view text);

// A zone cut: the zone that holds a name, its nameservers with their addresses, and its SOA.
struct ZoneDelegation
{
    struct Nameserver
    {
        dns::DNSName host;
        // Presentation texts of A and AAAA data.
        std::vector<std::string> addresses;

        // The host's ASCII text.
        std::string id() const { return host.ascii(); }
        // The first IPv4 address, else the first address, else none.
        std::optional<std::string> preferredAddress() const;

        friend bool operator==(const Nameserver&, const Nameserver&) = default;
    };

    dns::DNSName zone;
    std::vector<Nameserver> nameservers;
    std::optional<dns::DNSResourceRecord> soa;

    // The hosts in ASCII form joined with ", ".
    std::string nameserverNames() const;

    friend bool operator==(const ZoneDelegation&, const ZoneDelegation&) = default;
};

std::size_t hashValue(const ZoneDelegation::Nameserver& nameserver);
std::size_t hashValue(const ZoneDelegation& delegation);

} // namespace vantrel::dnsanalysis

template <>
struct std::hash<vantrel::dnsanalysis::ZoneDelegation::Nameserver>
{
    std::size_t operator()(const vantrel::dnsanalysis::ZoneDelegation::Nameserver& v) const
    {
        return vantrel::dnsanalysis::hashValue(v);
    }
};
template <>
struct std::hash<vantrel::dnsanalysis::ZoneDelegation>
{
    std::size_t operator()(const vantrel::dnsanalysis::ZoneDelegation& v) const
    {
        return vantrel::dnsanalysis::hashValue(v);
    }
};
