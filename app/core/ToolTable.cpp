#include "core/ToolTable.h"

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
    return { tool, [](const AppServices&) { return std::make_unique<ToolState>(); }, {}, {} };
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

} // namespace vantrel::app
