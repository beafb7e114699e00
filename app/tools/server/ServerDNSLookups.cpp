#include "tools/server/ServerDNSLookups.h"

namespace vantrel::app {

QCoro::Task<> lookUpDANEAndCAA(ServerDNSInputs, ServerDNSCallbacks, RunControl::Ticket)
{
    co_return;
}

std::optional<TonedText> daneSummary(bool, bool, const ServerDNSOutcome&, std::uint16_t, bool)
{
    return std::nullopt;
}

std::optional<TonedText> caaText(bool, const ServerDNSOutcome&, const std::optional<protocol::TLSProbeRequest>&)
{
    return std::nullopt;
}

} // namespace vantrel::app
