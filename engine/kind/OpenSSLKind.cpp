/*
 * Sets builtKind to OpenSSL, the kind that handleVersion reports.
 */
#include "engine/EngineBuild.h"

namespace vantrel::engine {

const protocol::EngineKind builtKind = protocol::EngineKind::openssl;

} // namespace vantrel::engine
