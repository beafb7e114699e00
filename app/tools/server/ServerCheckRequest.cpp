#include "tools/server/ServerCheckRequest.h"

#include <charconv>

namespace vantrel::app {

// Spaces and tabs at both ends; line breaks stay.
std::string_view serverTrimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint16_t> serverPortNumber(std::string_view text)
{
    text = serverTrimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535 || (negative && value != 0))
        return std::nullopt;
    return std::uint16_t(value);
}

std::string serverPortText(std::uint16_t port)
{
    return std::to_string(port);
}

} // namespace vantrel::app
