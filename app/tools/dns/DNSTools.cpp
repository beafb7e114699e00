#include "tools/dns/DNSTools.h"

namespace vantrel::app {

ToolRow dnsPropagationToolRow()
{
    return { ToolKind::dnsPropagation,
        [](const AppServices& services) { return std::make_unique<DNSPropagationState>(services); },
        dnsSessionCoding<DNSWindowState::Propagation>(
            [](const DNSWindowState& dns) { return std::optional(dns.propagation); },
            [](const DNSWindowState::Propagation& v, DNSWindowState& dns) { dns.propagation = v; }),
        {} };
}

} // namespace vantrel::app
