#pragma once

#include "core/ToolTable.h"
#include "tools/dns/DNSInputsState.h"

namespace vantrel::app {

// Lookup or Lookup (advanced).
enum class DNSLookupKind { basic, advanced };

// The rows of the DNS tools. All four keep their inputs in the window entry's "dns" record:
// "lookup", "advanced", "propagation" and the optional "zone".
ToolRow dnsLookupToolRow(DNSLookupKind kind);
ToolRow dnsPropagationToolRow();
ToolRow dnsZoneToolRow();

} // namespace vantrel::app
