#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::sysdns {

// The nameserver addresses of a resolv.conf text, in file order. Comments start with '#' or ';'.
std::vector<std::string> parseResolvConf(std::string_view text);

// The DNS servers this computer is configured with, in the system's order; empty when none.
// When resolv.conf lists only systemd-resolved's stub (127.0.0.53), the servers behind the stub
// are read from `upstreamPath` instead; the stub stays when that file gives none.
std::vector<std::string> systemServers(const std::filesystem::path& resolvConfPath = "/etc/resolv.conf",
                                       const std::filesystem::path& upstreamPath = "/run/systemd/resolve/resolv.conf");

} // namespace vantrel::sysdns
