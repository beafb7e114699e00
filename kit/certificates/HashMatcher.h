#pragma once

#include "certificates/Digests.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::certificates {

// Recognises a pasted hash and tells which computed digest it is.
namespace HashMatcher {

// One hash read from a pasted text: its value, the file it names (when its line names one) and
// the line it stands on, counted from 1 (0 when the text is one hash, however it is wrapped).
struct PastedHash
{
    Bytes value;
    std::optional<std::string> fileName;
    std::size_t line = 0;
};

// Accepts a bare value (hex, with or without colons, or Base64), a BSD checksum line
// ("SHA256 (file.iso) = <value>"), the line sha256sum and its kin write ("<hex>  file.iso" or
// "<hex> *file.iso") or a labelled value ("sha256:<value>", "SHA-1: <value>").
// Hex needs at least 32 digits; Base64 must decode to the size of one of the five digests.
// Text of several lines that is not one wrapped hash gives the hash of each line that holds one
// (a SHA256SUMS file); lines without a hash are passed over. Empty when no line holds a hash.
std::vector<PastedHash> hashes(std::string_view text);

// The value of the text's one hash, or of its first line that holds one.
std::optional<Bytes> bytes(std::string_view text);

struct Match
{
    DigestAlgorithm algorithm;
    // The line that matched, as in PastedHash.
    std::size_t line = 0;
    std::optional<std::string> fileName;
};

// The first algorithm, MD5 to SHA-512, whose digest equals a pasted hash. When a line names the
// file checked (the name as it stands, or its last path component), only the lines naming it
// count; otherwise every hash does, the first matching one in text order answering.
std::optional<Match> matchLine(
    std::string_view text, const Digests& digests, std::optional<std::string_view> fileName = std::nullopt);
std::optional<DigestAlgorithm> match(std::string_view text, const Digests& digests);

// True when some character is not 0-9, a-f or A-F. Empty text gives false.
bool containsNonHexDigit(std::string_view text);

} // namespace HashMatcher

} // namespace vantrel::certificates
