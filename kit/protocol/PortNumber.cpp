/*
 * Reads a port text by taking off one sign, requiring digits in all that remains and leaving the
 * range check to std::from_chars.
 */
#include "protocol/PortNumber.h"

#include <algorithm>
#include <charconv>

namespace vantrel::protocol {

std::optional<std::uint16_t> parsePortNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "65536" fails here as out of range, while "-0" passes and "-1" does not.
    if (error != std::errc() || end != text.data() + text.size() || (negative && value != 0))
        return std::nullopt;
    return value;
}

} // namespace vantrel::protocol
