#pragma once

#include "core/ToolTable.h"
#include "tools/lookup/DNSLookupState.h"

namespace vantrel::app {

// The rows of Lookup and Lookup (advanced) (lookupToolRow).
ToolRow dnsLookupToolRow();
ToolRow dnsLookupAdvancedToolRow();

} // namespace vantrel::app
