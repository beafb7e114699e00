#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class ChainState;

// openssl verify over the chain's certificates and the cat line that writes the chain file.
TerminalCommand chainCommands(const ChainState& state);

} // namespace vantrel::app
