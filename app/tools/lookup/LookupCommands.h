#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class DNSLookupState;

// The dig lines behind a lookup (with the advanced tool's switches), the host resolver through
// getent and resolvectl, and dig or kdig for DNS over TLS and DNS over HTTPS.
TerminalCommand lookupCommands(const DNSLookupState& state);

} // namespace vantrel::app
