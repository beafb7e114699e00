#include "tools/dns/DNSTools.h"

namespace vantrel::app {

namespace {

// The part of the "dns" record that one tool keeps. The record exists in an entry when the window
// it came from had one; a tool with inputs to write creates it.
template <class Record>
ToolSessionCoding dnsCoding(
    std::optional<Record> (*read)(const DNSWindowState&), void (*write)(const Record&, DNSWindowState&))
{
    return {
        [read](const WindowState& entry) -> std::optional<ToolInputs> {
            if (!entry.dns)
                return std::nullopt;
            if (auto record = read(*entry.dns))
                return ToolInputs { std::move(*record) };
            return std::nullopt;
        },
        [write](const ToolInputs& inputs, WindowState& entry) {
            const auto* record = std::get_if<Record>(&inputs);
            if (!record)
                return;
            if (!entry.dns)
                entry.dns.emplace();
            write(*record, *entry.dns);
        },
    };
}

} // namespace

ToolRow dnsLookupToolRow(DNSLookupKind kind)
{
    ToolRow row;
    row.makeState
        = [](const AppServices& services) { return std::make_unique<DNSLookupState>(services); };
    if (kind == DNSLookupKind::basic) {
        row.tool = ToolKind::dnsLookup;
        row.session = dnsCoding<DNSWindowState::Lookup>(
            [](const DNSWindowState& dns) { return std::optional(dns.lookup); },
            [](const DNSWindowState::Lookup& v, DNSWindowState& dns) { dns.lookup = v; });
    } else {
        row.tool = ToolKind::dnsLookupAdvanced;
        row.session = dnsCoding<DNSWindowState::Lookup>(
            [](const DNSWindowState& dns) { return std::optional(dns.advanced); },
            [](const DNSWindowState::Lookup& v, DNSWindowState& dns) { dns.advanced = v; });
    }
    return row;
}

ToolRow dnsPropagationToolRow()
{
    return { ToolKind::dnsPropagation,
        [](const AppServices& services) { return std::make_unique<DNSPropagationState>(services); },
        dnsCoding<DNSWindowState::Propagation>(
            [](const DNSWindowState& dns) { return std::optional(dns.propagation); },
            [](const DNSWindowState::Propagation& v, DNSWindowState& dns) { dns.propagation = v; }),
        {} };
}

ToolRow dnsZoneToolRow()
{
    return { ToolKind::dnsZone,
        [](const AppServices& services) { return std::make_unique<DNSZoneState>(services); },
        dnsCoding<DNSWindowState::Zone>([](const DNSWindowState& dns) { return dns.zone; },
            [](const DNSWindowState::Zone& v, DNSWindowState& dns) { dns.zone = v; }),
        {} };
}

} // namespace vantrel::app
