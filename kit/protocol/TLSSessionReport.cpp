/*
 * Picks the text of whichever alternative is held and returns a reference into the group, valid
 * while that lives.
 */
#include "protocol/TLSSessionReport.h"

namespace vantrel::protocol {

const std::string& displayText(const KeyExchangeGroup& group)
{
    if (const auto* named = std::get_if<coding::Case<"named", std::string>>(&group))
        return named->value;
    return std::get<KeyExchangeUnavailable>(group).reason;
}

} // namespace vantrel::protocol
