#include "tools/dns/DNSTools.h"

#include "tools/propagation/DNSPropagationState.h"

namespace vantrel::app {

ToolRow dnsPropagationToolRow()
{
    return propagationToolRow();
}

ToolRow dnsZoneToolRow()
{
    return { ToolKind::dnsZone,
        [](const AppServices& services) { return std::make_unique<DNSZoneState>(services); },
        dnsSessionCoding<DNSWindowState::Zone>([](const DNSWindowState& dns) { return dns.zone; },
            [](const DNSWindowState::Zone& v, DNSWindowState& dns) { dns.zone = v; }),
        {} };
}

} // namespace vantrel::app
