#pragma once

#include "protocol/EngineMessages.h"
#include "protocol/Revocation.h"

#include <openssl/x509.h>

#include <string>

namespace vantrel::engine {

// Whether the issuer really issued the certificate, then the OCSP answer and the CRL entry, each
// when asked. Fails only when an input cannot be read or holds no certificate:
//   invalidInput "No certificate to check." / "No issuer certificate."
// Everything that goes wrong with a responder, a download or a CRL is a `problem` of its result.
[[nodiscard]] protocol::RevocationResult checkRevocation(const protocol::RevocationRequest& request);

// Never fail; see the problem texts in Revocation.cpp.
[[nodiscard]] protocol::OCSPResult checkOCSP(X509* certificate, X509* issuer, const std::string& url,
                                             double timeoutSeconds);
[[nodiscard]] protocol::CRLResult checkCRL(X509* certificate, X509* issuer, const std::string& url,
                                           double timeoutSeconds);

// True when the text holds a character other than horizontal white space (space, tab and the other
// Unicode space separators); line breaks count as content.
[[nodiscard]] bool hasContent(const std::string& text);

// The `checkRevocation` worker.
protocol::EngineResponse handleCheckRevocation(const protocol::RevocationRequest& request);

} // namespace vantrel::engine
