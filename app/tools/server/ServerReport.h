#pragma once

#include "basics/Bytes.h"
#include "reports/ReportDocument.h"

#include <optional>

namespace vantrel::app {

class ServerState;

// The report of a server tool's last check: the TLS session report with the chain's revocation
// notes and its trust outcome, then the relation to the system roots, the trust anchor, the
// system root, the revocation sweep, the DNS lookups and the result without SNI. A failed Client
// Auth check gets a short report of its client authentication when the failure carries one.
// None when there is nothing to report.
std::optional<reports::ReportDocument> serverReport(const ServerState& state, Date now);

} // namespace vantrel::app
