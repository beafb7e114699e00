/*
 * Checks by tables how address texts are split, refused, displayed and resolved against a base.
 * The tests share no state and need no network, since they only call functions on strings.
 * Accepted texts are compared part by part, refused ones by the kind of problem, and resolved
 * references as whole strings. A trace in each table loop names the failing row, so new cases can
 * be added as rows alone.
 */
#include "engine/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::engine {
namespace {

// The scheme is lowered in the result, as the row with HTTP shows, and user info is dropped from
// both the host and the host header.
TEST(Url, SplitsAbsoluteAddresses)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string scheme;
        std::string host;
        // The port in the text, or else the scheme's default: 80 for http and 443 for https. An
        // empty port after the colon counts as none, and ftp without a port gives 0.
        std::uint16_t port;
        // Path and query as sent, or "/" when the path is empty. Valid escapes stay as they are,
        // while other bytes are encoded one by one: a lone "%" becomes "%25" and the two bytes C3
        // A9 become "%C3%A9".
        std::string target;
        // An IPv6 host gets its brackets back here: the text "[::1]" gives the host "::1" and the
        // header "[::1]".
        std::string hostHeader;
    };
    const Case cases[] = {
        {"plain", "http://ca.example/issuer.crt", "http", "ca.example", 80, "/issuer.crt", "ca.example"},
        {"capital scheme", "HTTP://ca.example/x", "http", "ca.example", 80, "/x", "ca.example"},
        {"https default port", "https://ca.example/x", "https", "ca.example", 443, "/x", "ca.example"},
        {"explicit port", "http://127.0.0.1:8080/ocsp", "http", "127.0.0.1", 8080, "/ocsp", "127.0.0.1"},
        {"empty port", "http://ca.example:/x", "http", "ca.example", 80, "/x", "ca.example"},
        {"ipv6 literal", "http://[::1]:8888/a", "http", "::1", 8888, "/a", "[::1]"},
        {"user info", "http://user:pw@ca.example/a", "http", "ca.example", 80, "/a", "ca.example"},
        {"no path", "http://ca.example", "http", "ca.example", 80, "/", "ca.example"},
        {"query without path is not sent", "http://ca.example?x=1", "http", "ca.example", 80, "/", "ca.example"},
        {"path and query", "http://ca.example/a?x=1&y=2", "http", "ca.example", 80, "/a?x=1&y=2", "ca.example"},
        {"fragment never sent", "http://ca.example/a#part", "http", "ca.example", 80, "/a", "ca.example"},
        {"percent escapes kept", "http://ca.example/a%20b/c%2Fd", "http", "ca.example", 80, "/a%20b/c%2Fd",
         "ca.example"},
        {"stray percent encoded", "http://ca.example/100%", "http", "ca.example", 80, "/100%25", "ca.example"},
        {"non-ASCII path encoded", "http://ca.example/\xC3\xA9t\xC3\xA9", "http", "ca.example", 80,
         "/%C3%A9t%C3%A9", "ca.example"},
        {"quote marks encoded", "http://ca.example/a\"<b>", "http", "ca.example", 80, "/a%22%3Cb%3E", "ca.example"},
        {"other scheme still splits", "ftp://files.example/pub", "ftp", "files.example", 0, "/pub", "files.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = parseUrl(c.text);
        // Must be an ASSERT, because the lines below read the parsed value, which exists only on
        // success.
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->effectivePort(), c.port);
        EXPECT_EQ(url->requestTarget(), c.target);
        EXPECT_EQ(url->hostHeader(), c.hostHeader);
    }
}

// The rows also pin which problem is reported: a leading space counts as an unsafe character, not
// as a missing scheme, and a port with letters is not absolute, not out of range.
TEST(Url, RefusesWhatIsNoAbsoluteAddress)
{
    struct Case
    {
        const char* name;
        std::string text;
        UrlProblem expected;
    };
    // Port 65536 is one past the largest, and the twenty-digit port exceeds 64 bits, so the parser
    // may not let it wrap into range. The NUL row passes its length, 21, because a plain literal
    // would end at the zero byte and leave a valid address.
    const Case cases[] = {
        {"no scheme", "ca.example/issuer.crt", UrlProblem::notAbsolute},
        {"empty", "", UrlProblem::notAbsolute},
        {"empty host", "http:///issuer.crt", UrlProblem::notAbsolute},
        {"no authority", "http:issuer.crt", UrlProblem::notAbsolute},
        {"port with letters", "http://ca.example:8o/x", UrlProblem::notAbsolute},
        {"unclosed bracket", "http://[::1/x", UrlProblem::notAbsolute},
        {"non-ASCII host", "http://\xC3\xA9.example/x", UrlProblem::notAbsolute},
        {"port too large", "http://ca.example:65536/x", UrlProblem::portOutOfRange},
        {"huge port", "http://ca.example:99999999999999999999/x", UrlProblem::portOutOfRange},
        {"space in path", "http://ca.example/a b", UrlProblem::unsafeCharacter},
        {"CR LF injection", "http://ca.example/a\r\nX-Evil: 1", UrlProblem::unsafeCharacter},
        {"NUL", std::string("http://ca.example/a\0b", 21), UrlProblem::unsafeCharacter},
        {"tab", "http://ca.example/\ta", UrlProblem::unsafeCharacter},
        {"DEL", "http://ca.example/\x7F", UrlProblem::unsafeCharacter},
        {"leading space", " http://ca.example/", UrlProblem::unsafeCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = parseUrl(c.text);
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(url.error(), c.expected);
    }
}

TEST(Url, ShowsControlCharactersAsEscapes)
{
    // The length of 8 keeps the bytes after the embedded NUL. CR, LF, NUL and tab come out as
    // short escapes, the remaining control byte 1 as "\x01".
    EXPECT_EQ(visibleText(std::string("a\r\nb\0c\t\x01", 8)), "a\\r\\nb\\0c\\t\\x01");
    EXPECT_EQ(visibleText("http://plain/"), "http://plain/");
}

// RFC 3986 section 5.4.1 and 5.4.2, base "http://a/b/c/d;p?q".
TEST(Url, ResolvesReferencesAsTheStandardShows)
{
    // A relative path replaces what follows the last slash, so "../g" joins to "/b/c/../g" and
    // becomes "/b/g". Climbing past the root stops there: "../../../g" gives "/g". An empty
    // reference keeps the base's query, and a fragment is kept in the result although
    // requestTarget would not send it.
    const std::string base = "http://a/b/c/d;p?q";
    struct Case
    {
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"./../g", "http://a/b/g"},
        {"g/../h", "http://a/b/c/h"},
        {"https://other:8443/x", "https://other:8443/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resolveReference(base, c.reference), std::optional<std::string>(c.expected));
    }
}

// A reference that starts with a slash replaces the base's whole path and its query, while the
// explicit port 8080 stays.
TEST(Url, BarePathKeepsSchemeHostAndPort)
{
    EXPECT_EQ(resolveReference("http://127.0.0.1:8080/a/b?q=1", "/final.crt"),
              std::optional<std::string>("http://127.0.0.1:8080/final.crt"));
}

// An unsafe reference and a base that is no address both give an empty optional, so callers cannot
// tell the two apart.
TEST(Url, DoesNotResolveUnsafeReferences)
{
    EXPECT_EQ(resolveReference("http://a/b", "/x\r\nSet-Cookie: 1"), std::nullopt);
    EXPECT_EQ(resolveReference("not a url", "/x"), std::nullopt);
}

} // namespace
} // namespace vantrel::engine
