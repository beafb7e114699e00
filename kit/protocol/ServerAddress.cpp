/*
 * Splits typed server text into host, port and STARTTLS protocol. Parsing trims the text, takes
 * off the scheme, cuts the path and user part, separates the port and checks the host, in that
 * order. The scheme table then fills in what was not typed; without a scheme, a typed port alone
 * can suggest the protocol. The protocol table serves the names and usual ports, and the port
 * lookup goes through it too.
 */
#include "protocol/ServerAddress.h"

#include "protocol/PortNumber.h"

#include "basics/TextRules.h"
#include "basics/Utf8.h"
#include "coding/Cases.h"

#include <algorithm>

namespace vantrel::protocol {

namespace {

struct ProtocolRow
{
    STARTTLSProtocol value;
    std::string_view raw;
    std::string_view display;
    std::uint16_t port;
};

// SMTP has 587 here, the submission port, while the "smtp" scheme below stands for 25. Both are
// intended, so a change to one table should not be copied to the other.
constexpr ProtocolRow protocolRows[] = {
    {STARTTLSProtocol::smtp, "smtp", "SMTP", 587},   {STARTTLSProtocol::lmtp, "lmtp", "LMTP", 24},
    {STARTTLSProtocol::imap, "imap", "IMAP", 143},   {STARTTLSProtocol::pop3, "pop3", "POP3", 110},
    {STARTTLSProtocol::ftp, "ftp", "FTP", 21},       {STARTTLSProtocol::nntp, "nntp", "NNTP", 119},
    {STARTTLSProtocol::xmpp, "xmpp", "XMPP", 5222},  {STARTTLSProtocol::irc, "irc", "IRC", 6667},
    {STARTTLSProtocol::sieve, "sieve", "Sieve", 4190},
};

const ProtocolRow& row(STARTTLSProtocol protocol)
{
    return coding::rowOf(protocolRows, protocol);
}

// The host ends up in protocol lines, name lookups and reports: it must be UTF-8 without NUL, C0
// control characters or DEL. A 0xFF byte is not UTF-8 and fails with the rest.
bool isUsableHostText(std::string_view host)
{
    // Steps by whole scalars, so bytes inside a multi-byte character are not tested on their own.
    // An invalid one returns before its length is used.
    for (std::size_t pos = 0; pos < host.size();) {
        const utf8::Scalar scalar = utf8::decodeAt(host, pos);
        if (!scalar.valid || scalar.value < 0x20 || scalar.value == 0x7F)
            return false;
        pos += scalar.length;
    }
    return true;
}

// Guesses the protocol from a port typed without a scheme: 143 gives IMAP, while 443 matches no
// row and gives none, meaning no STARTTLS dialogue.
std::optional<STARTTLSProtocol> protocolForPort(std::uint16_t port)
{
    for (STARTTLSProtocol protocol : allSTARTTLSProtocols) {
        if (usualPort(protocol) == port)
            return protocol;
    }
    // The loop misses 25 because the usual SMTP port is 587.
    if (port == 25)
        return STARTTLSProtocol::smtp;
    return std::nullopt;
}

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(STARTTLSProtocol, protocolRows)

std::string_view id(STARTTLSProtocol protocol)
{
    return rawValue(protocol);
}

std::string_view displayName(STARTTLSProtocol protocol)
{
    return row(protocol).display;
}

std::uint16_t usualPort(STARTTLSProtocol protocol)
{
    return row(protocol).port;
}

const std::map<std::string, ServerAddress::SchemeDefault, std::less<>>& ServerAddress::schemes()
{
    using P = STARTTLSProtocol;
    // Built on the first call and shared afterwards. Keys must be lower case, because parse
    // lower-cases the scheme before looking it up. An empty protocol means no STARTTLS dialogue,
    // and "http", "ws" and "ldap" carry the ports of their TLS forms. The transparent std::less<>
    // lets a string_view be looked up without building a string.
    static const std::map<std::string, SchemeDefault, std::less<>> table = {
        {"https", {443, {}}},         {"http", {443, {}}},         {"wss", {443, {}}},
        {"ws", {443, {}}},            {"smtp", {25, P::smtp}},     {"submission", {587, P::smtp}},
        {"smtps", {465, {}}},         {"lmtp", {24, P::lmtp}},     {"imap", {143, P::imap}},
        {"imaps", {993, {}}},         {"pop3", {110, P::pop3}},    {"pop", {110, P::pop3}},
        {"pop3s", {995, {}}},         {"pops", {995, {}}},         {"ftp", {21, P::ftp}},
        {"ftps", {990, {}}},          {"sftp", {22, {}}},          {"scp", {22, {}}},
        {"nntp", {119, P::nntp}},     {"nntps", {563, {}}},        {"news", {119, P::nntp}},
        {"snews", {563, {}}},         {"xmpp", {5222, P::xmpp}},   {"xmpps", {5223, {}}},
        {"irc", {6667, P::irc}},      {"ircs", {6697, {}}},        {"sieve", {4190, P::sieve}},
        {"ldap", {636, {}}},          {"ldaps", {636, {}}},        {"mqtt", {8883, {}}},
        {"mqtts", {8883, {}}},        {"gopher", {70, {}}},        {"gophers", {70, {}}},
        {"dict", {2628, {}}},         {"telnet", {23, {}}},        {"tftp", {69, {}}},
        {"rtsp", {554, {}}},          {"rtmp", {1935, {}}},        {"rtmps", {443, {}}},
        {"smb", {445, {}}},           {"smbs", {445, {}}},         {"ipfs", {443, {}}},
        {"ipns", {443, {}}},          {"mysql", {3306, {}}},       {"postgres", {5432, {}}},
        {"postgresql", {5432, {}}},
    };
    return table;
}

bool ServerAddress::looksLikeAddress(std::string_view text)
{
    // A bare "example.com" gives false although parse accepts it, while "example.com:25" and "::1"
    // give true.
    return text.find("://") != std::string_view::npos || text.find_first_of("/@:") != std::string_view::npos;
}

std::optional<ServerAddress> ServerAddress::parse(std::string_view input)
{
    const std::string trimmed = text::trimmingWhitespaceAndNewlines(input);
    if (trimmed.empty())
        return std::nullopt;
    // A carriage return is refused with the line feed: the host ends up in protocol lines.
    if (trimmed.find_first_of("\n\r ") != std::string::npos)
        return std::nullopt;

    std::string_view rest = trimmed;
    std::optional<std::string> scheme;
    // The first "://" ends the scheme; a later one belongs to the path or query.
    if (const std::size_t separator = rest.find("://"); separator != std::string_view::npos) {
        std::string name = text::lowercased(rest.substr(0, separator));
        if (name.empty())
            return std::nullopt;
        if (!schemes().contains(name)) {
            // "tool+https" names the https scheme: the longest known suffix wins.
            for (std::size_t drop = 1; drop < name.size(); ++drop) {
                // Dropping from the front tries longer suffixes first: for "tool+https", five
                // characters go and "https" remains. A name with no known suffix stays whole and
                // is refused at the lookup further down.
                if (schemes().contains(std::string_view(name).substr(drop))) {
                    name.erase(0, drop);
                    break;
                }
            }
        }
        scheme = std::move(name);
        rest.remove_prefix(separator + 3);
    }

    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (rest.empty())
        return std::nullopt;

    std::string_view host;
    std::optional<std::uint16_t> port;
    if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:8443" the bracket closes at index 4, so the host is the three characters
        // "::1" and ":8443" is left for the port.
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = parsePortNumber(after.substr(1));
            if (!port)
                return std::nullopt;
        }
    } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        port = parsePortNumber(rest.substr(colon + 1));
        if (!port)
            return std::nullopt;
    } else {
        // Without a colon this is a plain name. With two or more it is taken whole as a bare IPv6
        // address, so "::1:443" has no port.
        host = rest;
    }

    // The empty test has to come first, as front and back need a character. Input such as ":25"
    // ends here.
    if (host.empty() || host.front() == '.' || host.back() == '.')
        return std::nullopt;
    if (!isUsableHostText(host))
        return std::nullopt;

    ServerAddress address{text::lowercased(host), port, std::nullopt};
    if (scheme) {
        const auto entry = schemes().find(*scheme);
        if (entry == schemes().end())
            return std::nullopt;
        if (!address.port)
            address.port = entry->second.port;
        address.starttls = entry->second.starttls;
    } else if (address.port) {
        address.starttls = protocolForPort(*address.port);
    }
    return address;
}

} // namespace vantrel::protocol
