#include "core/CustomResolverCheck.h"

#include "dns/DNSName.h"
#include "dns/Resolver.h"
#include "protocol/PortNumber.h"
#include "basics/TextRules.h"

#include <algorithm>
#include <cctype>

namespace vantrel::app {

namespace {

std::string curlyQuoted(std::string_view text)
{
    return "\u201C" + std::string(text) + "\u201D";
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A port written into the address: 1...65535.
std::optional<std::string> embeddedPortProblem(std::string_view port)
{
    const auto parsed = parsePortText(port);
    if (!parsed || *parsed == 0)
        return "The port after the address must be a number from 1 to 65535, not " + curlyQuoted(port) + ".";
    return std::nullopt;
}

std::optional<std::string> hostProblem(const std::string& host)
{
    if (host.empty())
        return "Enter the address before the port.";
    if (dns::DNSName::isAddress(host))
        return std::nullopt;
    // Digits and dots only can be nothing but an IPv4 address.
    if (std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }))
        return curlyQuoted(host) + " is not a valid IPv4 address.";
    for (unsigned char c : host) {
        if (c < 0x80 && !std::isalnum(c) && c != '-' && c != '.' && c != '_')
            return curlyQuoted(host) + " is not a valid host name: it holds "
                + curlyQuoted(std::string(1, char(c))) + ".";
    }
    auto name = dns::DNSName::parse(host);
    if (!name.ok())
        return name.error().message;
    return std::nullopt;
}

} // namespace

std::optional<std::uint16_t> parsePortText(std::string_view text)
{
    return protocol::parsePortNumber(text::trimmingASCIIWhitespace(text));
}

std::string portTextProblem(std::string_view text)
{
    return curlyQuoted(std::string(text::trimmingASCIIWhitespace(text)))
           + " is not a port: enter a number from 0 to 65535.";
}

std::optional<std::string> portProblem(std::uint16_t port)
{
    if (port == 0)
        return std::string("Port 0 cannot be asked: enter a port from 1 to 65535.");
    return std::nullopt;
}

std::optional<std::string> addressProblem(std::string_view address)
{
    const std::string text = std::string(text::trimmingASCIIWhitespace(address));
    if (text.empty())
        return std::string("Enter an IP address, an IPv6 address in brackets, or a host name.");

    const std::string lower = lowercased(text);
    if (lower.starts_with("https://")) {
        const auto url = dns::URL::parse(text);
        if (!url || !url->host())
            return curlyQuoted(text) + " is not a valid HTTPS address.";
        return std::nullopt;
    }
    if (text.find("://") != std::string::npos)
        return curlyQuoted(text) + " cannot be asked: only https:// addresses are used, for DNS over HTTPS.";

    if (text.starts_with("[")) {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return curlyQuoted(text) + " lacks the closing bracket after the IPv6 address.";
        const std::string inside = text.substr(1, close - 1);
        if (!dns::DNSName::isAddress(inside) || inside.find(':') == std::string::npos)
            return curlyQuoted(inside) + " in brackets is not a valid IPv6 address.";
        const std::string_view after = std::string_view(text).substr(close + 1);
        if (after.empty())
            return std::nullopt;
        if (!after.starts_with(":"))
            return curlyQuoted(text) + " has text after the bracket that is not a port.";
        return embeddedPortProblem(after.substr(1));
    }

    const auto colons = std::count(text.begin(), text.end(), ':');
    if (colons > 1) {
        if (dns::DNSName::isAddress(text))
            return std::nullopt;
        return curlyQuoted(text)
            + " is not a valid IPv6 address. An IPv6 address with a port goes in brackets, like "
              "[2001:db8::1]:5353.";
    }
    if (colons == 1) {
        const auto colon = text.find(':');
        if (auto problem = embeddedPortProblem(std::string_view(text).substr(colon + 1)))
            return problem;
        return hostProblem(text.substr(0, colon));
    }
    return hostProblem(text);
}

} // namespace vantrel::app
