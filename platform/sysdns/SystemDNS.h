#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::sysdns {

// Servers that answer for some domains only (a VPN's, say).
struct Scope
{
    std::vector<std::string> domains; // never empty
    std::vector<std::string> servers; // never empty

    friend bool operator==(const Scope&, const Scope&) = default;
};

// One reading of this computer's DNS configuration.
struct Snapshot
{
    std::vector<std::string> servers; // in the system's order; may be empty
    std::vector<std::string> searchDomains;
    std::optional<std::string> domainName;
    // resolv.conf has no per-domain servers, so a reading from it has none.
    std::vector<Scope> supplemental;
    std::string source = "none"; // "resolv.conf", or "none" when nothing was read

    // The servers to ask for a name: those of the scope with the longest domain that is the name or
    // lies above it (labels compared without regard to ASCII case; "." holds every name; the first
    // scope among equals), else the global list.
    std::vector<std::string> serversFor(std::string_view name) const;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The nameserver addresses of a resolv.conf text, in file order. Comments start with '#' or ';'.
std::vector<std::string> parseResolvConf(std::string_view text);

// The nameservers, the search list ("search": a later line replaces an earlier one) and the
// domain ("domain", the same) of a resolv.conf text; source "resolv.conf".
Snapshot parseSnapshot(std::string_view text);

// This computer's DNS configuration, read afresh; the empty snapshot (source "none") when the file
// is missing or names no server. When resolv.conf lists only systemd-resolved's stub
// (127.0.0.53), the configuration behind the stub is read from `upstreamPath` instead; the stub
// stays when that file gives no server.
Snapshot current(const std::filesystem::path& resolvConfPath = "/etc/resolv.conf",
                 const std::filesystem::path& upstreamPath = "/run/systemd/resolve/resolv.conf");

// The DNS servers this computer is configured with, in the system's order (current()'s servers).
std::vector<std::string> systemServers(const std::filesystem::path& resolvConfPath = "/etc/resolv.conf",
                                       const std::filesystem::path& upstreamPath = "/run/systemd/resolve/resolv.conf");

} // namespace vantrel::sysdns
