#pragma once

// What the zone queries' tests share: findings as comparable lines, and a context for example.test
// whose servers are scripted on loopback.

#include "app/tools/zone/ZoneTestSupport.h"
#include "tools/zone/ZoneQueries.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel::app::zone::zonetest {

struct ZoneLine
{
    std::string label;
    std::string text;
    zonechecks::ZoneFinding::Tone tone = zonechecks::ZoneFinding::Tone::neutral;
    friend bool operator==(const ZoneLine&, const ZoneLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ZoneLine& l)
    {
        return out << l.label << " | " << l.text << " | " << zonechecks::findingRawValue(l.tone);
    }
};

inline std::vector<ZoneLine> zoneLines(const std::vector<zonechecks::ZoneFinding>& findings)
{
    std::vector<ZoneLine> out;
    for (const auto& f : findings)
        out.push_back({ f.label, f.text, f.tone });
    return out;
}

// A context for example.test whose nameservers are ns1 (127.0.0.2) and ns2 (127.0.0.3), asking
// the resolver at 127.0.0.9, all on `port`.
inline ZoneQueries::Context zoneContext(std::uint16_t port,
    std::vector<dnsanalysis::ZoneDelegation::Nameserver> servers
    = { { name("ns1.example.test"), { "127.0.0.2" } }, { name("ns2.example.test"), { "127.0.0.3" } } })
{
    ZoneQueries::Context c;
    c.name = name("www.example.test");
    c.zone = name("example.test");
    c.delegation = { c.zone, std::move(servers), std::nullopt };
    c.client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
    c.via = { dns::Resolver::UDP { zoneResolver, port } };
    // Answers must beat it on a loaded machine; the cases with a silent server wait it out.
    c.options = ZoneQueries::queryOptions(2);
    c.resolverName = "Loopback";
    c.nameserverPort = port;
    return c;
}

} // namespace vantrel::app::zone::zonetest
