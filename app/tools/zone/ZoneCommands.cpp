#include "tools/zone/ZoneCommands.h"

#include "tools/zone/DNSZoneState.h"

namespace vantrel::app {

TerminalCommand zoneCommands(const DNSZoneState&)
{
    return {};
}

} // namespace vantrel::app
