#include "tools/server/ServerReport.h"

#include "tools/server/ServerState.h"

namespace vantrel::app {

std::optional<reports::ReportDocument> serverReport(const ServerState& state, Date now)
{
    (void)state;
    (void)now;
    return std::nullopt;
}

} // namespace vantrel::app
