/*
 * Turns typed text into a choice of DNS server, checks URLs and reads verdicts out of a finished
 * query. Resolver::address trims the input, then wraps a parsed URL for DNS over HTTPS or splits
 * off a host and port for the other transports. URL::parse, host and port share splitURL, which
 * hands back views into the text it was given. The DNSQueryResult methods derive their answer from
 * the stored message and fields on each call and cache nothing. The hashes mix the fields that
 * equality compares, and a URL read from JSON passes the same parser as a typed one.
 */
#include "dns/Resolver.h"

#include "dns/HashCombine.h"
#include "dns/UnicodeText.h"
#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "basics/UriCharacters.h"
#include "protocol/PortNumber.h"

#include <algorithm>
#include <cctype>

namespace vantrel::dns {

namespace {

using uri::isAlpha;
using uri::isDigit;
using uri::isHex;

// RFC 3986 section 2: unreserved, sub-delims and the gen-delims other than the brackets, which
// only enclose an IPv6 host.
bool isURLCharacter(char c)
{
    return uri::isUnreserved(c) || uri::isSubDelim(c) || std::string_view(":/?#@").find(c) != std::string_view::npos;
}

// Checks characters and percent escapes of a URL part without brackets.
bool isValidPart(std::string_view part)
{
    // A '%' must be followed by two hex digits, and the loop then steps over all three characters.
    // For "%4" the bound gives 0 + 2 >= 2, so the cut-off escape is refused before either digit is
    // read.
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '%') {
            if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!isURLCharacter(c))
            return false;
    }
    return true;
}

// The views point into the text given to splitURL, so they are valid only while that text lives.
struct URLParts
{
    std::string_view host; // without brackets
    // Unset both when there is no port and when the colon has nothing after it.
    std::optional<std::string_view> portText;
    bool hasAuthority = false;
};

