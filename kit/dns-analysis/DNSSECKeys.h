#pragma once

#include "dns/DNSMessage.h"
#include "basics/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::dnsanalysis {

// DNSKEY keys and RRSIG signatures in the forms a generic signature check takes: a DER
// SubjectPublicKeyInfo, a signature as the crypto library verifies it, and a digest name.
// Algorithms 5, 7, 8, 10 (RSA, RFC 3110), 13, 14 (ECDSA, RFC 6605) and 15 (Ed25519, RFC 8080).
namespace DNSSECKeys {

bool isVerifiable(std::uint8_t algorithm);
// None for other algorithms and for a key field of the wrong shape.
std::optional<Bytes> subjectPublicKeyInfo(std::uint8_t algorithm, std::span<const std::uint8_t> key);
// ECDSA r|s becomes a DER SEQUENCE of two INTEGERs; RSA and Ed25519 signatures stay as they are.
// None for other algorithms and for an ECDSA signature of the wrong length.
std::optional<Bytes> librarySignature(std::uint8_t algorithm, std::span<const std::uint8_t> signature);
// "sha1", "sha256", "sha384", "sha512"; none for Ed25519 and the others.
std::optional<std::string> digestName(std::uint8_t algorithm);

} // namespace DNSSECKeys

// The bytes an RRSIG signs (RFC 4034 section 3.1.8.1, canonical order of section 6.3).
namespace DNSSECCanonical {

// None when the RRSIG record holds no RRSIG data or the RRset holds no record it covers (same
// type, owner and class).
std::optional<Bytes> signedData(const dns::DNSResourceRecord& rrsig, const std::vector<dns::DNSResourceRecord>& rrset);

} // namespace DNSSECCanonical

} // namespace vantrel::dnsanalysis
