#pragma once

#include "core/TerminalCommand.h"

namespace vantrel::app {

class RevocationState;

// Fetch the issuer, ask the OCSP responder and check the CRL with curl and openssl.
TerminalCommand revocationCommands(const RevocationState& state);

} // namespace vantrel::app
