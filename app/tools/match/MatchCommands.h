#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class MatchState;

// The public-key fingerprints of the filled slots; equal hashes mean the objects belong together.
TerminalCommand matchCommands(const MatchState& state);

} // namespace vantrel::app
