#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel::certificates {

// The five digests the Checksum tool computes, in the order they are shown and matched.
enum class DigestAlgorithm { md5, sha1, sha256, sha384, sha512 };

inline constexpr std::array<DigestAlgorithm, 5> allDigestAlgorithms = {
    DigestAlgorithm::md5, DigestAlgorithm::sha1, DigestAlgorithm::sha256, DigestAlgorithm::sha384,
    DigestAlgorithm::sha512};

std::string_view rawValue(DigestAlgorithm algorithm);
std::optional<DigestAlgorithm> fromRawValue(std::string_view text, coding::Tag<DigestAlgorithm>);

// "MD5", "SHA-1", "SHA-256", ...
std::string_view name(DigestAlgorithm algorithm);
std::size_t digestByteCount(DigestAlgorithm algorithm);
// MD5 and SHA-1 are broken for collision resistance (RFC 6151, RFC 6194).
bool isInsecure(DigestAlgorithm algorithm);

} // namespace vantrel::certificates
