#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class ConvertState;

// The openssl and keytool lines that turn the inputs into the chosen format, writing to the names
// the last conversion proposed.
TerminalCommand convertCommands(const ConvertState& state);

} // namespace vantrel::app
