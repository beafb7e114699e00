#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class InspectState;

// The openssl (or keytool) line that decodes the selected object from its source file.
TerminalCommand inspectCommands(const InspectState& state);

} // namespace vantrel::app
