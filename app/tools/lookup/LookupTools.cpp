/*
 * Makes the rows of the two lookup tools, which differ only in the kind passed on.
 */
#include "tools/lookup/LookupTools.h"

namespace vantrel::app {

ToolRow dnsLookupToolRow()
{
    return lookupToolRow(DNSLookupState::Kind::basic);
}

ToolRow dnsLookupAdvancedToolRow()
{
    return lookupToolRow(DNSLookupState::Kind::advanced);
}

} // namespace vantrel::app
