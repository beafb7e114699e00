#pragma once

#include "coding/Coding.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The fifteen tools of every window, in sidebar order. The raw value is the tool's identifier.
enum class ToolKind {
    server,
    serverAdvanced,
    clientAuth,
    revocation,
    inspect,
    match,
    chain,
    convert,
    base64,
    checksum,
    random,
    dnsLookup,
    dnsLookupAdvanced,
    dnsPropagation,
    dnsZone,
};

enum class ToolSection { remote, local, utilities, dns };

inline constexpr std::array<ToolKind, 15> allToolKinds = {
    ToolKind::server,         ToolKind::serverAdvanced, ToolKind::clientAuth, ToolKind::revocation,
    ToolKind::inspect,        ToolKind::match,          ToolKind::chain,      ToolKind::convert,
    ToolKind::base64,         ToolKind::checksum,       ToolKind::random,     ToolKind::dnsLookup,
    ToolKind::dnsLookupAdvanced, ToolKind::dnsPropagation, ToolKind::dnsZone,
};

inline constexpr std::array<ToolSection, 4> allToolSections = {ToolSection::remote, ToolSection::local,
                                                               ToolSection::utilities, ToolSection::dns};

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
