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

void encodeFields(coding::Writer& w, const PublicKeyInfo& v);
PublicKeyInfo decodeFields(const coding::Reader& r, coding::Tag<PublicKeyInfo>);
void encodeFields(coding::Writer& w, const KeyInfo& v);
KeyInfo decodeFields(const coding::Reader& r, coding::Tag<KeyInfo>);

} // namespace vantrel::certificates
