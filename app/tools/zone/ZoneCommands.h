#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class DNSZoneState;

// The shell commands behind a zone check: the zone's SOA, NS, DNSSEC, mail and web records through
// dig, the policy file through curl. The zone is the one the last check of the name found (the name
// itself before that); the resolver is the chosen one, or the system's.
TerminalCommand zoneCommands(const DNSZoneState& state);

} // namespace vantrel::app
