#pragma once

#include "coding/Coding.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The tools of every window, one per line of core/Tools.def, in its order. The raw value is the
// enumerator's name; the sidebar order and every other fact of a tool come from its line.
enum class ToolKind {
#define TOOL(kind, ...) kind,
#include "core/Tools.def"
#undef TOOL
};

enum class ToolSection { remote, local, utilities, dns };

namespace toolfacts {

struct ToolFacts
{
    ToolKind value;
    std::string_view raw;
    std::string_view title;
    std::string_view subtitle;
    std::string_view symbol;
    ToolSection section;
    std::string_view saveTitle;
    std::string_view reportBaseName;
    std::string_view startCommand;
    std::string_view helpPage;
};

// One row per tool, in sidebar order.
inline constexpr ToolFacts toolTable[] = {
#define TOOL(kind, row, view, title, subtitle, symbol, group, save, report, start, help) \
    { ToolKind::kind, #kind, title, subtitle, symbol, ToolSection::group, save, report, start, help },
#include "core/Tools.def"
#undef TOOL
};

struct SectionFacts
{
    ToolSection value;
    std::string_view raw;
    std::string_view header;
};

// In sidebar order.
inline constexpr SectionFacts sectionTable[] = {
    { ToolSection::remote, "remote", "Remote" },
    { ToolSection::local, "local", "Local" },
    { ToolSection::utilities, "utilities", "Utilities" },
    { ToolSection::dns, "dns", "DNS" },
};

// One column of a table, as an array.
template <class Row, std::size_t N, class Value>
constexpr auto column(const Row (&rows)[N], Value Row::*field)
{
    std::array<Value, N> out {};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = rows[i].*field;
    return out;
}

} // namespace toolfacts

// In sidebar order, as the rows above.
inline constexpr auto allToolKinds = toolfacts::column(toolfacts::toolTable, &toolfacts::ToolFacts::value);
inline constexpr auto allToolSections
    = toolfacts::column(toolfacts::sectionTable, &toolfacts::SectionFacts::value);

std::string_view rawValue(ToolKind tool);
// Exact, case-sensitive match of an identifier.
std::optional<ToolKind> fromRawValue(std::string_view text, coding::Tag<ToolKind>);
inline std::optional<ToolKind> toolKindFromId(std::string_view text)
{
    return fromRawValue(text, coding::Tag<ToolKind>{});
}
inline std::string_view id(ToolKind tool) { return rawValue(tool); }
std::string_view title(ToolKind tool);
std::string_view subtitle(ToolKind tool);
// A name from the symbol set the icons are drawn after.
std::string_view symbol(ToolKind tool);
ToolSection section(ToolKind tool);
// The save item's title when the tool's state gives none: "Save Certificate…" (the server tools),
// "Save as PEM…" (Inspect), "Save Chain…", "Save Converted Files…", "Save Base64…",
// "Save Checksums…", and "Save…" for the rest. UTF-8.
std::string_view standardSaveTitle(ToolKind tool);
// Export Report…'s proposed name when the tool's state gives none: the tool's fallback words
// ("server TLS report", "certificate revocation report", ..., "dns zone report").
std::string_view standardReportBaseName(ToolKind tool);
// The menu command that starts the tool's check (Ctrl+Return): "connect" for the server tools,
// "lookUp", "checkPropagation" or "checkZone" for the DNS tools; empty for tools the menus do not
// start.
std::string_view startCommand(ToolKind tool);
// The tool whose state the Server menu's Connect and Cancel work on while `tool` is shown: a tool
// that Connect starts is its own, a DNS tool has none, every other tool works on Server's.
std::optional<ToolKind> serverMenuTool(ToolKind tool);
// The tool's page in the help: its file is "<page>.html" in the Help folder.
std::string_view helpPage(ToolKind tool);
// "1" to "9" for the first nine tools, "0" for the tenth, none for the rest.
std::optional<std::string_view> shortcut(ToolKind tool);

std::string_view rawValue(ToolSection section);
std::optional<ToolSection> fromRawValue(std::string_view text, coding::Tag<ToolSection>);
inline std::string_view id(ToolSection section) { return rawValue(section); }
// The sidebar's header for the section.
std::string_view header(ToolSection section);
// The section's tools in sidebar order.
std::vector<ToolKind> tools(ToolSection section);

} // namespace vantrel::app
