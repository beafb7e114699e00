#pragma once

#include "certificates/Extensions.h"

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine {

// A certificate's extensions in the certificate's order.
std::vector<certificates::CertificateExtension> decodeExtensions(X509* certificate);
// One extension of a certificate or of a request. Eleven kinds are decoded into typed values;
// every other extension, or one the library cannot decode, is carried as its printed text.
certificates::CertificateExtension certificateExtension(X509_EXTENSION* extension);
// The typed value, or nothing when the extension is of another kind or does not decode.
std::optional<certificates::ExtensionValue> extensionValue(X509_EXTENSION* extension, int nid);
// The CA/Browser Forum's name of a policy OID (2.23.140.1.*), or nothing.
std::optional<std::string> caBrowserForumPolicyName(std::string_view oid);

} // namespace vantrel::engine
