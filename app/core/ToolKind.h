#pragma once

#include "coding/Coding.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The tools of every window. The raw value is the tool's identifier; the sidebar order and every
// other fact of a tool come from its row below.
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

namespace toolfacts {

struct ToolFacts
{
    ToolKind tool;
    std::string_view id;
    std::string_view title;
    std::string_view subtitle;
    std::string_view symbol;
    ToolSection section;
    std::string_view saveTitle;
    std::string_view reportBaseName;
    std::string_view startCommand;
    std::string_view helpPage;
};

inline constexpr std::string_view saveCertificate = "Save Certificate\u2026";
inline constexpr std::string_view save = "Save\u2026";

// One row per tool, in sidebar order: adding a tool is its enumerator and its row here.
inline constexpr ToolFacts toolTable[] = {
    {ToolKind::server, "server", "Server", "Check a server's TLS certificate", "network", ToolSection::remote,
     saveCertificate, "server TLS report", "connect", "server"},
    {ToolKind::serverAdvanced, "serverAdvanced", "Server (advanced)",
     "Check a server at another address, against your own CA, or without SNI", "network.badge.shield.half.filled",
     ToolSection::remote, saveCertificate, "server TLS report", "connect", "server-advanced"},
    {ToolKind::clientAuth, "clientAuth", "Client Auth",
     "Mutual TLS: does the server ask for and accept your client certificate?", "person.badge.key.fill",
     ToolSection::remote, saveCertificate, "server TLS report", "connect", "client-auth"},
    {ToolKind::revocation, "revocation", "Revocation",
     "Ask the OCSP responder (and the CRL) whether a certificate is revoked", "checkmark.shield",
     ToolSection::remote, save, "certificate revocation report", "", "revocation"},
    {ToolKind::inspect, "inspect", "Inspect", "Read certificates, keys and requests", "doc.text.magnifyingglass",
     ToolSection::local, "Save as PEM\u2026", "certificate report", "", "inspect"},
    {ToolKind::match, "match", "Match", "Do a certificate, key and request belong together?", "checkmark.seal",
     ToolSection::local, save, "match report", "", "match"},
    {ToolKind::chain, "chain", "Chain", "Build the certificate chain step by step", "link", ToolSection::local,
     "Save Chain\u2026", "certificate chain report", "", "chain"},
    {ToolKind::convert, "convert", "Convert", "PEM, DER and PKCS#12", "arrow.left.arrow.right", ToolSection::local,
     "Save Converted Files\u2026", "conversion", "", "convert"},
    {ToolKind::base64, "base64", "Base64", "Encode a file or text as base64, or decode base64 back", "textformat.abc",
     ToolSection::utilities, "Save Base64\u2026", "Pasted text base64", "", "base64"},
    {ToolKind::checksum, "checksum", "Checksum",
     "MD5, SHA-1 and SHA-2 of a file or text, checked against a pasted hash", "number", ToolSection::utilities,
     "Save Checksums\u2026", "Pasted text checksums", "", "checksum"},
    {ToolKind::random, "random", "Random", "Random hex, base64 and passwords", "dice", ToolSection::utilities, save,
     "random", "", "random"},
    {ToolKind::dnsLookup, "dnsLookup", "Lookup", "Ask a resolver for a name's records", "globe", ToolSection::dns,
     save, "dns A lookup", "lookUp", "dns-lookup"},
    {ToolKind::dnsLookupAdvanced, "dnsLookupAdvanced", "Lookup (advanced)",
     "Lookup with transport, DNSSEC, EDNS, class, the authoritative servers and the raw message",
     "globe.badge.chevron.backward", ToolSection::dns, save, "dns A lookup", "lookUp", "dns-lookup-advanced"},
    {ToolKind::dnsPropagation, "dnsPropagation", "Propagation",
     "Ask resolvers around the world whether a change has propagated", "antenna.radiowaves.left.and.right",
     ToolSection::dns, save, "dns A propagation", "checkPropagation", "dns-propagation"},
    {ToolKind::dnsZone, "dnsZone", "Zone",
     "One domain, one click: delegation, serials, DNSSEC, mail and web records", "checklist", ToolSection::dns, save,
     "dns zone report", "checkZone", "dns-zone"},
};

} // namespace toolfacts

// In sidebar order, as the rows above.
inline constexpr auto allToolKinds = [] {
    std::array<ToolKind, std::size(toolfacts::toolTable)> out {};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = toolfacts::toolTable[i].tool;
    return out;
}();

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
