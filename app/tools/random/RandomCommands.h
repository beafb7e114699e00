#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class RandomState;

// The openssl rand or /dev/urandom line that draws a value of the tool's kind and length.
TerminalCommand randomCommands(const RandomState& state);

} // namespace vantrel::app
