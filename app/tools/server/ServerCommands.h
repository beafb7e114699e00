#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class ServerState;

// The openssl s_client lines behind a server check: the handshake with the staple and the chain,
// the certificate decoded, Client Auth's request for its path and Server (advanced)'s handshake
// without SNI. The client identity stays a placeholder.
TerminalCommand serverCommands(const ServerState& state);

} // namespace vantrel::app
