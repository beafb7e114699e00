/*
 * Splits, checks and rebuilds URLs as text, without decoding percent escapes. parseUrl screens the
 * input, cuts it up with split, checks host and port itself, then percent-encodes path, query and
 * fragment. The methods of Url build their texts from the stored parts, and compose puts back the
 * delimiters that split took away. resolveReference parses the base, splits both texts, picks
 * components from one or the other and composes the result. Nothing is shared between calls.
 */
#include "engine/Url.h"

#include "basics/TextRules.h"
#include "basics/UriCharacters.h"

#include <cstdio>

namespace vantrel::engine {

namespace {

using uri::isAlpha;
using uri::isDigit;
using uri::isHex;
using uri::isSubDelim;
using uri::isUnreserved;

// RFC 3986 section 3.3 and 3.4: pchar, "/" and "?" (the query and fragment set is the same).
bool isPathCharacter(char c)
{
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

// Keeps what may stand in a path, query or fragment and percent-encodes the rest; a "%" keeps its
// meaning only when two hex digits follow.
std::string encodeComponent(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isPathCharacter(c)) {
            // An escape needs only its "%" kept, since the hex digits pass as ordinary characters
            // on the next rounds. "a%41" stays as it is, while "a%zz" and a cut "a%4" become
            // "a%25zz" and "a%254".
            out += c;
        } else if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += c;
        } else {
            // Where char is signed, a byte from 0x80 up is negative and would index outside the
            // digit table. As unsigned, the bytes C3 A9 give "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// A colon or "@" need not be listed: parseUrl has cut the name at both before it asks here.
bool isRegNameCharacter(char c)
{
    return isUnreserved(c) || isSubDelim(c) || c == '%';
}

bool isIPLiteralCharacter(char c)
{
    return isHex(c) || c == ':' || c == '.' || c == '%' || isUnreserved(c);
}

// The five components of RFC 3986 appendix B; each optional one is absent when its delimiter is.
struct Components
{
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

Components split(std::string_view text)
{
    Components parts;
    std::size_t i = 0;
    // scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (!text.empty() && isAlpha(text[0])) {
        std::size_t j = 1;
        while (j < text.size() && (isAlpha(text[j]) || isDigit(text[j]) || text[j] == '+' || text[j] == '-' || text[j] == '.'))
            ++j;
        // Without the colon the letters read so far were no scheme, and i stays at 0 so that they
        // are read again as path, as in "a/b".
        if (j < text.size() && text[j] == ':') {
            parts.scheme = std::string(text.substr(0, j));
            i = j + 1;
        }
    }
    if (text.substr(i, 2) == "//") {
        const std::size_t start = i + 2;
        std::size_t end = text.find_first_of("/?#", start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.authority = std::string(text.substr(start, end - start));
        i = end;
    }
    std::size_t end = text.find_first_of("?#", i);
    if (end == std::string_view::npos)
        end = text.size();
    parts.path = std::string(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '?') {
        // Only "#" ends a query; a further "?" belongs to it.
        end = text.find('#', i + 1);
        if (end == std::string_view::npos)
            end = text.size();
        parts.query = std::string(text.substr(i + 1, end - i - 1));
        i = end;
    }
    if (i < text.size() && text[i] == '#')
        parts.fragment = std::string(text.substr(i + 1));
    return parts;
}

std::string compose(const Components& parts)
{
    std::string out;
    if (parts.scheme)
        out += *parts.scheme + ":";
    if (parts.authority)
        out += "//" + *parts.authority;
    out += parts.path;
    if (parts.query)
        out += "?" + *parts.query;
    if (parts.fragment)
        out += "#" + *parts.fragment;
    return out;
}

} // namespace

// The fragment takes no part, because HTTP does not send it to the server.
std::string Url::requestTarget() const
{
    if (path.empty())
        return "/";
    return query ? path + "?" + *query : path;
}

// Compares with lower-case names, which holds for a Url from parseUrl because that lowers the
// scheme.
std::uint16_t Url::effectivePort() const
{
    if (port)
        return *port;
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return 0;
}

std::string Url::text() const
{
    return compose(Components{scheme, authority, path, query, fragment});
}

std::string Url::hostHeader() const
{
    // A colon can only come from a bracketed literal, as parseUrl cuts other hosts at their first
    // colon. The port is not added here.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool hasUnsafeCharacter(std::string_view text)
{
    return text.find(' ') != std::string_view::npos || hasControlCharacter(text);
}

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // A signed char would make every byte of a non-ASCII character negative, and so below
        // 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::string visibleText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                // Holds the four characters of "\x1B", for example, and the closing NUL.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

Result<Url, UrlProblem> parseUrl(std::string_view text)
{
    if (hasUnsafeCharacter(text))
        return Failure{UrlProblem::unsafeCharacter};
    const Components parts = split(text);
    if (!parts.scheme || !parts.authority)
        return Failure{UrlProblem::notAbsolute};

    Url url;
    url.scheme = text::asciiLowercased(*parts.scheme);
    url.authority = *parts.authority;
    // hostPort and portText are views into url.authority, which must not change while they are in
    // use.
    std::string_view hostPort = url.authority;
    // The last "@" ends the userinfo, so "a@b@h" has the host "h".
    if (const auto at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);

    std::string_view portText;
    bool hasPort = false;
    // A bracketed literal has colons of its own, so it must be recognised before a colon is taken
    // as the start of a port.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            return Failure{UrlProblem::notAbsolute};
        // For "[::1]" close is 4, and three characters from position 1 give "::1".
        const auto literal = hostPort.substr(1, close - 1);
        for (const char c : literal)
            if (!isIPLiteralCharacter(c))
                return Failure{UrlProblem::notAbsolute};
        url.host = std::string(literal);
        const auto rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return Failure{UrlProblem::notAbsolute};
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = hostPort.find(':');
        // Without a colon the count is npos and the whole text is the name. With several, as in
        // "h:80:90", the rest goes to the port text and fails the digit check.
        const auto name = hostPort.substr(0, colon);
        for (const char c : name)
            if (!isRegNameCharacter(c))
                return Failure{UrlProblem::notAbsolute};
        url.host = std::string(name);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = hostPort.substr(colon + 1);
        }
    }
    if (url.host.empty())
        return Failure{UrlProblem::notAbsolute};
    // A colon with nothing after it is accepted and leaves the port unset, so effectivePort falls
    // back to the scheme.
    if (hasPort && !portText.empty()) {
        std::uint64_t value = 0;
        for (const char c : portText) {
            if (!isDigit(c))
                return Failure{UrlProblem::notAbsolute};
            // Stops adding once the value is too large, so a long run of digits cannot overflow.
            // The loop still visits the rest, which makes "99999x" notAbsolute and not
            // portOutOfRange.
            if (value <= 65535)
                value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 65535)
            return Failure{UrlProblem::portOutOfRange};
        url.port = static_cast<std::uint16_t>(value);
    }
    url.path = encodeComponent(parts.path);
    if (parts.query)
        url.query = encodeComponent(*parts.query);
    if (parts.fragment)
        url.fragment = encodeComponent(*parts.fragment);
    return url;
}

// Moves one segment at a time from input to output. Each branch shortens the input, so the loop
// ends. With "/a/b/../c" the output grows to "/a/b", falls back to "/a" at "/../c", and ends as
// "/a/c".
std::string removeDotSegments(std::string_view path)
{
    std::string input(path);
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // Size 3 means exactly "/.."; otherwise the slash after the dots stays to start the
            // next segment.
            input = input.size() == 3 ? "/" : input.substr(3);
            const auto last = output.rfind('/');
            // The last segment goes together with its slash. On an empty output nothing happens,
            // so "/../a" gives "/a" and cannot climb above the root.
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // Searching from 1 skips the segment's own leading slash; the next slash stays in the
            // input.
            const auto next = input.find('/', 1);
            const auto length = next == std::string::npos ? input.size() : next;
            output += input.substr(0, length);
            input.erase(0, length);
        }
    }
    return output;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference)
{
    // A reference may be relative, which parseUrl would refuse, so its character check is made
    // here.
    if (hasUnsafeCharacter(reference))
        return std::nullopt;
    const auto baseUrl = parseUrl(base);
    if (!baseUrl.ok())
        return std::nullopt;
    // Splits the parsed form, not the given text, so that the result inherits the lower-case
    // scheme and the encoded path.
    const Components b = split(baseUrl->text());
    const Components r = split(reference);
    Components t;
    // RFC 3986 section 5.2.2, strict form.
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                // The base query survives only when the reference has neither a path nor a query.
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.front() == '/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    // Section 5.2.3: merge with the base path.
                    std::string merged;
                    if (b.authority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        const auto slash = b.path.rfind('/');
                        // Drops what follows the last slash: "/a/b" with "../c" merges to
                        // "/a/../c", which then becomes "/c".
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    // The base's fragment is never carried over.
    t.fragment = r.fragment;
    return compose(t);
}

} // namespace vantrel::engine
