#include "core/ToolKind.h"

#include <cstddef>

namespace vantrel::app {

namespace {

using toolfacts::ToolFacts;
using toolfacts::toolTable;
using toolfacts::SectionFacts;
using toolfacts::sectionTable;

// Rows sit in declaration order, so a row is found by its value.
template <class Row, std::size_t N, class Value>
constexpr bool inDeclarationOrder(const Row (&rows)[N], Value Row::*key)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].*key) != i)
            return false;
    }
    return true;
}
static_assert(inDeclarationOrder(toolTable, &ToolFacts::tool), "one row per tool, in declaration order");
static_assert(inDeclarationOrder(sectionTable, &SectionFacts::section),
    "one row per section, in declaration order");

const ToolFacts& row(ToolKind tool)
{
    return toolTable[static_cast<std::size_t>(tool)];
}

const SectionFacts& sectionRow(ToolSection section)
{
    return sectionTable[static_cast<std::size_t>(section)];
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
    const auto p = static_cast<std::size_t>(tool);
    if (p < shortcutKeys.size())
        return shortcutKeys[p];
    return std::nullopt;
}

std::string_view rawValue(ToolSection section)
{
    return sectionRow(section).id;
}

std::optional<ToolSection> fromRawValue(std::string_view text, coding::Tag<ToolSection>)
{
    return coding::caseWithRawValue(text, allToolSections);
}

std::string_view header(ToolSection section)
{
    return sectionRow(section).header;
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
