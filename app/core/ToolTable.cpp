#include "core/ToolTable.h"

#include "tools/dns/DNSTools.h"
#include "tools/server/ServerTools.h"

#include <cstddef>

namespace vantrel::app {

namespace {

std::size_t indexOf(ToolKind tool)
{
    return static_cast<std::size_t>(tool);
}

} // namespace

ToolRow blankToolRow(ToolKind tool)
{
    return { tool, [](const AppServices&) { return std::make_unique<ToolState>(); }, {} };
}

ToolTable::ToolTable(const std::vector<ToolRow>& rows)
{
    for (ToolKind tool : allToolKinds)
        m_rows[indexOf(tool)] = blankToolRow(tool);
    for (const ToolRow& r : rows)
        m_rows[indexOf(r.tool)] = r;
}

const ToolRow& ToolTable::row(ToolKind tool) const
{
    return m_rows[indexOf(tool)];
}

const ToolTable& standardToolTable()
{
    static const ToolTable table({
        serverToolRow(ServerState::Kind::standard),
        serverToolRow(ServerState::Kind::advanced),
        serverToolRow(ServerState::Kind::clientAuth),
        blankToolRow(ToolKind::revocation),
        blankToolRow(ToolKind::inspect),
        blankToolRow(ToolKind::match),
        blankToolRow(ToolKind::chain),
        blankToolRow(ToolKind::convert),
        blankToolRow(ToolKind::base64),
        blankToolRow(ToolKind::checksum),
        blankToolRow(ToolKind::random),
        dnsLookupToolRow(DNSLookupKind::basic),
        dnsLookupToolRow(DNSLookupKind::advanced),
        dnsPropagationToolRow(),
        dnsZoneToolRow(),
    });
    return table;
}

} // namespace vantrel::app
