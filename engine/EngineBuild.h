#pragma once

#include "protocol/EngineKind.h"

// The two engine executables are built from the same sources and differ only in this definition:
// 0 for ostrel (kind openssl), 1 for korvex (kind libressl, which keeps LibreSSL's limits).
#if !defined(VANTREL_ENGINE_LIBRESSL)
#error "VANTREL_ENGINE_LIBRESSL must be defined to 0 (ostrel) or 1 (korvex)"
#endif

namespace vantrel::engine {

inline constexpr bool followsLibreSSLRules = VANTREL_ENGINE_LIBRESSL != 0;
inline constexpr protocol::EngineKind builtKind =
    followsLibreSSLRules ? protocol::EngineKind::libressl : protocol::EngineKind::openssl;

} // namespace vantrel::engine
