#pragma once

#include "basics/Bytes.h"
#include "basics/Result.h"
#include "protocol/Conversion.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::engine {

// Reads every input, drops repeated certificates, picks the leaf, orders the chain after it and
// writes the requested format, with warnings about what was dropped or could not be ordered.
// Throws EngineError; a failure leaves no partial result.
[[nodiscard]] protocol::ConversionResult convert(const protocol::ConversionRequest& request);

// The DER bytes of a PKCS#12 file holding the key (when given), the leaf and `others`, encrypted
// under `passphrase` (AES-256-CBC, or 3DES and 40-bit RC2 when `legacy`), with a SHA-256 (legacy:
// SHA-1) integrity MAC; 2048 iterations for both. Throws EngineError.
[[nodiscard]] Bytes makePKCS12(EVP_PKEY* key, X509* leaf, const std::vector<X509*>& others,
                               const std::string& passphrase, const std::optional<std::string>& friendlyName,
                               bool legacy);

// The leaf of a set of certificates: the one the key belongs to; else the first non-CA certificate
// that another one issued; else the first non-CA certificate; else the first. Null for none.
[[nodiscard]] X509* chooseLeaf(EVP_PKEY* key, const std::vector<X509*>& certificates);

// `others` in issuing order upwards from the leaf, then those that did not chain, in their order;
// also the number of the latter.
[[nodiscard]] std::pair<std::vector<X509*>, std::size_t> orderChain(X509* leaf, std::vector<X509*> others);

} // namespace vantrel::engine
