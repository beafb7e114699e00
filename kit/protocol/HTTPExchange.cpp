/*
 * Finds a header by name with a linear scan that lower-cases both sides, so "content-type" finds
 * "Content-Type"; without a match the result is empty.
 */
#include "protocol/HTTPExchange.h"

#include "basics/TextRules.h"

namespace vantrel::protocol {

std::optional<std::string> HTTPExchange::header(std::string_view name) const
{
    const std::string wanted = text::lowercased(name);
    for (const auto& h : headers) {
        if (text::lowercased(h.name) == wanted)
            return h.value;
    }
    return std::nullopt;
}

} // namespace vantrel::protocol
