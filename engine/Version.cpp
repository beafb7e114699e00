#include "engine/EngineBuild.h"
#include "engine/EngineError.h"
#include "engine/Workers.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

namespace vantrel::engine {

// The library's version text as this engine was compiled, and the one the linked library reports.
EngineResponse handleVersion()
{
    return protocol::response::Version{protocol::EngineVersion{
        builtKind, libraryText(OPENSSL_VERSION_TEXT), libraryText(OpenSSL_version(OPENSSL_VERSION))}};
}

} // namespace vantrel::engine
