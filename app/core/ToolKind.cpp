#include "core/ToolKind.h"

#include <cstddef>

namespace vantrel::app {

namespace {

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
};

constexpr std::string_view saveCertificate = "Save Certificate\u2026";
constexpr std::string_view save = "Save\u2026";

// One row per tool, in declaration order.
constexpr std::array<ToolFacts, 15> toolTable = {{
    {ToolKind::server, "server", "Server", "Check a server's TLS certificate", "network", ToolSection::remote,
     saveCertificate, "server TLS report", "connect"},
    {ToolKind::serverAdvanced, "serverAdvanced", "Server (advanced)",
     "Check a server at another address, against your own CA, or without SNI", "network.badge.shield.half.filled",
     ToolSection::remote, saveCertificate, "server TLS report", "connect"},
    {ToolKind::clientAuth, "clientAuth", "Client Auth",
     "Mutual TLS: does the server ask for and accept your client certificate?", "person.badge.key.fill",
     ToolSection::remote, saveCertificate, "server TLS report", "connect"},
    {ToolKind::revocation, "revocation", "Revocation",
     "Ask the OCSP responder (and the CRL) whether a certificate is revoked", "checkmark.shield",
     ToolSection::remote, save, "certificate revocation report", ""},
    {ToolKind::inspect, "inspect", "Inspect", "Read certificates, keys and requests", "doc.text.magnifyingglass",
     ToolSection::local, "Save as PEM\u2026", "certificate report", ""},
    {ToolKind::match, "match", "Match", "Do a certificate, key and request belong together?", "checkmark.seal",
     ToolSection::local, save, "match report", ""},
    {ToolKind::chain, "chain", "Chain", "Build the certificate chain step by step", "link", ToolSection::local,
     "Save Chain\u2026", "certificate chain report", ""},
    {ToolKind::convert, "convert", "Convert", "PEM, DER and PKCS#12", "arrow.left.arrow.right", ToolSection::local,
     "Save Converted Files\u2026", "conversion", ""},
    {ToolKind::base64, "base64", "Base64", "Encode a file or text as base64, or decode base64 back", "textformat.abc",
     ToolSection::utilities, "Save Base64\u2026", "Pasted text base64", ""},
    {ToolKind::checksum, "checksum", "Checksum",
     "MD5, SHA-1 and SHA-2 of a file or text, checked against a pasted hash", "number", ToolSection::utilities,
     "Save Checksums\u2026", "Pasted text checksums", ""},
    {ToolKind::random, "random", "Random", "Random hex, base64 and passwords", "dice", ToolSection::utilities, save,
     "random", ""},
    {ToolKind::dnsLookup, "dnsLookup", "Lookup", "Ask a resolver for a name's records", "globe", ToolSection::dns,
     save, "dns A lookup", "lookUp"},
    {ToolKind::dnsLookupAdvanced, "dnsLookupAdvanced", "Lookup (advanced)",
     "Lookup with transport, DNSSEC, EDNS, class, the authoritative servers and the raw message",
     "globe.badge.chevron.backward", ToolSection::dns, save, "dns A lookup", "lookUp"},
    {ToolKind::dnsPropagation, "dnsPropagation", "Propagation",
     "Ask resolvers around the world whether a change has propagated", "antenna.radiowaves.left.and.right",
     ToolSection::dns, save, "dns A propagation", "checkPropagation"},
    {ToolKind::dnsZone, "dnsZone", "Zone",
     "One domain, one click: delegation, serials, DNSSEC, mail and web records", "checklist", ToolSection::dns, save,
     "dns zone report", "checkZone"},
}};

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
