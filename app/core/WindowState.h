#pragma once

#include "core/ToolKind.h"
#include "coding/Coding.h"
#include "protocol/ServerAddress.h"

#include <optional>
#include <string>

namespace vantrel::app {

// The inputs of the four DNS tools, as the session file and favourites keep them.
struct DNSWindowState
{
    // Both lookup tools. The writer fills every field; a reader accepts the optional ones absent.
    struct Lookup
    {
        std::string name;
        std::string type;
        std::string resolver; // a resolver choice's storage text
        std::optional<std::string> otherAddress;
        std::optional<std::string> transport; // "udp", "tcp", "dot" or "doh"
        std::optional<std::string> port;
        std::optional<bool> dnssec;
        std::optional<bool> checkingDisabled;
        std::optional<bool> ednsEnabled;
        std::optional<std::int64_t> ednsSize;
        std::optional<bool> recursionDesired;
        std::optional<std::string> dnsClass;
        std::optional<bool> queryAuthoritative;
        std::optional<bool> compareWithSystem;
        std::optional<bool> requestNSID;
        std::optional<bool> trace;
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };

    struct Propagation
    {
        std::string name;
        std::string type;
        std::string expected;
        friend bool operator==(const Propagation&, const Propagation&) = default;
    };

    struct Zone
    {
        std::string name;
        std::string resolver;
        std::optional<std::string> otherAddress;
        std::optional<std::string> dkimSelector;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    Lookup lookup;
    Lookup advanced;
    Propagation propagation;
    std::optional<Zone> zone;
    friend bool operator==(const DNSWindowState&, const DNSWindowState&) = default;
};

void encodeFields(coding::Writer& w, const DNSWindowState::Lookup& v);
DNSWindowState::Lookup decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Lookup>);
void encodeFields(coding::Writer& w, const DNSWindowState::Propagation& v);
DNSWindowState::Propagation decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Propagation>);
void encodeFields(coding::Writer& w, const DNSWindowState::Zone& v);
DNSWindowState::Zone decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Zone>);
void encodeFields(coding::Writer& w, const DNSWindowState& v);
DNSWindowState decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState>);

// One document window as the session file keeps it. Passphrases, client identities, private keys
// and every tool's files and results are never part of it.
struct WindowState
{
    // The outer frame, stored as [[x, y], [width, height]].
    struct Frame
    {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // The inputs of Server (advanced) or Client Auth.
    struct AdvancedServerState
    {
        std::string host;
        std::string port;
        std::string serverName;
        std::optional<protocol::STARTTLSProtocol> starttls;
        std::string connectAddress; // "" for Client Auth
        bool compareWithoutSNI = false; // false for Client Auth
        std::optional<std::string> path; // Client Auth only
        std::optional<bool> checkRevocation;
        friend bool operator==(const AdvancedServerState&, const AdvancedServerState&) = default;
    };

    Frame frame;
    ToolKind tool = ToolKind::server;
    bool sidebarVisible = true;
    bool showRaw = false;
    std::string serverHost;
    std::string serverPort;
    std::string serverName;
    std::optional<protocol::STARTTLSProtocol> starttls;
    std::optional<bool> serverCheckRevocation;
    std::optional<AdvancedServerState> advanced;
    std::optional<AdvancedServerState> clientAuth;
    std::optional<DNSWindowState> dns;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

void encodeFields(coding::Writer& w, const WindowState::AdvancedServerState& v);
WindowState::AdvancedServerState decodeFields(const coding::Reader& r, coding::Tag<WindowState::AdvancedServerState>);
void encodeFields(coding::Writer& w, const WindowState& v);
WindowState decodeFields(const coding::Reader& r, coding::Tag<WindowState>);

} // namespace vantrel::app
