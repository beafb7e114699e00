#include "core/ToolKind.h"

#include <cstddef>

namespace vantrel::app {

namespace {

using toolfacts::sectionTable;
using toolfacts::toolTable;

const toolfacts::ToolFacts& row(ToolKind tool)
{
    return coding::rowOf(toolTable, tool);
}

constexpr std::array<std::string_view, 10> shortcutKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(ToolKind, toolTable)

std::string_view title(ToolKind tool)
{
    return row(tool).title;
}

std::string_view subtitle(ToolKind tool)
{
    return row(tool).subtitle;
}

std::string_view symbol(ToolKind tool)
{
    return row(tool).symbol;
}

ToolSection section(ToolKind tool)
{
    return row(tool).section;
}

std::string_view standardSaveTitle(ToolKind tool)
{
    return row(tool).saveTitle;
}

std::string_view standardReportBaseName(ToolKind tool)
{
    return row(tool).reportBaseName;
}

std::string_view startCommand(ToolKind tool)
{
    return row(tool).startCommand;
}

std::string_view helpPage(ToolKind tool)
{
    return row(tool).helpPage;
}

std::optional<ToolKind> serverMenuTool(ToolKind tool)
{
    if (startCommand(tool) == "connect")
        return tool;
    if (section(tool) == ToolSection::dns)
        return std::nullopt;
    return ToolKind::server;
}

std::optional<std::string_view> shortcut(ToolKind tool)
{
    const auto p = static_cast<std::size_t>(tool);
    if (p < shortcutKeys.size())
        return shortcutKeys[p];
    return std::nullopt;
}

VANTREL_RAW_VALUES_BY_TABLE(ToolSection, sectionTable)

std::string_view header(ToolSection section)
{
    return coding::rowOf(sectionTable, section).header;
}

std::vector<ToolKind> tools(ToolSection section)
{
    std::vector<ToolKind> out;
    for (ToolKind tool : allToolKinds) {
        if (app::section(tool) == section)
            out.push_back(tool);
    }
    return out;
}

} // namespace vantrel::app
