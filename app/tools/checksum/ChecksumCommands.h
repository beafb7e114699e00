#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class ChecksumState;

// GNU coreutils and openssl lines that hash the tool's input, with a compare line when an expected
// hash is typed (the hash itself stays a placeholder).
TerminalCommand checksumCommands(const ChecksumState& state);

} // namespace vantrel::app
