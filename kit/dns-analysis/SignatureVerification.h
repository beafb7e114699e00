#pragma once

#include "dns/DNSMessage.h"
#include "basics/Bytes.h"
#include "protocol/Conversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::dnsanalysis {

// One DNSSEC signature check: the RRSIG, one DNSKEY that may have made it, and the request the
// engine answers with whether the signature verifies under that key.
struct SignatureVerification
{
    dns::DNSResourceRecord rrsig;
    dns::DNSResourceRecord key;
    std::uint16_t keyTag = 0;
    std::uint8_t algorithm = 0;
    protocol::VerifySignatureRequest request;

    // One check for each zone key of the signer in `keys` that carries the RRSIG's tag and algorithm
    // with a usable key, in the order of `keys`. Key tags are not unique, so the signature verifies
    // when any one of these checks does. Empty when the algorithm is not verified here, no key
    // qualifies, the signature has the wrong shape, or the RRset holds nothing the RRSIG covers.
    static std::vector<SignatureVerification> candidates(const dns::DNSResourceRecord& rrsig,
                                                         const std::vector<dns::DNSResourceRecord>& rrset,
                                                         const std::vector<dns::DNSResourceRecord>& keys);

    // Inception <= now <= expiration, as plain 32-bit numbers of seconds since 1970.
    bool isCurrent(Date at) const;

    friend bool operator==(const SignatureVerification&, const SignatureVerification&) = default;
};

std::size_t hashValue(const SignatureVerification& verification);

} // namespace vantrel::dnsanalysis

template <>
struct std::hash<vantrel::dnsanalysis::SignatureVerification>
{
    std::size_t operator()(const vantrel::dnsanalysis::SignatureVerification& v) const
    {
        return vantrel::dnsanalysis::hashValue(v);
    }
};
