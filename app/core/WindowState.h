/*
 * Defines the plain values that a window's session entry consists of, and how they map to stored
 * keys. The nested input structs are described by codingFields tables, which pair a key with a
 * member, while WindowState itself has a hand-written encodeFields and decodeFields. Each struct
 * compares by value, member by member. A new input therefore needs both a member and an entry in
 * its table, or, for WindowState, a line in each of the two functions.
 */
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
        // These three are plain strings and so have no unset state, unlike the optional members
        // below, where unset differs from empty or false.
        std::string name;
        std::string type;
        std::string resolver; // a resolver choice's storage text
        std::optional<std::string> otherAddress;
        std::optional<std::string> transport; // "udp", "tcp", "dot" or "doh"
        // Text, not a number, so an empty or half-typed entry can be kept as it is.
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
        // An unset optional and one holding false are unequal, so a Lookup with dnssec unset
        // differs from one with dnssec false.
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };

    // Has no optional members: an input left blank is an empty string.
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
        // Separate from resolver, so the address can be kept whichever choice resolver names.
        std::optional<std::string> otherAddress;
        std::optional<std::string> dkimSelector;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    // lookup and advanced share a type but are stored under separate keys, so the two tools keep
    // independent inputs.
    Lookup lookup;
    Lookup advanced;
    Propagation propagation;
    // Unset means no zone inputs at all, which is not the same as a Zone whose strings are empty.
    std::optional<Zone> zone;
    friend bool operator==(const DNSWindowState&, const DNSWindowState&) = default;
};

// The unnamed tag carries no data; its type alone selects this overload. The strings are the
// stored keys: a member can be renamed freely, but a changed string no longer matches entries
// already written.
constexpr auto codingFields(coding::Tag<DNSWindowState::Lookup>)
{
    return coding::fields(coding::field("name", &DNSWindowState::Lookup::name),
                          coding::field("type", &DNSWindowState::Lookup::type),
                          coding::field("resolver", &DNSWindowState::Lookup::resolver),
                          coding::field("otherAddress", &DNSWindowState::Lookup::otherAddress),
                          coding::field("transport", &DNSWindowState::Lookup::transport),
                          coding::field("port", &DNSWindowState::Lookup::port),
                          coding::field("dnssec", &DNSWindowState::Lookup::dnssec),
                          coding::field("checkingDisabled", &DNSWindowState::Lookup::checkingDisabled),
                          coding::field("ednsEnabled", &DNSWindowState::Lookup::ednsEnabled),
                          coding::field("ednsSize", &DNSWindowState::Lookup::ednsSize),
                          coding::field("recursionDesired", &DNSWindowState::Lookup::recursionDesired),
                          coding::field("dnsClass", &DNSWindowState::Lookup::dnsClass),
                          coding::field("queryAuthoritative", &DNSWindowState::Lookup::queryAuthoritative),
                          coding::field("compareWithSystem", &DNSWindowState::Lookup::compareWithSystem),
                          coding::field("requestNSID", &DNSWindowState::Lookup::requestNSID),
                          coding::field("trace", &DNSWindowState::Lookup::trace));
}

constexpr auto codingFields(coding::Tag<DNSWindowState::Propagation>)
{
    return coding::fields(coding::field("name", &DNSWindowState::Propagation::name),
                          coding::field("type", &DNSWindowState::Propagation::type),
                          coding::field("expected", &DNSWindowState::Propagation::expected));
}

constexpr auto codingFields(coding::Tag<DNSWindowState::Zone>)
{
    return coding::fields(coding::field("name", &DNSWindowState::Zone::name),
                          coding::field("resolver", &DNSWindowState::Zone::resolver),
                          coding::field("otherAddress", &DNSWindowState::Zone::otherAddress),
                          coding::field("dkimSelector", &DNSWindowState::Zone::dkimSelector));
}

// The members are structs with codingFields overloads of their own, so this table lists just the
// outer keys. Both Lookup members use the one Lookup table, so a field added there appears under
// "lookup" and "advanced" alike.
constexpr auto codingFields(coding::Tag<DNSWindowState>)
{
    return coding::fields(coding::field("lookup", &DNSWindowState::lookup),
                          coding::field("advanced", &DNSWindowState::advanced),
                          coding::field("propagation", &DNSWindowState::propagation),
                          coding::field("zone", &DNSWindowState::zone));
}

// One document window as the session file keeps it. Passphrases, client identities, private keys
// and every tool's files and results are never part of it.
struct WindowState
{
    // The outer frame, stored as [[x, y], [width, height]].
    struct Frame
    {
        // In the stored form x and y make up the first pair, width and height the second.
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        // Compares doubles exactly, with no tolerance: a width of 800 and one of 800.5 are
        // different frames.
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // The inputs of Server (advanced) or Client Auth.
    struct AdvancedServerState
    {
        // One struct serves both tools, so the members that apply to just one of them are still
        // present, at the values noted beside them, for the other.
        std::string host;
        std::string port;
        std::string serverName;
        std::optional<protocol::STARTTLSProtocol> starttls;
        std::string connectAddress; // "" for Client Auth
        bool compareWithoutSNI = false; // false for Client Auth
        std::optional<std::string> path; // Client Auth only
        // Three states: unset, false and true. A reader of this value has to decide what unset
        // means for it.
        std::optional<bool> checkRevocation;
        friend bool operator==(const AdvancedServerState&, const AdvancedServerState&) = default;
    };

    // decodeFields fills these members by position, so their order is part of its contract. A
    // member added or moved here must be added or moved there as well; sidebarVisible and showRaw,
    // both bool, could be exchanged without a compile error.
    Frame frame;
    ToolKind tool = ToolKind::server;
    bool sidebarVisible = true;
    bool showRaw = false;
    // These five flat members hold one set of server inputs; advanced and clientAuth below hold
    // two more, each complete in itself.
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

// Covers both the advanced and clientAuth members of WindowState, so a key changed here changes in
// both places.
constexpr auto codingFields(coding::Tag<WindowState::AdvancedServerState>)
{
    return coding::fields(coding::field("host", &WindowState::AdvancedServerState::host),
                          coding::field("port", &WindowState::AdvancedServerState::port),
                          coding::field("serverName", &WindowState::AdvancedServerState::serverName),
                          coding::field("starttls", &WindowState::AdvancedServerState::starttls),
                          coding::field("connectAddress", &WindowState::AdvancedServerState::connectAddress),
                          coding::field("compareWithoutSNI", &WindowState::AdvancedServerState::compareWithoutSNI),
                          coding::field("path", &WindowState::AdvancedServerState::path),
                          coding::field("checkRevocation", &WindowState::AdvancedServerState::checkRevocation));
}

// Hand-written in place of a codingFields table because the stored frame has a different shape
// from struct Frame. The two must change together.
void encodeFields(coding::Writer& w, const WindowState& v);
// The tag parameter is needed because C++ cannot overload on the return type alone.
WindowState decodeFields(const coding::Reader& r, coding::Tag<WindowState>);

} // namespace vantrel::app
