#pragma once

#include "dns/DNSMessage.h"
#include "basics/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::dnsanalysis {

// DS digests of DNSKEY records (RFC 4034 section 5.1.4) and whether a DS names a key.
namespace DSMatcher {

// The digest over the zone's wire name followed by the DNSKEY data: SHA-1 (type 1), SHA-256 (2) or
// SHA-384 (4); none for every other digest type.
std::optional<Bytes> digest(const dns::DNSName& zone, std::span<const std::uint8_t> dnskeyRData,
                            std::uint8_t digestType);

// Whether the DS data name the DNSKEY record of `zone`: same algorithm, the key tag of the record's
// received data, and an equal digest. The record's own owner name is not used.
bool matches(const dns::DNSRData& ds, const dns::DNSResourceRecord& dnskey, const dns::DNSName& zone);

} // namespace DSMatcher

} // namespace vantrel::dnsanalysis