// Checks and splits in one pass, giving none at the first rule that fails. Text without "//" after
// the scheme is still accepted, with hasAuthority false and an empty host.
std::optional<URLParts> splitURL(std::string_view text)
{
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), RFC 3986 section 3.1
    auto colon = text.find(':');
    // An empty text has no colon, so the first test ends the condition before text[0] is read.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    std::string_view rest = text.substr(colon + 1);
    URLParts parts;
    if (rest.starts_with("//")) {
        parts.hasAuthority = true;
        rest.remove_prefix(2);
        // The authority ends at the first '/', '?' or '#'. The tail keeps that delimiter and is
        // checked as a whole; path, query and fragment are not told apart.
        auto stop = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, stop);
        std::string_view tail = stop == std::string_view::npos ? std::string_view{} : rest.substr(stop);
        if (!isValidPart(tail))
            return std::nullopt;
        // User information ends at the last '@'. It is checked for characters and then dropped, so
        // it never becomes part of the host.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!isValidPart(authority.substr(0, at)))
                return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view afterHost;
        // The bracketed form comes first because the colons inside an IPv6 address must not be
        // taken for the port separator. In "[::1]:443" the bracket closes at index 4, so the host
        // is the three characters "::1" and ":443" remains.
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            parts.host = authority.substr(1, close - 1);
            // The letters and marks beyond hex digits admit a zone such as "fe80::1%eth0". A '%'
            // needs no hex digits after it here, and only the characters are checked, not the
            // shape of the address.
            for (char c : parts.host) {
                if (!isHex(c) && c != ':' && c != '.' && c != '%' && !isAlpha(c) && c != '-' && c != '_'
                    && c != '~')
                    return std::nullopt;
            }
            afterHost = authority.substr(close + 1);
            // Only a port may follow the closing bracket, so "[::1]x" is refused.
            if (!afterHost.empty() && afterHost.front() != ':')
                return std::nullopt;
        } else {
            // Splits at the first colon, so any further colon lands in the port text and fails the
            // digit check. An IPv6 address without brackets is refused that way.
            auto portColon = authority.find(':');
            parts.host = authority.substr(0, portColon);
            afterHost = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
            if (parts.host.find(':') != std::string_view::npos || !isValidPart(parts.host))
                return std::nullopt;
        }
        // In both branches afterHost is empty or begins with the colon, which is what makes
        // substr(1) the bare port.
        if (!afterHost.empty()) {
            std::string_view port = afterHost.substr(1);
            if (!std::all_of(port.begin(), port.end(), isDigit))
                return std::nullopt;
            if (!port.empty()) {
                if (!protocol::parsePortNumber(port))
                    return std::nullopt;
                parts.portText = port;
            }
        }
    } else if (!isValidPart(rest)) {
        return std::nullopt;
    }
    return parts;
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Each row gives the enumerator, its raw text and the title shown to people. A new transport needs
// a row here, since title looks it up by value.
constexpr coding::CaseTitle<DNSTransport> transportRows[] = {
    {DNSTransport::udp, "udp", "UDP"},
    {DNSTransport::tcp, "tcp", "TCP"},
    {DNSTransport::dot, "dot", "DNS over TLS"},
    {DNSTransport::doh, "doh", "DNS over HTTPS"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(DNSTransport, transportRows)

std::string_view title(DNSTransport transport)
{
    return coding::rowOf(transportRows, transport).title;
}

// Uses splitURL only as a check and stores the text unchanged. Nothing is normalized, so two URLs
// that differ in letter case compare as different.
std::optional<URL> URL::parse(std::string_view text)
{
    if (!splitURL(text))
        return std::nullopt;
    return URL{std::string(text)};
}

std::optional<std::string> URL::host() const
{
    // Splits again because only the text is stored. The views point into absoluteString, so the
    // host is copied before it is returned.
    auto parts = splitURL(absoluteString);
    if (!parts || !parts->hasAuthority || parts->host.empty())
        return std::nullopt;
    return std::string(parts->host);
}

std::optional<std::uint16_t> URL::port() const
{
    auto parts = splitURL(absoluteString);
    if (!parts || !parts->portText)
        return std::nullopt;
    return protocol::parsePortNumber(*parts->portText);
}

// Only 53 is left out, whatever the transport: a DNS over TLS server on its usual port shows as
// "ns.example:853".
std::string serverText(std::string_view host, std::uint16_t port)
{
    std::string text = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    if (port != 53)
        text += ":" + std::to_string(port);
    return text;
}

Resolver Resolver::address(std::string_view input, std::uint16_t defaultPort, DNSTransport transport)
{
    const std::string text = unicode::trimmedWhitespaceAndNewlines(input);

    // An HTTPS URL decides the transport by itself, whatever the caller passed. Lowercasing serves
    // the comparison only; the URL keeps the case typed. The local variable does not hide the
    // namespace of the same name, as lookup before "::" ignores variables.
    if (text::asciiLowercased(text).starts_with("https://")) {
        if (auto url = URL::parse(text))
            return DoH{*url};
    }
    if (transport == DNSTransport::doh) {
        // A host without a path is asked at /dns-query, the path of RFC 8484's examples that DoH
        // servers answer at (and kdig's default); "/" is a 404 on them.
        const bool bareIPv6 = std::count(text.begin(), text.end(), ':') > 1 && !text.starts_with("[");
        std::string url = "https://" + (bareIPv6 ? "[" + text + "]" : text);
        if (text.find_first_of("/?#") == std::string::npos)
            url += "/dns-query";
        if (auto parsed = URL::parse(url))
            return DoH{*parsed};
    }

    std::string host;
    std::uint16_t port = defaultPort;
    // The host is stored without brackets; serverText puts them back for display. A port that does
    // not parse falls back to defaultPort.
    if (text.starts_with("[") && text.find(']') != std::string::npos) {
        auto close = text.find(']');
        host = text.substr(1, close - 1);
        std::string_view after = std::string_view(text).substr(close + 1);
        if (after.starts_with(":"))
            port = protocol::parsePortNumber(after.substr(1)).value_or(defaultPort);
    } else {
        // One colon may separate a port, while two or more mean a bare IPv6 address that is kept
        // whole. "ns.example:5353" gives port 5353; if the part after a single colon is no port,
        // the entire text stays the host.
        auto colons = std::count(text.begin(), text.end(), ':');
        host = text;
        if (colons == 1) {
            auto colon = text.find(':');
            if (auto parsed = protocol::parsePortNumber(std::string_view(text).substr(colon + 1))) {
                host = text.substr(0, colon);
                port = *parsed;
            }
        }
    }

    switch (transport) {
    case DNSTransport::dot:
        // A typed 53 and a default of 53 look the same by now, so both become 853. With another
        // default, say 5353, a typed ":53" stays 53.
        if (port == 53 && defaultPort == 53)
            port = 853;
        return DoT{host, port, std::nullopt};
    case DNSTransport::tcp:
        return TCP{host, port};
    case DNSTransport::udp:
    case DNSTransport::doh:
        break;
    }
    return UDP{host, port};
}

std::string Resolver::displayText() const
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            // System has neither host nor port, so it must be handled before the branches that
            // read them. The last branch serves DoH alone, and a new alternative without a url
            // would not compile there.
            if constexpr (std::is_same_v<C, System>)
                return "System";
            else if constexpr (std::is_same_v<C, UDP>)
                return serverText(c.host, c.port);
            else if constexpr (std::is_same_v<C, TCP>)
                return serverText(c.host, c.port) + " (TCP)";
            else if constexpr (std::is_same_v<C, DoT>)
                return serverText(c.host, c.port) + " (TLS)";
            else
                return c.url.absoluteString;
        },
        value);
}

