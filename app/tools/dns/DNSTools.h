#pragma once

#include "core/ToolTable.h"
#include "tools/dns/DNSLookupState.h"
#include "tools/dns/DNSPropagationState.h"
#include "tools/dns/DNSZoneState.h"

namespace vantrel::app {

// The rows of the DNS tools. All four keep their inputs in the window entry's "dns" record:
// "lookup", "advanced", "propagation" and the optional "zone".
ToolRow dnsLookupToolRow(DNSLookupState::Kind kind);
ToolRow dnsPropagationToolRow();
ToolRow dnsZoneToolRow();

} // namespace vantrel::app
