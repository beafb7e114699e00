/*
 * Words a public key as one line of display text and pairs the algorithm and encoding enumerators
 * with fixed texts. The algorithm alone picks the wording, and the curve name or bit count is
 * added where that case uses it. The tables feed the macros at the end and play no part in the
 * summary, so rsaPSS has its own table text but is summarised as RSA.
 */
#include "certificates/Keys.h"

#include <array>

namespace vantrel::certificates {

namespace {

using Algorithm = PublicKeyInfo::Algorithm;
using Encoding = KeyInfo::Encoding;

// The size must equal the number of rows: a larger one still compiles and leaves value-initialised
// rows at the end.
constexpr std::array<coding::CaseName<Algorithm>, 10> algorithmTexts{{
    {Algorithm::other, "other"},
    {Algorithm::rsa, "rsa"},
    {Algorithm::rsaPSS, "rsaPSS"},
    {Algorithm::ec, "ec"},
    {Algorithm::ed25519, "ed25519"},
    {Algorithm::ed448, "ed448"},
    {Algorithm::x25519, "x25519"},
    {Algorithm::x448, "x448"},
    {Algorithm::dsa, "dsa"},
    {Algorithm::dh, "dh"},
}};

constexpr std::array<coding::CaseName<Encoding>, 7> encodingTexts{{
    {Encoding::jks, "jks"},
    {Encoding::traditional, "traditional"},
    {Encoding::pkcs8, "pkcs8"},
    {Encoding::pkcs8Encrypted, "pkcs8Encrypted"},
    {Encoding::traditionalEncrypted, "traditionalEncrypted"},
    {Encoding::der, "der"},
    {Encoding::pkcs12, "pkcs12"},
}};

std::string sized(std::string_view family, std::int64_t bits)
{
    return std::string(family) + " " + std::to_string(bits) + "-bit";
}

} // namespace

std::string PublicKeyInfo::summary() const
{
    switch (algorithm) {
    case Algorithm::rsa:
    case Algorithm::rsaPSS:
        return sized("RSA", bits);
    case Algorithm::ec:
        // A curve name wins over the size: without one, 256 bits gives "EC 256-bit".
        return curve ? "EC " + *curve : sized("EC", bits);
    case Algorithm::ed25519:
        return "Ed25519";
    case Algorithm::ed448:
        return "Ed448";
    case Algorithm::x25519:
        return "X25519";
    case Algorithm::x448:
        return "X448";
    case Algorithm::dsa:
        return sized("DSA", bits);
    case Algorithm::dh:
        return sized("DH", bits);
    case Algorithm::other:
        break;
    }
    // A default-constructed key ends here as "Unknown".
    return algorithmName.empty() ? "Unknown" : algorithmName;
}

VANTREL_RAW_VALUES_BY_TABLE(PublicKeyInfo::Algorithm, algorithmTexts)

VANTREL_RAW_VALUES_BY_TABLE(KeyInfo::Encoding, encodingTexts)

} // namespace vantrel::certificates
