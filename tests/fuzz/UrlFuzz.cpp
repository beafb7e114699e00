// Feeds arbitrary text to the engine's URL parser and reference resolution. Text after the first
// line feed is a reference resolved against the first line.
#include "engine/Url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantrel::engine;

namespace {

// A parsed URL can go into a request line and a Host header, and its text parses again.
void check(const Url& url)
{
    if (hasUnsafeCharacter(url.requestTarget()) || hasUnsafeCharacter(url.hostHeader()))
        __builtin_trap();
    (void)url.effectivePort();
    auto again = parseUrl(url.text());
    if (!again.ok() || again->host != url.host || again->port != url.port || again->scheme != url.scheme)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)visibleText(text);
    (void)removeDotSegments(text);
    if (auto url = parseUrl(text); url.ok())
        check(*url);

    const std::size_t split = text.find('\n');
    if (split == std::string_view::npos)
        return 0;
    if (auto resolved = resolveReference(text.substr(0, split), text.substr(split + 1))) {
        if (auto url = parseUrl(*resolved); url.ok())
            check(*url);
    }
    return 0;
}