// The case numbers are positions in Resolver::Value: System 0, UDP 1, TCP 2, DoT 3, DoH 4.
// Reordering the variant changes the result without a compile error. System falls to the default
// because it is asked over UDP.
DNSTransport Resolver::transport() const
{
    switch (value.index()) {
    case 2:
        return DNSTransport::tcp;
    case 3:
        return DNSTransport::dot;
    case 4:
        return DNSTransport::doh;
    default:
        return DNSTransport::udp;
    }
}

// None for the system resolver, and also for a DoH URL that has no host.
std::optional<std::string> Resolver::host() const
{
    if (auto c = as<UDP>())
        return c->host;
    if (auto c = as<TCP>())
        return c->host;
    if (auto c = as<DoT>())
        return c->host;
    if (auto c = as<DoH>())
        return c->url.host();
    return std::nullopt;
}

// Shows the address that answered, not the name in host, and unlike serverText prints port 53 too.
std::string AnsweringServer::text() const
{
    std::string shown = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return shown + ":" + std::to_string(port) + " (" + std::string(title(transport)) + ")";
}

namespace {

// The raw text is "unsigned"; the enumerator carries an underscore because the plain word is a C++
// keyword.
constexpr coding::CaseName<DNSSECVerdict> verdictNames[] = {
    {DNSSECVerdict::unsigned_, "unsigned"},
    {DNSSECVerdict::validated, "validated"},
    {DNSSECVerdict::signedNotValidated, "signedNotValidated"},
    {DNSSECVerdict::notRequested, "notRequested"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(DNSSECVerdict, verdictNames)

// ---------------------------------------------------------------------------------------------

DNSRCode DNSQueryResult::rcode() const
{
    // The header holds the low four bits and the OPT record the eight above them. An extended
    // value of 1 with a header code of 0 gives 1 << 4 = 16.
    std::uint16_t code = message.header.rcode.rawValue & 0x0FFF;
    if (message.edns)
        code |= static_cast<std::uint16_t>(message.edns->extendedRCode) << 4;
    return DNSRCode(code);
}

std::string DNSQueryResult::timingText() const
{
    // A count of 1 or less adds nothing, 2 reads "retried once" and 3 reads "3 attempts".
    std::string text = Formatting::milliseconds(elapsedMilliseconds);
    if (udpAttempts == 2)
        text += " \u00B7 retried once";
    else if (udpAttempts >= 3)
        text += " \u00B7 " + std::to_string(udpAttempts) + " attempts";
    if (retriedOverTCP)
        text += " \u00B7 truncated over UDP, fetched over TCP";
    return text;
}

// The order of the tests matters. The AD flag, by which the server says it validated the answer,
// wins even when DNSSEC was not requested; no signature is verified here. Only for a request with
// DNSSEC does the absence of RRSIG records mean unsigned.
DNSSECVerdict DNSQueryResult::dnssecVerdict() const
{
    if (message.header.flags.contains(DNSHeaderFlags::ad))
        return DNSSECVerdict::validated;
    if (!requestedDNSSEC)
        return DNSSECVerdict::notRequested;
    for (const auto* section : {&message.answers, &message.authority, &message.additional}) {
        for (const auto& record : *section) {
            if (record.type == DNSRecordType::rrsig)
                return DNSSECVerdict::signedNotValidated;
        }
    }
    return DNSSECVerdict::unsigned_;
}

std::vector<DNSResourceRecord> DNSQueryResult::answersOfQueriedType() const
{
    // No record carries the type ANY, so comparing types would drop every answer.
    if (question.type == DNSRecordType::any)
        return message.answers;
    std::vector<DNSResourceRecord> records;
    for (const auto& record : message.answers) {
        if (record.type == question.type)
            records.push_back(record);
    }
    return records;
}

// Keeps the order of the message; the records are not linked up by owner and target name.
std::vector<DNSResourceRecord> DNSQueryResult::cnameChain() const
{
    std::vector<DNSResourceRecord> records;
    for (const auto& record : message.answers) {
        if (record.type == DNSRecordType::cname)
            records.push_back(record);
    }
    return records;
}

// A name that exists but lacks the type asked for. An answer holding only CNAME records counts as
// no data for an A question, while NXDOMAIN does not, because its code is not noError.
bool DNSQueryResult::isNoData() const
{
    return rcode() == DNSRCode::noError && answersOfQueriedType().empty();
}

// ---------------------------------------------------------------------------------------------

std::size_t hashValue(const Resolver& resolver)
{
    // Starting from the variant's position keeps UDP and TCP with the same host and port apart.
    std::size_t seed = resolver.value.index();
    std::visit(
        [&seed](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Resolver::DoH>) {
                detail::hashCombine(seed, std::hash<std::string>{}(c.url.absoluteString));
            } else if constexpr (!std::is_same_v<C, Resolver::System>) {
                detail::hashCombine(seed, std::hash<std::string>{}(c.host));
                detail::hashCombine(seed, c.port);
                if constexpr (std::is_same_v<C, Resolver::DoT>) {
                    // Mixing in the presence flag separates an absent server name from an empty
                    // one, which equality also tells apart.
                    detail::hashCombine(seed, c.serverName.has_value());
                    if (c.serverName)
                        detail::hashCombine(seed, std::hash<std::string>{}(*c.serverName));
                }
            }
        },
        resolver.value);
    return seed;
}

std::size_t hashValue(const AnsweringServer& server)
{
    std::size_t seed = 0;
    detail::hashCombine(seed, std::hash<std::string>{}(server.host));
    detail::hashCombine(seed, std::hash<std::string>{}(server.address));
    detail::hashCombine(seed, server.port);
    detail::hashCombine(seed, static_cast<std::size_t>(server.transport));
    return seed;
}

} // namespace vantrel::dns

namespace vantrel::coding {

template <>
Json encode<dns::URL>(const dns::URL& value)
{
    return Json(value.absoluteString);
}

template <>
dns::URL decode<dns::URL>(const Json& json, const std::string& path)
{
    if (!json.is_string())
        failTypeMismatch(path, "a string");
    // Stored text is checked again, so a decoded URL meets the same rules as a typed one. The
    // dereference at the end relies on failDataCorrupted not returning.
    auto url = dns::URL::parse(json.get<std::string>());
    if (!url)
        failDataCorrupted(path, "Invalid URL string.");
    return *url;
}

template <>
Json encode<dns::Resolver>(const dns::Resolver& value)
{
    // The variant does the encoding; the wrapper adds no level of its own to the JSON.
    return encode(value.value);
}

template <>
dns::Resolver decode<dns::Resolver>(const Json& json, const std::string& path)
{
    return dns::Resolver(decode<dns::Resolver::Value>(json, path));
}

} // namespace vantrel::coding
