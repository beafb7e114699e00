#pragma once

#include "certificates/Extensions.h"
#include "certificates/Keys.h"
#include "certificates/Names.h"
#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::certificates {

// The bounds a validity period keeps when the library cannot read a date:
// 0001-01-01T00:00:00Z and 4001-01-01T00:00:00Z.
inline constexpr Date distantPast{-62135769600.0};
inline constexpr Date distantFuture{64092211200.0};

// Seconds in one day as validity counts it.
inline constexpr double secondsPerDay = 86400.0;

// The threshold the views and reports pass to validity(): at most 30 days left is expiring soon.
inline constexpr std::int64_t expiringSoonDays = 30;

// A certificate's validity at one instant. Never encoded.
struct ValidityStatus
{
    enum class Kind { valid, expiringSoon, expired, notYetValid };

    Kind kind = Kind::valid;
    // daysLeft for valid and expiringSoon, daysAgo for expired, daysUntil for notYetValid.
    std::int64_t days = 0;

    static ValidityStatus valid(std::int64_t daysLeft) { return {Kind::valid, daysLeft}; }
    static ValidityStatus expiringSoon(std::int64_t daysLeft) { return {Kind::expiringSoon, daysLeft}; }
    static ValidityStatus expired(std::int64_t daysAgo) { return {Kind::expired, daysAgo}; }
    static ValidityStatus notYetValid(std::int64_t daysUntil) { return {Kind::notYetValid, daysUntil}; }

    // True inside the validity period (valid or expiringSoon).
    bool isValid() const { return kind == Kind::valid || kind == Kind::expiringSoon; }
    // "Valid, expires in 400 days", "Expires today", "Expired 1 day ago", ...
    std::string text() const;

    friend bool operator==(const ValidityStatus&, const ValidityStatus&) = default;
};

// The decoded description of one X.509 certificate. A default-constructed value is the empty
// description; the engine overwrites what it can read.
struct CertificateInfo
{
    std::int64_t version = 3;
    std::string serialHex;
    DistinguishedName subject;
    DistinguishedName issuer;
    Date notBefore = distantPast;
    Date notAfter = distantFuture;
    PublicKeyInfo publicKey;
    OIDName signatureAlgorithm;
    std::vector<CertificateExtension> extensions;
    bool isCA = false;
    bool isSelfSigned = false;
    Bytes fingerprintSHA1;
    Bytes fingerprintSHA256;
    std::string pem;
    Bytes der;
    std::string text;

    // The identity of a description is its SHA-256 fingerprint.
    const Bytes& id() const { return fingerprintSHA256; }

    // The names of the first subjectAltName extension; later ones are never consulted.
    std::vector<GeneralName> subjectAltNames() const;
    // CN, else the first alternative name's value, else "Certificate" for an empty subject,
    // else the subject's one-line text.
    std::string displayName() const;
    // The status at `at`; `soonDays` is the largest day count still reported as expiring soon.
    ValidityStatus validity(Date at, std::int64_t soonDays) const;
    // Absent when the purposes allow TLS server use; otherwise the sentence that says they do not.
    std::optional<std::string> tlsServerPurposeProblem() const;
    // The first http(s) CA Issuers / OCSP location of the authority information access.
    std::optional<std::string> caIssuersURL() const;
    std::optional<std::string> ocspResponderURL() const;
    // Every http(s) CRL distribution point name, in certificate order, duplicates kept.
    std::vector<std::string> crlURLs() const;

    friend bool operator==(const CertificateInfo&, const CertificateInfo&) = default;
};

// The decoded description of one certificate request (PKCS#10). A default-constructed value is
// the empty request.
struct CSRInfo
{
    std::int64_t version = 1;
    DistinguishedName subject;
    PublicKeyInfo publicKey;
    OIDName signatureAlgorithm;
    bool signatureValid = false;
    std::vector<CertificateExtension> requestedExtensions;
    std::vector<OIDName> attributes; // type and name only, no values
    std::string pem;
    Bytes der;
    std::string text;

    // CN (even empty), else "Certificate Request" for an empty subject, else the one-line text.
    std::string displayName() const;

    friend bool operator==(const CSRInfo&, const CSRInfo&) = default;
};

constexpr auto codingFields(coding::Tag<CertificateInfo>)
{
    return coding::fields(coding::field("version", &CertificateInfo::version),
                          coding::field("serialHex", &CertificateInfo::serialHex),
                          coding::field("subject", &CertificateInfo::subject),
                          coding::field("issuer", &CertificateInfo::issuer),
                          coding::field("notBefore", &CertificateInfo::notBefore),
                          coding::field("notAfter", &CertificateInfo::notAfter),
                          coding::field("publicKey", &CertificateInfo::publicKey),
                          coding::field("signatureAlgorithm", &CertificateInfo::signatureAlgorithm),
                          coding::field("extensions", &CertificateInfo::extensions),
                          coding::field("isCA", &CertificateInfo::isCA),
                          coding::field("isSelfSigned", &CertificateInfo::isSelfSigned),
                          coding::field("fingerprintSHA1", &CertificateInfo::fingerprintSHA1),
                          coding::field("fingerprintSHA256", &CertificateInfo::fingerprintSHA256),
                          coding::field("pem", &CertificateInfo::pem),
                          coding::field("der", &CertificateInfo::der),
                          coding::field("text", &CertificateInfo::text));
}

constexpr auto codingFields(coding::Tag<CSRInfo>)
{
    return coding::fields(coding::field("version", &CSRInfo::version),
                          coding::field("subject", &CSRInfo::subject),
                          coding::field("publicKey", &CSRInfo::publicKey),
                          coding::field("signatureAlgorithm", &CSRInfo::signatureAlgorithm),
                          coding::field("signatureValid", &CSRInfo::signatureValid),
                          coding::field("requestedExtensions", &CSRInfo::requestedExtensions),
                          coding::field("attributes", &CSRInfo::attributes),
                          coding::field("pem", &CSRInfo::pem),
                          coding::field("der", &CSRInfo::der),
                          coding::field("text", &CSRInfo::text));
}

} // namespace vantrel::certificates
