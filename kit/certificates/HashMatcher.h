#pragma once

#include "certificates/Digests.h"

#include <optional>
#include <string_view>

namespace vantrel::certificates {

// Recognises a pasted hash and tells which computed digest it is.
namespace HashMatcher {

// Accepts a bare value (hex, with or without colons, or Base64), a checksum line
// ("SHA256 (file.iso) = <value>") or a labelled value ("sha256:<value>", "SHA-1: <value>").
// Hex needs at least 32 digits; Base64 must decode to the size of one of the five digests.
std::optional<Bytes> bytes(std::string_view text);

// The first algorithm, MD5 to SHA-512, whose digest equals the pasted hash.
std::optional<DigestAlgorithm> match(std::string_view text, const Digests& digests);

// True when some character is not 0-9, a-f or A-F. Empty text gives false.
bool containsNonHexDigit(std::string_view text);

} // namespace HashMatcher

} // namespace vantrel::certificates
