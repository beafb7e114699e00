#pragma once

#include "protocol/EngineKind.h"

namespace vantrel::engine {

// The two engine executables share every source but one: the kind file linked into each
// (engine/kind/), openssl for ostrel, libressl for korvex, which keeps LibreSSL's limits.
extern const protocol::EngineKind builtKind;

inline bool followsLibreSSLRules()
{
    return builtKind == protocol::EngineKind::libressl;
}

} // namespace vantrel::engine
