#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::protocol {

// The plain-text protocols whose STARTTLS dialogue can precede a TLS handshake.
enum class STARTTLSProtocol { smtp, lmtp, imap, pop3, ftp, nntp, xmpp, irc, sieve };

inline constexpr std::array<STARTTLSProtocol, 9> allSTARTTLSProtocols = {
    STARTTLSProtocol::smtp, STARTTLSProtocol::lmtp, STARTTLSProtocol::imap,
    STARTTLSProtocol::pop3, STARTTLSProtocol::ftp,  STARTTLSProtocol::nntp,
    STARTTLSProtocol::xmpp, STARTTLSProtocol::irc,  STARTTLSProtocol::sieve,
};

std::string_view rawValue(STARTTLSProtocol protocol);
std::optional<STARTTLSProtocol> fromRawValue(std::string_view text, coding::Tag<STARTTLSProtocol>);
std::string_view id(STARTTLSProtocol protocol);
std::string_view displayName(STARTTLSProtocol protocol);
// The port a user most likely means for the protocol (587, message submission, for SMTP).
std::uint16_t usualPort(STARTTLSProtocol protocol);

// A server as the user typed it: host, port and STARTTLS protocol, separated.
struct ServerAddress
{
    struct SchemeDefault
    {
        std::uint16_t port = 0;
        std::optional<STARTTLSProtocol> starttls;
        friend bool operator==(const SchemeDefault&, const SchemeDefault&) = default;
    };

    std::string host; // lower case; an IPv6 literal without brackets
    std::optional<std::uint16_t> port;
    std::optional<STARTTLSProtocol> starttls;

    // Accepts a host, host:port, [IPv6]:port, a bare IPv6 address, user@host and URLs of the known
    // schemes; none when the text is not a usable server address.
    static std::optional<ServerAddress> parse(std::string_view text);
    // True when the text is an address form rather than a plain name.
    static bool looksLikeAddress(std::string_view text);
    // Lower-case scheme name to its port and protocol; built once, never changed.
    static const std::map<std::string, SchemeDefault, std::less<>>& schemes();

    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

} // namespace vantrel::protocol
