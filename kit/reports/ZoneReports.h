#pragma once

// The report document of one zone check: title, the zone, the summary, then one heading and one
// block of findings per area. Pure functions; they never fail.

#include "reports/ReportDocument.h"
#include "zone-checks/ZoneFinding.h"

#include <string>

namespace vantrel::reports::TextReport {

// The mail host of a finding stays out of the report.
ReportDocument document(const zonechecks::ZoneReport& zone);
std::string render(const zonechecks::ZoneReport& zone);

} // namespace vantrel::reports::TextReport
