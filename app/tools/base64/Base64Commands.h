#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class Base64State;

// base64 and openssl base64 lines that encode or decode the tool's input the way it does.
TerminalCommand base64Commands(const Base64State& state);

} // namespace vantrel::app
