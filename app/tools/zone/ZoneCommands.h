#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class DNSZoneState;

// The shell commands behind a zone check: the zone's SOA, NS, DNSSEC, mail and web records through
// dig, the policy file through curl.
TerminalCommand zoneCommands(const DNSZoneState& state);

} // namespace vantrel::app
