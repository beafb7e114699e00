#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "certificates/Names.h"
#include "basics/Bytes.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine {

// Descriptions of the library's objects as the kit's records. Each borrows the object it is given,
// keeps no state and never fails: what the library cannot provide stays at the record's default.

certificates::CertificateInfo certificateInfo(X509* certificate);
certificates::CSRInfo csrInfo(X509_REQ* request);
// `spki`, when given, is the key's SubjectPublicKeyInfo as read (a certificate's or a request's own):
// when it is written as the library would encode the key, its DER is taken directly, far faster than
// encoding the key afresh; otherwise (say an RSA key without the NULL parameters) the key is encoded
// afresh, so `pem` and `spkiSHA256` are always those of the key itself.
certificates::PublicKeyInfo publicKeyInfo(EVP_PKEY* key, const X509_PUBKEY* spki = nullptr);
// `pem` is always an unencrypted PKCS#8 "PRIVATE KEY" block, whatever form the key was read from.
certificates::KeyInfo keyInfo(EVP_PKEY* privateKey, certificates::KeyInfo::Encoding encoding, bool wasEncrypted);

certificates::DistinguishedName distinguishedName(const X509_NAME* name);
certificates::OIDName oidName(const ASN1_OBJECT* object);
certificates::GeneralName generalName(const GENERAL_NAME* name);
std::vector<certificates::GeneralName> generalNames(const GENERAL_NAMES* names);

// ASN1_STRING_to_UTF8 of the string (invalid UTF-8 replaced); "" when there is none or it fails.
std::string asn1Text(const ASN1_STRING* string);
// An INTEGER (a serial number) as upper-case hex without leading zeros; "" when it cannot be read.
std::string serialHex(const ASN1_INTEGER* serial);

} // namespace vantrel::engine
