/*
 * Produces the DER of certificates, requests and public keys, and digests over such bytes. Its
 * core is a shortcut: a SubjectPublicKeyInfo that was already read is written out again instead of
 * encoding the key, but only after a check that both would agree. For RSA, that check rebuilds the
 * key's DER from its modulus and exponent, which rsaNumbers reads beforehand and the caller passes
 * in. Where the check does not succeed, the key is encoded afresh.
 */
#include "engine/DescribeDER.h"

#include "crypto/Encoded.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <string_view>

namespace vantrel::engine {

// Tells keys held by a provider from those in the library's older internal form; rsaNumbers and
// the shortcut accept only the former.
bool providerKey(EVP_PKEY* key)
{
    return EVP_PKEY_get0_provider(key) != nullptr;
}

// An EC key may also be set to write its curve as explicit parameters; its fresh encoding would
// then differ from one that names the curve by OID. A key without this setting counts as not
// named, and the queued error is dropped.
bool namedCurve(EVP_PKEY* key)
{
    char encoding[32] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, encoding, sizeof encoding, nullptr) != 1) {
        ERR_clear_error();
        return false;
    }
    return std::string_view(encoding) == OSSL_PKEY_EC_ENCODING_GROUP;
}

std::optional<RSANumbers> rsaNumbers(EVP_PKEY* key)
{
    // Checking the id as well keeps out RSA-PSS keys, which have an id of their own and a
    // different algorithm identifier.
    if (!providerKey(key) || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_id(key) != EVP_PKEY_RSA)
        return std::nullopt;
    BIGNUM* modulus = nullptr;
    BIGNUM* exponent = nullptr;
    const bool read = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 &&
                      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1;
    // Owned before the result is checked: if the exponent fails after the modulus was read, the
    // modulus is still freed.
    RSANumbers numbers{crypto::BignumHandle(modulus), crypto::BignumHandle(exponent)};
    if (!read) {
        ERR_clear_error();
        return std::nullopt;
    }
    return numbers;
}

std::optional<Bytes> certificateDER(X509* certificate)
{
    return crypto::encodedDER(certificate, i2d_X509);
}

std::optional<Bytes> requestDER(X509_REQ* request)
{
    return crypto::encodedDER(request, i2d_X509_REQ);
}

Bytes fingerprint(X509* certificate, const EVP_MD* digest)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, digest, buffer, &length) != 1)
        return {};
    // Only the bytes the digest filled are returned: 20 for SHA-1, 32 for SHA-256.
    return Bytes(buffer, buffer + length);
}

namespace {

// The key's DER SubjectPublicKeyInfo; empty when the library cannot write it.
Bytes spkiDER(EVP_PKEY* key)
{
    return crypto::encodedDER(key, i2d_PUBKEY).value_or(Bytes());
}

// Lengths below 128 take one byte. Longer ones take a count byte and then the digits, highest
// first: 270 is 0x10E, collected as 0E, 01 and written as 82 01 0E.
void appendDERHeader(Bytes& out, std::uint8_t tag, std::size_t length)
{
    out.push_back(tag);
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t digits[sizeof(std::size_t)];
    std::size_t count = 0;
    for (; length > 0; length >>= 8)
        digits[count++] = static_cast<std::uint8_t>(length & 0xFF);
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(digits[--count]);
}

// A non-negative number as a DER INTEGER.
Bytes derInteger(const BIGNUM* number)
{
    Bytes content(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, content.data());
    // DER integers are signed, so a first byte of 0x80 or more would read as negative and gets a
    // zero in front: 128 becomes 00 80, while 65537 stays 01 00 01. Zero has no bytes at all and
    // needs this one.
    if (content.empty() || content.front() >= 0x80)
        content.insert(content.begin(), 0);
    Bytes out;
    appendDERHeader(out, V_ASN1_INTEGER, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The RSAPublicKey (RFC 8017, appendix A.1.1) the library writes for the key's numbers.
Bytes rsaPublicKeyDER(const RSANumbers& numbers)
{
    const Bytes n = derInteger(numbers.modulus.get());
    const Bytes e = derInteger(numbers.exponent.get());
    Bytes out;
    appendDERHeader(out, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, n.size() + e.size());
    out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Whether the SubjectPublicKeyInfo as read is what the library writes when it encodes the key
// afresh: the parameters each algorithm calls for (NULL for RSA, a curve's OID for EC, none for the
// Edwards and Montgomery curves) and, for RSA, the key in DER. Other keys are not vouched for.
bool writtenAsTheLibraryWould(EVP_PKEY* key, const X509_PUBKEY* spki, const std::optional<RSANumbers>& rsa)
{
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* bits = nullptr;
    int length = 0;
    X509_ALGOR* parameters = nullptr;
    if (!providerKey(key) || X509_PUBKEY_get0_param(&algorithm, &bits, &length, &parameters, spki) != 1 ||
        !parameters)
        return false;
    int type = V_ASN1_UNDEF;
    // Keeps absent parameters (V_ASN1_UNDEF) apart from an explicit NULL; RSA requires the latter,
    // the Edwards and Montgomery curves the former.
    X509_ALGOR_get0(nullptr, &type, nullptr, parameters);
    switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption: {
        if (type != V_ASN1_NULL || !rsa || !bits || length <= 0)
            return false;
        const Bytes expected = rsaPublicKeyDER(*rsa);
        // The sizes are compared first so that std::equal cannot read past the end of `bits`. A
        // key with the same numbers but a non-minimal encoding fails here.
        return expected.size() == static_cast<std::size_t>(length) &&
               std::equal(expected.begin(), expected.end(), bits);
    }
    case NID_X9_62_id_ecPublicKey:
        return type == V_ASN1_OBJECT && namedCurve(key);
    case NID_ED25519:
    case NID_ED448:
    case NID_X25519:
    case NID_X448:
        return type == V_ASN1_UNDEF;
    default:
        // Saying no costs only time, as spkiDER then encodes the key itself; a wrong yes would
        // change the hash and the PEM.
        return false;
    }
}

} // namespace

// `rsa` must hold the numbers of this same key; without them an RSA key is always encoded afresh.
Bytes spkiDER(EVP_PKEY* key, const X509_PUBKEY* spki, const std::optional<RSANumbers>& rsa)
{
    if (!spki || !writtenAsTheLibraryWould(key, spki, rsa))
        return spkiDER(key);
    return crypto::encodedDER(spki, i2d_X509_PUBKEY).value_or(Bytes());
}

Bytes sha256(const Bytes& data)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), buffer, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return Bytes(buffer, buffer + length);
}

// Has no encoding as read to reuse, so it always pays for a fresh one.
Bytes spkiSHA256(EVP_PKEY* key)
{
    return sha256(spkiDER(key));
}

} // namespace vantrel::engine
