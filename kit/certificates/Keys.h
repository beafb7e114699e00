#pragma once

#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::certificates {

// A public key as the engine describes it. A default-constructed value is the empty key
// (algorithm other, everything else empty, zero or absent).
struct PublicKeyInfo
{
    enum class Algorithm { rsa, rsaPSS, ec, ed25519, ed448, x25519, x448, dsa, dh, other };

    Algorithm algorithm = Algorithm::other;
    std::string algorithmName;
    std::int64_t bits = 0;
    std::optional<std::string> curve;       // short name of an EC key's named curve
    std::optional<std::string> rsaExponent; // RSA and RSA-PSS keys only, as the library prints it
    Bytes spkiSHA256;                       // SHA-256 of the DER SubjectPublicKeyInfo
    std::string pem;
    std::string text;

    // One line: "RSA 2048-bit", "EC prime256v1", "Ed25519", ...
    std::string summary() const;

    friend bool operator==(const PublicKeyInfo&, const PublicKeyInfo&) = default;
};

std::string_view rawValue(PublicKeyInfo::Algorithm algorithm);
std::optional<PublicKeyInfo::Algorithm> fromRawValue(std::string_view text, coding::Tag<PublicKeyInfo::Algorithm>);

// A private key read from input.
struct KeyInfo
{
    // The form in which the key was found.
    enum class Encoding { traditional, pkcs8, pkcs8Encrypted, traditionalEncrypted, der, pkcs12, jks };

    PublicKeyInfo publicKey;
    bool wasEncrypted = false;
    Encoding encoding = Encoding::traditional;
    std::string pem; // PKCS#8 PEM as the engine writes it
    std::string text;

    friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

std::string_view rawValue(KeyInfo::Encoding encoding);
std::optional<KeyInfo::Encoding> fromRawValue(std::string_view text, coding::Tag<KeyInfo::Encoding>);

constexpr auto codingFields(coding::Tag<PublicKeyInfo>)
{
    return coding::fields(coding::field("algorithm", &PublicKeyInfo::algorithm),
                          coding::field("algorithmName", &PublicKeyInfo::algorithmName),
                          coding::field("bits", &PublicKeyInfo::bits),
                          coding::field("curve", &PublicKeyInfo::curve),
                          coding::field("rsaExponent", &PublicKeyInfo::rsaExponent),
                          coding::field("spkiSHA256", &PublicKeyInfo::spkiSHA256),
                          coding::field("pem", &PublicKeyInfo::pem),
                          coding::field("text", &PublicKeyInfo::text));
}

constexpr auto codingFields(coding::Tag<KeyInfo>)
{
    return coding::fields(coding::field("publicKey", &KeyInfo::publicKey),
                          coding::field("wasEncrypted", &KeyInfo::wasEncrypted),
                          coding::field("encoding", &KeyInfo::encoding),
                          coding::field("pem", &KeyInfo::pem),
                          coding::field("text", &KeyInfo::text));
}

} // namespace vantrel::certificates
