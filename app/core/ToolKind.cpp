#include "core/ToolKind.h"

#include <cstddef>

namespace vantrel::app {

namespace {


using toolfacts::ToolFacts;
using toolfacts::toolTable;

// Rows sit in declaration order, so a tool's row is found by its value.
constexpr bool rowsInDeclarationOrder()
{
    for (std::size_t i = 0; i < std::size(toolTable); ++i) {
        if (static_cast<std::size_t>(toolTable[i].tool) != i)
            return false;
    }
    return true;
}
static_assert(rowsInDeclarationOrder(), "one row per tool, in the order the tools are declared");

const ToolFacts& row(ToolKind tool)
{
    return toolTable[static_cast<std::size_t>(tool)];
}

std::size_t position(ToolKind tool)
{
    for (std::size_t i = 0; i < allToolKinds.size(); ++i) {
        if (allToolKinds[i] == tool)
            return i;
    }
    return allToolKinds.size();
}

constexpr std::array<std::string_view, 10> shortcutKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};

} // namespace

std::string_view rawValue(ToolKind tool)
{
    return row(tool).id;
}

std::optional<ToolKind> fromRawValue(std::string_view text, coding::Tag<ToolKind>)
{
    for (const ToolFacts& r : toolTable) {
        if (r.id == text)
            return r.tool;
    }
    return std::nullopt;
}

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
    const std::size_t p = position(tool);
    if (p < shortcutKeys.size())
        return shortcutKeys[p];
    return std::nullopt;
}

std::string_view rawValue(ToolSection section)
{
    switch (section) {
    case ToolSection::remote:
        return "remote";
    case ToolSection::local:
        return "local";
    case ToolSection::utilities:
        return "utilities";
    case ToolSection::dns:
        return "dns";
    }
    return "remote";
}

std::optional<ToolSection> fromRawValue(std::string_view text, coding::Tag<ToolSection>)
{
    return coding::caseWithRawValue(text, allToolSections);
}

std::string_view header(ToolSection section)
{
    switch (section) {
    case ToolSection::remote:
        return "Remote";
    case ToolSection::local:
        return "Local";
    case ToolSection::utilities:
        return "Utilities";
    case ToolSection::dns:
        return "DNS";
    }
    return "Remote";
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
