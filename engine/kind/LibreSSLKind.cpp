/*
 * Sets builtKind to LibreSSL, the kind that handleVersion reports.
 */
#include "engine/EngineBuild.h"

namespace vantrel::engine {

const protocol::EngineKind builtKind = protocol::EngineKind::libressl;

} // namespace vantrel::engine
