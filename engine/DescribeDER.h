#pragma once

#include "basics/Bytes.h"
#include "crypto/Handles.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>

namespace vantrel::engine {

// The DER forms and digests the descriptions carry, and the facts about a key that decide how its
// DER and text are made. None fails: what the library cannot provide is empty.

// The DER of the object; none when the library cannot write it.
std::optional<Bytes> certificateDER(X509* certificate);
std::optional<Bytes> requestDER(X509_REQ* request);
// X509_digest of the whole certificate.
Bytes fingerprint(X509* certificate, const EVP_MD* digest);
// SHA-256 of the key's DER SubjectPublicKeyInfo.
Bytes spkiSHA256(EVP_PKEY* key);
Bytes sha256(const Bytes& data);

// Whether the key lives in a provider. A key made by the library's older routines (d2i_PublicKey)
// has its own printer, whose headings differ ("RSA Public-Key:").
bool providerKey(EVP_PKEY* key);
// Whether an EC key's parameters are written as a named curve's OID, not spelled out.
bool namedCurve(EVP_PKEY* key);

// The modulus and public exponent of a provider's rsaEncryption key; none for other keys.
struct RSANumbers
{
    crypto::BignumHandle modulus;
    crypto::BignumHandle exponent;
};
std::optional<RSANumbers> rsaNumbers(EVP_PKEY* key);

// The DER SubjectPublicKeyInfo the library writes for the key. The one read with the key (`spki`),
// when given and written that way, is taken as it is: encoding a key afresh searches the encoders.
Bytes spkiDER(EVP_PKEY* key, const X509_PUBKEY* spki, const std::optional<RSANumbers>& rsa);

} // namespace vantrel::engine
