#pragma once

#include "protocol/Conversion.h"
#include "protocol/EngineMessages.h"

namespace vantrel::engine {

// Whether `signature` over `data` verifies with the SubjectPublicKeyInfo `publicKeyDER`, using the
// named digest, or none for key types that sign the message itself (Ed25519). A signature that does
// not verify is an answer (false); a key, digest or key/digest pair the library cannot use throws
// EngineError.
[[nodiscard]] bool verifySignature(const protocol::VerifySignatureRequest& request);

} // namespace vantrel::engine
