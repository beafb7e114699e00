/*
 * Table-driven checks of how a custom resolver's address and port text are judged and what the
 * user is told. Each row goes through one function and is compared with the exact result, so a
 * change of wording in the code under test has to be made here too. An empty optional means "no
 * problem" from the functions that return a message, but "not a port" from the one that parses.
 * The port field is judged in two stages, first whether the text is a number in range and then
 * whether that port can be asked.
 */
#include "core/CustomResolverCheck.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

TEST(CustomResolverCheck, AddressProblems)
{
    // Comparing the optionals checks both whether there is a message and its full text. The
    // address is a std::string because the long label row builds its text at run time.
    struct Case
    {
        const char* name;
        std::string address;
        std::optional<std::string> problem;
    };
    // The IPv6 row with no brackets writes eight groups (2001, db8, 53, 5353, 1, 2, 3, 4), so the
    // double colon has no group left to stand for and the address fails. A shorter text such as
    // 2001:db8::53:5353 would parse as a plain address ending in 5353, which is why the message
    // asks for brackets around an address with a port.
    const std::vector<Case> cases = {
        { "IPv4", "192.0.2.53", std::nullopt },
        { "IPv4 with port", "192.0.2.53:5353", std::nullopt },
        { "spaces around", "  192.0.2.53 ", std::nullopt },
        { "bare IPv6", "2001:db8::53", std::nullopt },
        { "bracketed IPv6", "[2001:db8::53]", std::nullopt },
        { "bracketed IPv6 with port", "[2001:db8::53]:5353", std::nullopt },
        { "host name", "resolver.example.net", std::nullopt },
        { "host name with port", "resolver.example.net:853", std::nullopt },
        { "HTTPS URL", "https://dns.example/dns-query", std::nullopt },
        { "HTTPS URL in capitals", "HTTPS://dns.example/dns-query", std::nullopt },
        { "empty", "", "Enter an IP address, an IPv6 address in brackets, or a host name." },
        { "spaces only", "   ", "Enter an IP address, an IPv6 address in brackets, or a host name." },
        { "IPv4 out of range", "192.0.2.256", "\u201C192.0.2.256\u201D is not a valid IPv4 address." },
        { "IPv4 too short", "192.0.2", "\u201C192.0.2\u201D is not a valid IPv4 address." },
        { "port not a number", "192.0.2.53:dns",
            "The port after the address must be a number from 1 to 65535, not \u201Cdns\u201D." },
        { "port too large", "resolver.example:70000",
            "The port after the address must be a number from 1 to 65535, not \u201C70000\u201D." },
        { "port zero", "resolver.example:0",
            "The port after the address must be a number from 1 to 65535, not \u201C0\u201D." },
        { "no host before the port", ":53", "Enter the address before the port." },
        { "bad IPv6", "2001:db8::zz",
            "\u201C2001:db8::zz\u201D is not a valid IPv6 address. An IPv6 address with a port goes in "
            "brackets, "
            "like [2001:db8::1]:5353." },
        { "IPv6 and port without brackets", "2001:db8::53:5353:1:2:3:4",
            "\u201C2001:db8::53:5353:1:2:3:4\u201D is not a valid IPv6 address. An IPv6 address with a port "
            "goes in "
            "brackets, like [2001:db8::1]:5353." },
        { "unclosed bracket", "[2001:db8::53",
            "\u201C[2001:db8::53\u201D lacks the closing bracket after the IPv6 address." },
        { "IPv4 in brackets", "[192.0.2.1]",
            "\u201C192.0.2.1\u201D in brackets is not a valid IPv6 address." },
        { "bad port after bracket", "[2001:db8::53]:x",
            "The port after the address must be a number from 1 to 65535, not \u201Cx\u201D." },
        { "text after bracket", "[2001:db8::53]x",
            "\u201C[2001:db8::53]x\u201D has text after the bracket that is not a port." },
        { "two dots", "resolver..example",
            "\u201Cresolver..example\u201D has an empty label (two dots in a row)." },
        { "space in host name", "my resolver",
            "\u201Cmy resolver\u201D is not a valid host name: it holds \u201C \u201D." },
        { "long label", std::string(64, 'a') + ".example",
            "The label \u201C" + std::string(64, 'a') + "\u201D is longer than 63 bytes." },
        { "HTTPS without host", "https://", "\u201Chttps://\u201D is not a valid HTTPS address." },
        { "HTTPS with a space", "https://dns example/q",
            "\u201Chttps://dns example/q\u201D is not a valid HTTPS address." },
        { "another scheme", "tls://dns.example",
            "\u201Ctls://dns.example\u201D cannot be asked: only https:// addresses are used, for DNS over "
            "HTTPS." },
    };
    for (const Case& c : cases) {
        // Every row shares one EXPECT line, so the trace is what names the failing row, and the
        // loop still goes on to the rows after it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addressProblem(c.address), c.problem);
    }
}

TEST(CustomResolverCheck, PortFieldText)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<std::uint16_t> port;
    };
    // Zero is a parsed value here, distinct from nullopt. 65535 and 65536 sit on either side of
    // the largest 16-bit value, and "0000053" gives 53, so the range is judged by value and not by
    // the number of digits.
    const std::vector<Case> cases = {
        { "zero", "0", 0 },
        { "usual", "53", 53 },
        { "spaces", " 5353 ", 5353 },
        { "highest", "65535", 65535 },
        { "too large", "65536", std::nullopt },
        { "leading zeros", "0000053", 53 },
        { "negative", "-1", std::nullopt },
        { "text", "dns", std::nullopt },
        { "empty", "", std::nullopt },
        { "fraction", "53.5", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePortText(c.text), c.port);
    }
    // The message quotes the text without its outer spaces. Its range starts at 0 because it
    // speaks only of parsing; port 0 passes that stage and is refused by portProblem, whose range
    // starts at 1.
    EXPECT_EQ(portTextProblem(" dns "), "\u201Cdns\u201D is not a port: enter a number from 0 to 65535.");
    EXPECT_EQ(portProblem(0), "Port 0 cannot be asked: enter a port from 1 to 65535.");
    EXPECT_EQ(portProblem(53), std::nullopt);
}

} // namespace
} // namespace vantrel::app
