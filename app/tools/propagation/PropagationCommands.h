#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class DNSPropagationState;

// A shell loop that asks every built-in and custom resolver the check's question with dig.
TerminalCommand propagationCommands(const DNSPropagationState& state);

} // namespace vantrel::app
