/*
 * Recognises IPv4 literals, picks an address to reach a nameserver by, and hashes delegations for
 * use as keys in unordered containers. The hash of a delegation builds on that of its nameservers.
 */
#include "dns-analysis/ZoneDelegation.h"

#include "dns/HashCombine.h"

#include <functional>

namespace vantrel::dnsanalysis {

using dns::detail::hashCombine;

// Reads one number per round and then expects either the end of the text or a dot. "1.2.3." fails
// on its empty last part and "1.2.3.4.5" on the dot after the fourth. Leading zeros pass within
// three digits, as in "001".
bool isIPv4Literal(std::string_view text)
{
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++digits;
            ++i;
            // Stopping at the fourth digit also keeps `value` far from overflow on long input.
            if (digits > 3)
                return false;
        }
        if (digits == 0 || value > 255)
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
}

// An IPv6 text never passes the literal test, so it is returned only when no IPv4 address is
// listed, and then only if it comes first.
std::optional<std::string> ZoneDelegation::Nameserver::preferredAddress() const
{
    for (const auto& address : addresses)
        if (isIPv4Literal(address))
            return address;
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

std::string ZoneDelegation::nameserverNames() const
{
    std::string text;
    for (std::size_t i = 0; i < nameservers.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += nameservers[i].host.ascii();
    }
    return text;
}

std::size_t hashValue(const ZoneDelegation::Nameserver& nameserver)
{
    std::size_t seed = dns::hashValue(nameserver.host);
    // The count goes in ahead of the items, so lists of different lengths feed different
    // sequences.
    hashCombine(seed, nameserver.addresses.size());
    for (const auto& address : nameserver.addresses)
        hashCombine(seed, std::hash<std::string>{}(address));
    return seed;
}

std::size_t hashValue(const ZoneDelegation& delegation)
{
    std::size_t seed = dns::hashValue(delegation.zone);
    hashCombine(seed, delegation.nameservers.size());
    for (const auto& nameserver : delegation.nameservers)
        hashCombine(seed, hashValue(nameserver));
    hashCombine(seed, delegation.soa.has_value());
    if (delegation.soa)
        hashCombine(seed, dns::hashValue(*delegation.soa));
    return seed;
}

} // namespace vantrel::dnsanalysis
