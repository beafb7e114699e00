#pragma once

#include "basics/Bytes.h"
#include "reports/ReportDocument.h"

#include <optional>

namespace vantrel::app {

class ServerState;

// The report of a server tool's last check (see reports/ServerReports.h), from the state's values.
// None when there is nothing to report.
std::optional<reports::ReportDocument> serverReport(const ServerState& state, Date now);

} // namespace vantrel::app
