#pragma once

#include "basics/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::engine {

// An absolute URL split by the generic syntax of RFC 3986 section 3. Path and query stay as written
// (percent escapes are never decoded), apart from characters a request line cannot carry, which are
// percent-encoded.
struct Url
{
    std::string scheme;    // lower case
    std::string authority; // as written: [userinfo@]host[:port]
    std::string host;      // an IPv6 literal without brackets
    std::optional<std::uint16_t> port;
    std::string path; // "" when the URL has none
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The origin-form request target (RFC 9112 section 3.2.1): path, then "?" and the query; "/"
    // alone when the path is empty.
    std::string requestTarget() const;
    // The port written, else 80 for http and 443 for https (0 for other schemes).
    std::uint16_t effectivePort() const;
    // The absolute text: scheme "://" authority path ["?" query] ["#" fragment].
    std::string text() const;
    // The host as a Host header value: an IPv6 literal in brackets (RFC 9110 section 7.2).
    std::string hostHeader() const;
};

enum class UrlProblem {
    notAbsolute,      // no URL, no scheme, no host or an empty host
    unsafeCharacter,  // a space or a control character (CR, LF, NUL, ...)
    portOutOfRange,   // a port above 65535
};

// Parses an absolute URL with an authority (scheme "://" host). Bytes that are neither allowed in a
// URL nor unsafe (non-ASCII, quote marks, angle brackets, ...) are percent-encoded in path, query and
// fragment; in the host they make the text no URL.
[[nodiscard]] Result<Url, UrlProblem> parseUrl(std::string_view text);

// True when the text holds a space or a control character (below U+0020, or DEL).
bool hasUnsafeCharacter(std::string_view text);
// True when the text holds a control character (below U+0020, or DEL), NUL included.
bool hasControlCharacter(std::string_view text);

// The text with every control character shown as an escape (\r, \n, \0, \t or \xNN), so it can be
// quoted in a message.
std::string visibleText(std::string_view text);

// Resolves a reference (a Location value) against an absolute base URL by RFC 3986 section 5.2 and
// returns the absolute text, or none when either cannot be parsed.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

} // namespace vantrel::engine
