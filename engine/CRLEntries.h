#pragma once

#include "basics/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::engine {

// A DER CRL taken apart without decoding its entries: the signed part as it stands, the two
// algorithm identifiers, the contents of the entry list, and the CRL again without that list
// (`shell`, small for the library to decode). None unless the encoding is plain DER of the usual
// layout; the library then reads the CRL as a whole. Bytes after the CRL are ignored.
struct CRLParts
{
    std::span<const std::uint8_t> signedPart;
    std::span<const std::uint8_t> signedAlgorithm;
    std::span<const std::uint8_t> outerAlgorithm;
    std::span<const std::uint8_t> entries;
    Bytes shell;
};

[[nodiscard]] std::optional<CRLParts> splitCRL(std::span<const std::uint8_t> der);

// The number of entries and the first (whole, as encoded) whose serial is `serial`, a DER INTEGER. None when an entry is not plain DER with a non-negative serial, names a certificate
// issuer (an indirect CRL) or holds a reason code that is not one small ENUMERATED: the library
// reads those.
struct EntryLookup
{
    std::int64_t count = 0;
    std::optional<std::span<const std::uint8_t>> match;
};

[[nodiscard]] std::optional<EntryLookup> findEntry(std::span<const std::uint8_t> entries,
                                                   std::span<const std::uint8_t> serial);

} // namespace vantrel::engine
