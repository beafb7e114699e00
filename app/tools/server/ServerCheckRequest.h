#pragma once

// How the server tools read their form, without Qt: trimming, the port field, the path, the ALPN
// names offered, and what a Connect asks for.

#include "basics/Bytes.h"
#include "core/WindowState.h"
#include "protocol/TLSProbeRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The three server tools: Server, Server (advanced) and Client Auth.
enum class ServerToolKind { standard, advanced, clientAuth };

std::string serverPortText(std::uint16_t port);

// Client Auth's path trimmed, with a leading "/"; none when blank and for the other kinds.
std::optional<std::string> serverEffectivePath(ServerToolKind kind, const std::optional<std::string>& path);

// The ALPN names a probe offers, most preferred first: none with STARTTLS; "http/1.1" alone when
// a path is requested, since the request is HTTP/1.1; else "h2", "http/1.1".
std::vector<std::string> serverOfferedALPN(bool starttls, bool requestsPath);

// What a Connect is worked out from: the form, what the tool holds and the settings it reads.
struct ServerCheckInputs
{
    ServerToolKind kind = ServerToolKind::standard;
    WindowState::AdvancedServerState form;
    // The client identity's PEM, when Client Auth holds one.
    std::optional<std::string> identityPEM;
    // The trust anchor taken; only Server (advanced) and Client Auth use it.
    std::optional<Bytes> anchorDER;
    // The `connectionTimeout` setting, already clamped.
    double timeoutSeconds = 10;
    bool classicalGroupsOnly = false;
};

// What a Connect asks for.
struct ServerCheck
{
    // Without anchors: the given anchor, else the system's, are added when the probe is sent.
    protocol::TLSProbeRequest probe;
    std::optional<Bytes> anchorDER;
    // Server (advanced) probes the server a second time without a server name.
    bool compareWithoutSNI = false;
    bool checkRevocation = false;

    friend bool operator==(const ServerCheck&, const ServerCheck&) = default;
};

// None while the host is blank or the port is not a number 0–65535.
std::optional<ServerCheck> serverCheck(const ServerCheckInputs& inputs);

} // namespace vantrel::app
